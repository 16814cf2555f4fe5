// The shortcuts from outside the program: one Korvane per user on a private session bus, a
// second process handing its shortcut over, and a first process starting with the route pending.

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PromptComposerView.h"
#include "app/ConversationWorkspaceView.h"
#include "app/intents/IntentBus.h"
#include "tests/model/ModelFakes.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::intents;
using namespace korvane::test;

namespace {

// SIGTERM to a process this test started, SIGKILL if it lingers.
void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// A session bus of the test's own, so no desktop's bus (or a Korvane running on it) is touched.
// Stopped by its process id when the test ends.
class PrivateSessionBus {
public:
    bool start()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                               QStringLiteral("--address=unix:dir=") + m_dir.path(), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return false;
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(5000))
                return false;
        }
        m_address = m_daemon.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        return !m_address.isEmpty();
    }
    ~PrivateSessionBus() { endProcess(m_daemon); }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_address;
};

struct Korvane {
    QProcess process;
    explicit Korvane(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KORVANE_BINARY), arguments);
    }
    ~Korvane() { endProcess(process); }
    // What it printed so far.
    QByteArray output;
    bool printed(const QByteArray &text, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!(output += process.readAllStandardOutput()).contains(text) && !deadline.hasExpired())
            QTest::qWait(10);
        return output.contains(text);
    }
    // Waits with the event loop running, so this process can answer a call meanwhile.
    bool finished(int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(10);
        return process.state() == QProcess::NotRunning;
    }
};

bool serviceRegistered()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(IntentBus::serviceName()).value();
}

} // namespace

class TestIntentBus : public QObject {
    Q_OBJECT

    PrivateSessionBus m_bus;
    std::unique_ptr<TemporaryHome> m_home; // the program writes the plug-in under HOME

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TemporaryHome>();
        // The programs started here need no sound: keep them off any desktop's sound server.
        qputenv("PULSE_SERVER", "unix:/nonexistent/korvane-test-no-sound");
        QVERIFY(m_bus.start());
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    // Both ends in one test, in order: a program started with a note and no Korvane running
    // takes the name and starts with the route pending; a later one hands its shortcut to it.
    void firstInstanceThenSecond()
    {
        Korvane first({QStringLiteral("--create-note"), QStringLiteral("first")});
        QTRY_VERIFY_WITH_TIMEOUT(serviceRegistered(), 20000);
        QVERIFY(first.printed("Opened Korvane.\n"));

        Korvane second({QStringLiteral("--open-section"), QStringLiteral("chat")});
        QVERIFY(second.finished());
        QCOMPARE(second.process.exitCode(), 0);
        QCOMPARE(second.process.readAllStandardOutput(), QByteArray()); // this intent has no dialog
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    void runningInstanceTakesTheNoteFromAnotherProcess()
    {
        FakeServices fakes;
        AppModel model(fakes.services());
        AppIntentRouter router;
        IntentBus intents(router);
        QCOMPARE(intents.start({QStringLiteral("korvane")}), std::nullopt);
        QVERIFY(intents.isRegistered());
        MainWindow window(model, router);
        window.show();
        model.setPromptText(QStringLiteral("typed before"));
        QSignalSpy activation(&intents, &IntentBus::activationRequested);
        QSignalSpy focus(&model, &AppModel::shouldFocusPromptChanged);

        Korvane note({QStringLiteral("--create-note"), QStringLiteral("hello <b>")});
        QVERIFY(note.finished());
        QCOMPARE(note.process.exitCode(), 0);
        QCOMPARE(note.process.readAllStandardOutput(), QByteArray("Opened Korvane.\n"));

        // The conversation shows the note in the prompt field, focused and not sent.
        QCOMPARE(model.promptText(), QStringLiteral("hello <b>"));
        QCOMPARE(window.contentView()->workspace()->composer()->field()->toPlainText(), QStringLiteral("hello <b>"));
        QCOMPARE(focus.count(), 1);
        QVERIFY(model.messages().isEmpty());
        QVERIFY(fakes.assistant.requests.isEmpty());
        QCOMPARE(activation.count(), 1);

        // Opening the section afterwards keeps what the note filled in.
        Korvane open({QStringLiteral("--open-section"), QStringLiteral("chat")});
        QVERIFY(open.finished());
        QCOMPARE(open.process.exitCode(), 0);
        QCOMPARE(model.promptText(), QStringLiteral("hello <b>"));
        QCOMPARE(activation.count(), 2);
        QVERIFY(!router.pendingRoute()->prefilledPrompt);

        // A bad command line is refused by the second process; the running one hears nothing.
        Korvane bad({QStringLiteral("--open-section"), QStringLiteral("photos")});
        QVERIFY(bad.finished());
        QCOMPARE(bad.process.exitCode(), 2);
        QVERIFY(bad.process.readAllStandardError().contains("unknown section"));
        QCOMPARE(activation.count(), 2);

        // Note text that Qt would take for one of its own options arrives exactly as typed.
        for (const QString &text : {QStringLiteral("-reverse"), QStringLiteral("--style=x")}) {
            Korvane odd({QStringLiteral("--create-note"), text});
            QVERIFY(odd.finished());
            QCOMPARE(odd.process.exitCode(), 0);
            const QByteArray errors = odd.process.readAllStandardError();
            QVERIFY2(!errors.contains("style"), errors.constData());
            QCOMPARE(model.promptText(), text);
        }
    }

    void firstInstanceStartsWithTheRoutePending()
    {
        FakeServices fakes;
        AppModel model(fakes.services());
        AppIntentRouter router;
        IntentBus intents(router);
        QCOMPARE(intents.start({QStringLiteral("korvane"), QStringLiteral("--create-note"), QStringLiteral("  hi")}),
                 std::nullopt);
        QVERIFY(intents.isRegistered());
        QCOMPARE(router.pendingRoute()->prefilledPrompt, std::optional<QString>(QStringLiteral("  hi")));
        // The model hears of it when the window appears.
        QCOMPARE(model.promptText(), QString());
        MainWindow window(model, router);
        window.show();
        QCOMPARE(model.promptText(), QStringLiteral("  hi"));
        QVERIFY(model.messages().isEmpty());
    }

    void withoutSessionBusTheProgramStartsAlone()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/korvane-bus"));
        Korvane alone({QStringLiteral("--create-note"), QStringLiteral("x")}, environment);
        QVERIFY(alone.printed("Opened Korvane.\n"));
        QTest::qWait(300);
        QCOMPARE(alone.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestIntentBus)
#include "tst_intentbus.moc"
