// The settings window against the real plug-in in korvane-pluginhost (on a port of its own):
// the three stored switches, the connection status row, and the texts and colours of the
// install and connection-test results.

#include "app/FileViewer.h"
#include "app/SettingsView.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/ShapeFrame.h"
#include "app/kit/Switch.h"
#include "app/kit/Theme.h"
#include "async/Clock.h"
#include "lightroom/LightroomService.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/model/ModelFakes.h"
#include "tests/support/PluginHostProcess.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kInstalled = QStringLiteral(
    "Plugin installed. Add it in Lightroom Classic's Plug-in Manager if it is not listed, then restart Lightroom "
    "Classic.");
const QString kNotConnected = QStringLiteral(
    "Not connected. In Lightroom Classic, open File > Plug-in Manager and add the revealed Korvane.lrplugin folder.");

QColor named(kit::NamedColor color)
{
    return kit::theme::named(color);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_settingsFile;
    VirtualClock m_clock;
    SimulatedDesktop m_desktop;
    SimulatedWorkspace m_workspace{m_desktop};
    FakeScriptRunner m_runner;
    quint16 m_port = 0;
    std::unique_ptr<LightroomService> m_service;
    QStringList m_revealed;

    std::unique_ptr<SettingsView> makeView()
    {
        auto view = std::make_unique<SettingsView>(SettingsViewServices{
            .lightroom = m_service.get(), .scriptRunner = &m_runner,
            .revealFolder = [this](QString path) { m_revealed.append(path); }, .settingsFile = m_settingsFile});
        view->show();
        return view;
    }

    // Clicks the test button and waits, for a bound of real time, until its result line changes.
    // With `passTime`, virtual time moves on meanwhile, so the bridge's pauses and time-outs run
    // out at once; without it they never fire, so a slow reply from the host is never overtaken
    // by its time-out.
    QString testConnection(SettingsView &view, bool passTime)
    {
        const QString before = view.installationResult();
        QTest::mouseClick(view.button(QStringLiteral("Test Lightroom Connection")), Qt::LeftButton);
        QDeadlineTimer bound(std::chrono::seconds(20));
        while (view.installationResult() == before && !bound.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            if (passTime)
                m_clock.advance(std::chrono::milliseconds(100));
        }
        return view.installationResult();
    }

private Q_SLOTS:
    void init()
    {
        m_settingsFile = QDir(m_home.path()).filePath(QStringLiteral("settings-%1.ini").arg(QTest::currentTestFunction()));
        m_port = freeListenPort();
        m_service = std::make_unique<LightroomService>(LightroomServiceOptions{
            .port = m_port, .homeFolder = m_home.path(), .scriptRunner = &m_runner, .workspace = &m_workspace,
            .clock = &m_clock});
        m_runner.scripts.clear();
        m_revealed.clear();
    }

    void firstOpenExplainsAndShowsDisconnected()
    {
        auto view = makeView();
        QCOMPARE(view->windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(view->width(), 440);
        QCOMPARE(view->installationResult(), QString());
        QCOMPARE(view->resultLabel()->text(),
                 QStringLiteral("This installs the Korvane helper module to Lightroom Classic's default Modules folder."));
        QCOMPARE(view->resultLabel()->color(), kit::theme::hierarchical(kit::Hierarchy::Secondary));
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("Disconnected"));
        QCOMPARE(view->statusDot()->fillColor(), named(kit::NamedColor::Red));
    }

    void switchesAreStoredAndReadBack()
    {
        struct Case {
            const char *key;
            bool defaultValue;
        };
        const Case cases[] = {{SettingsView::kStartInQuietMode, true},
                              {SettingsView::kReadResponsesAloud, false},
                              {SettingsView::kAllowComputerControl, false}};
        auto view = makeView();
        for (const Case &c : cases) {
            kit::Switch *toggle = view->toggle(c.key);
            QVERIFY(toggle);
            QCOMPARE(toggle->isChecked(), c.defaultValue);
            // Showing the default writes nothing; flipping the switch writes at once.
            QVERIFY(!QSettings(m_settingsFile, QSettings::IniFormat).contains(QLatin1String(c.key)));
            QTest::mouseClick(toggle, Qt::LeftButton);
            QCOMPARE(QSettings(m_settingsFile, QSettings::IniFormat).value(QLatin1String(c.key)).toBool(),
                     !c.defaultValue);
        }
        // A new window shows what was stored.
        view.reset();
        view = makeView();
        for (const Case &c : cases)
            QCOMPARE(view->toggle(c.key)->isChecked(), !c.defaultValue);
        // A removed key shows its default again.
        {
            QSettings settings(m_settingsFile, QSettings::IniFormat);
            for (const Case &c : cases)
                settings.remove(QLatin1String(c.key));
        }
        view->hide();
        view->show();
        for (const Case &c : cases)
            QCOMPARE(view->toggle(c.key)->isChecked(), c.defaultValue);
    }

    void installShowsItsOutcome()
    {
        auto view = makeView();
        QTest::mouseClick(view->button(QStringLiteral("Install Lightroom Classic Plugin")), Qt::LeftButton);
        QCOMPARE(view->resultLabel()->text(), kInstalled);
        QCOMPARE(view->resultLabel()->color(), named(kit::NamedColor::Green));
        QVERIFY(QFile::exists(QDir(m_service->pluginFolderPath()).filePath(QStringLiteral("Info.lua"))));

        // A home folder that is a file: nothing can be written below it.
        const QString blocked = QDir(m_home.path()).filePath(QStringLiteral("not-a-folder"));
        writeFile(blocked, "x");
        LightroomService failing({.port = m_port, .homeFolder = blocked, .scriptRunner = &m_runner,
                                  .workspace = &m_workspace, .clock = &m_clock});
        SettingsView failingView({.lightroom = &failing, .scriptRunner = &m_runner,
                                  .revealFolder = [](QString) {}, .settingsFile = m_settingsFile});
        QTest::mouseClick(failingView.button(QStringLiteral("Install Lightroom Classic Plugin")), Qt::LeftButton);
        QCOMPARE(failingView.resultLabel()->text(), QStringLiteral("Installation failed."));
        QCOMPARE(failingView.resultLabel()->color(), named(kit::NamedColor::Red));
    }

    // Green for a connection that answered, red for one that did not; the status row follows.
    void connectionTestAgainstThePluginHost()
    {
        QVERIFY(m_service->installPlugin());
        PluginHostProcess host({.catalogJson = "{}", .home = m_home.path(), .installPlugin = false, .token = {},
                                .extraArguments = {}, .listenPort = m_port});
        QVERIFY2(host.start(), qPrintable(host.errorOutput()));
        auto view = makeView();
        QCOMPARE(testConnection(*view, false), QStringLiteral("Connected to Lightroom Classic plugin."));
        QCOMPARE(view->resultLabel()->color(), named(kit::NamedColor::Green));
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("Connected"));
        QCOMPARE(view->statusDot()->fillColor(), named(kit::NamedColor::Green));
        QVERIFY(host.stop());

        QCOMPARE(testConnection(*view, true), kNotConnected);
        QCOMPARE(view->resultLabel()->color(), named(kit::NamedColor::Red));
        QCOMPARE(view->statusLabel()->text(), QStringLiteral("Disconnected"));
        QCOMPARE(view->statusDot()->fillColor(), named(kit::NamedColor::Red));
    }

    void pluginManagerAndRevealLeaveTheResultAlone()
    {
        auto view = makeView();
        QTest::mouseClick(view->button(QStringLiteral("Open Lightroom Plug-in Manager")), Qt::LeftButton);
        QCOMPARE(m_runner.scripts.size(), 1);
        QVERIFY(m_runner.scripts.first().contains(QStringLiteral("tell application \"Adobe Lightroom Classic\" to activate")));
        QVERIFY(m_runner.scripts.first().contains(QStringLiteral("click menu item \"Plug-in Manager...\" of menu 1 of "
                                                                 "menu bar item \"File\" of menu bar 1")));
        // Asked before anything was installed: the folder need not exist.
        QTest::mouseClick(view->button(QStringLiteral("Reveal Installed Plugin")), Qt::LeftButton);
        QCOMPARE(m_revealed, QStringList{QDir(m_home.path()).filePath(
                                 QStringLiteral("Library/Application Support/Adobe/Lightroom/Modules/Korvane.lrplugin"))});
        QCOMPARE(view->installationResult(), QString());
    }

    // Without a file manager on the session bus (here: no bus at all), the workspace opens the
    // folder itself.
    void revealFallsBackToTheWorkspace()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_home.filePath(QStringLiteral("no-bus"))));
        const QString folder = m_service->pluginFolderPath();
        fileviewer::revealFolder(folder, m_workspace);
        QTRY_VERIFY(m_desktop.log().contains(QStringLiteral("reveal ") + folder));
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
