// The Lightroom service against a fake plug-in listener on a port of its own, with the reply
// folder in a temporary directory and time on a virtual clock.

#include "async/Clock.h"
#include "lightroom/LightroomService.h"
#include "lightroom/PluginReply.h"
#include "core/records/DebugLog.h"
#include "platform/linux/SockDiagSocketOwner.h"
#include "platform/simulated/SimulatedDesktop.h"
#include "tests/lightroom/FakePluginListener.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

const QString kAdvice = QStringLiteral(
    "In Lightroom Classic, open File > Plug-in Manager, add the installed Korvane.lrplugin folder from Settings, "
    "restart Lightroom Classic, select a photo, then try again.");

QJsonObject success(const QString &message)
{
    return {{"status", "success"}, {"message", message}};
}

// Records which fallback was asked for what.
class RecordingFallbacks final : public LightroomFallbacks {
public:
    QStringList calls;
    Task<QString> adjustSlidersThroughAccessibility(QString adjustments) override
    {
        calls << QStringLiteral("sliders ") + adjustments;
        co_return QStringLiteral("fallback sliders");
    }
    Task<QString> pressFlagKey(QString type) override
    {
        calls << QStringLiteral("flag ") + type;
        co_return QStringLiteral("fallback flag");
    }
    Task<QString> pressRatingKey(int rating) override
    {
        calls << QStringLiteral("rating %1").arg(rating);
        co_return QStringLiteral("fallback rating");
    }
    Task<QString> pressNavigationKey(QString direction) override
    {
        calls << QStringLiteral("navigate ") + direction;
        co_return QStringLiteral("fallback navigate");
    }
};

// A loopback port with nothing listening on it, below the ephemeral range, so that no outgoing
// connection of a test running meanwhile is given it.
quint16 closedPort()
{
    return test::freeListenPort();
}

// A listener whose queue is full: a further connection stays half-open and never becomes ready.
class FullListener {
public:
    FullListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        m_filler.waitForConnected(5000);
    }
    ~FullListener() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};

// A TCP socket listening on every address of its family, on `port`; with `v6Only`, an IPv6 one
// that takes no IPv4 connections.
class ListeningSocket {
public:
    static std::optional<ListeningSocket> open(int family, quint16 port, bool v6Only)
    {
        ListeningSocket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        ::setsockopt(socket.m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        int bound = -1;
        if (family == AF_INET6) {
            const int only = v6Only ? 1 : 0;
            ::setsockopt(socket.m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            address.sin6_addr = in6addr_any;
            bound = ::bind(socket.m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bound = ::bind(socket.m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        if (socket.m_fd < 0 || bound != 0 || ::listen(socket.m_fd, 4) != 0)
            return std::nullopt;
        return socket;
    }
    ListeningSocket(ListeningSocket &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    ListeningSocket &operator=(ListeningSocket &&) = delete;
    ~ListeningSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    explicit ListeningSocket(int fd) : m_fd(fd) {}
    int m_fd;
};

// How many inotify watches of this process are on `folder`, from the kernel's description of each
// open inotify descriptor ("inotify wd:1 ino:1a2b sdev:...").
int inotifyWatchesOn(const QString &folder)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    const QByteArray inode = " ino:" + QByteArray::number(qulonglong(info.st_ino), 16) + ' ';
    int watches = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        QFile description(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!description.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : description.readAll().split('\n')) {
            if (line.startsWith("inotify wd:") && line.contains(inode))
                ++watches;
        }
    }
    return watches;
}

// The service with everything it touches replaced: listener, reply folder, home, desktop, clock.
struct Rig {
    QTemporaryDir replies;
    QTemporaryDir home;
    VirtualClock clock;
    SimulatedDesktop desktop;
    SimulatedWorkspace workspace{desktop};
    SimulatedAppleScriptRunner runner{desktop};
    test::FakePluginListener listener{replies.path()};
    std::shared_ptr<RecordingFallbacks> fallbacks = std::make_shared<RecordingFallbacks>();
    std::unique_ptr<LightroomService> service;

    explicit Rig(std::optional<quint16> port = std::nullopt, bool watch = true,
                 std::function<QUuid()> ids = {})
    {
        service = std::make_unique<LightroomService>(LightroomServiceOptions{
            .port = port.value_or(listener.port()),
            .replyFolder = replies.path(),
            .homeFolder = home.path(),
            .scriptRunner = &runner,
            .workspace = &workspace,
            .clock = &clock,
            .fallbacks = fallbacks,
            .watchReplyFolder = watch,
            .requestIdSource = std::move(ids),
        });
    }

    // Answers every command with `object` (the request id filled in).
    void answerAll(const QJsonObject &object)
    {
        listener.setResponder([this, object](const test::FakePluginListener::Received &command) {
            QJsonObject reply = object;
            reply.insert(QStringLiteral("request_id"), command.requestId());
            listener.reply(command.requestId(), reply);
        });
    }

    // Marks the service connected through a ping answered "pong".
    void connect()
    {
        answerAll(success(QStringLiteral("pong")));
        QVERIFY(KORVANE_AWAIT(service->ping(false)));
        listener.setResponder({});
    }

    // Lets the event loop run until `condition` holds, for at most a few seconds of real time.
    bool waitUntil(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(10s);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return condition();
    }

    // Finishes an operation whose plug-in never answers: the first ping fails, the start-up script
    // runs, 2.5 seconds pass, the second ping fails.
    template <typename T>
    T finishUnanswered(Task<T> task)
    {
        const qsizetype scripts = desktop.scriptsRun().size();
        if (!waitUntil([&] { return desktop.scriptsRun().size() > scripts || !task.isRunning(); }))
            qFatal("the start-up script did not run");
        clock.advance(2500ms);
        return KORVANE_AWAIT(task);
    }
};

} // namespace

class TestLightroomService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pingSendsMinimalCommandAndMarksConnected();
    void errorReplyToPingIsNoAnswer();
    void replyFormatting_data();
    void replyFormatting();
    void staleReplyIsDeletedBeforeTheSend();
    void incompleteReplyIsNotAnAnswer();
    void untrustedReplyFileIsNotAnAnswer_data();
    void untrustedReplyFileIsNotAnAnswer();
    void replyThatIsNeverReadableIsRemovedAfterTheTimeout();
    void replyWakesTheWaitWithoutThePoll();
    void replyFolderIsWatchedOnlyWhileACommandWaits();
    void commandsStartedTogetherAreSerialised();
    void nothingListeningGivesNoReply();
    void connectionThatNeverOpensEndsAfterTwoSeconds();
    void noReplyEndsAfterEightSeconds();
    void timerAfterSuccessfulSendChangesNothing();
    void autoStartLeavesScriptAnswerAndSecondPingDecides_data();
    void autoStartLeavesScriptAnswerAndSecondPingDecides();
    void operationsSendTheirCommands();
    void operationsWithoutPluginGiveTheirOutcome();
    void checksBeforeThePluginSendNothing();
    void connectedServiceSendsWithoutPing();
    void defaultFallbacksSayTheyAreUnavailable();
    void commandGoesOnlyToAListenerOfThisUser();
    void listenerOwnerOfThePort_data();
    void listenerOwnerOfThePort();
    void listenerOwnerFromTheKernel();
    void anotherUsersV6OnlyListenerDoesNotBlockSending();
    void installCreatesFolderChainFilesAndToken();
    void installReplacesLinksAndMakesFilesPrivate();
    void reinstallRewritesFilesAndKeepsTheRest();
    void installFailurePrintsLineAndReturnsFalse_data();
    void installFailurePrintsLineAndReturnsFalse();
};

void TestLightroomService::pingSendsMinimalCommandAndMarksConnected()
{
    Rig rig;
    QSignalSpy connected(rig.service.get(), &LightroomService::isPluginConnectedChanged);
    rig.answerAll(success(QStringLiteral("pong")));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(KORVANE_AWAIT(rig.service->ping(false)));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(rig.service->isPluginConnected());
    QCOMPARE(connected.count(), 1);
    QCOMPARE(rig.service->lastMessage(), QStringLiteral("Lightroom Classic: pong"));

    const auto received = rig.listener.received();
    QCOMPARE(received.size(), 1);
    // No token is installed here, so the command holds the two fixed keys and the expiry only,
    // compactly.
    QCOMPARE(received[0].command.keys(), (QStringList{"action", "expires_at", "request_id"}));
    QVERIFY(!received[0].text.contains(' '));
    // The expiry is when the service stops waiting for the reply, on the wall clock, in whole
    // milliseconds since 1970.
    QVERIFY(QRegularExpression(QStringLiteral("\"expires_at\":\\d{13}[,}]")).match(QString::fromUtf8(received[0].text)).hasMatch());
    const qint64 expiresAt = qint64(received[0].command.value(QStringLiteral("expires_at")).toDouble());
    QVERIFY2(expiresAt >= before + 8000 && expiresAt <= after + 8000, qPrintable(QString::number(expiresAt - before)));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                .match(received[0].requestId())
                .hasMatch());
    // The reply file is gone once read.
    QVERIFY(!QFile::exists(rig.listener.replyPath(received[0].requestId())));
}

void TestLightroomService::errorReplyToPingIsNoAnswer()
{
    Rig rig;
    rig.connect();
    // A reply came, but without "pong": the plug-in did not answer the ping.
    rig.answerAll({{"status", "error"}, {"message", "Unsupported action: ping"}});
    QVERIFY(!KORVANE_AWAIT(rig.service->ping(false)));
    QVERIFY(!rig.service->isPluginConnected());
    QCOMPARE(rig.service->lastMessage(), QStringLiteral("Lightroom Classic: Unsupported action: ping"));
}

void TestLightroomService::replyFormatting_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("succeeded");

    QTest::newRow("renamed slider") << R"({"status":"success","message":"Adjusted Exposure2012 on 1 photo to 0.5"})"
                                    << "Lightroom Classic: Adjusted Exposure on 1 photo to 0.5" << true;
    QTest::newRow("every rename") << R"({"status":"success","message":"Contrast2012 Highlights2012 Shadows2012 Whites2012 Blacks2012"})"
                                  << "Lightroom Classic: Contrast Highlights Shadows Whites Blacks" << true;
    QTest::newRow("error") << R"({"status":"error","message":"No active photo"})"
                           << "Lightroom Classic: No active photo" << false;
    QTest::newRow("error without message") << R"({"status":"error"})" << "Lightroom Classic: Command failed." << false;
    QTest::newRow("status") << R"({"status":"success","filename":"IMG_0001.CR3","exposure":0.35,"rating":3})"
                            << "Lightroom Classic: IMG_0001.CR3 selected. Exposure 0.35 EV, rating 3." << true;
    QTest::newRow("bare status") << R"({"status":"success"})"
                                 << "Lightroom Classic: selected photo selected. Exposure 0.00 EV, rating 0." << true;
    QTest::newRow("fractional rating") << R"({"status":"success","filename":"a.jpg","rating":2.5})"
                                       << "Lightroom Classic: a.jpg selected. Exposure 0.00 EV, rating 0." << true;
    QTest::newRow("odd status") << R"({"status":"pending"})" << "Lightroom Classic: Command completed." << false;
    QTest::newRow("no status") << R"({"filename":"a.jpg"})" << "Lightroom Classic: Command completed." << false;
    QTest::newRow("not JSON") << "pong" << "pong" << false;
    QTest::newRow("JSON array") << R"(["success"])" << R"(["success"])" << false;
}

void TestLightroomService::replyFormatting()
{
    QFETCH(QString, reply);
    QFETCH(QString, sentence);
    QFETCH(bool, succeeded);
    QCOMPARE(formattedPluginResponse(reply), sentence);
    QCOMPARE(pluginResponseSucceeded(reply), succeeded);
}

void TestLightroomService::staleReplyIsDeletedBeforeTheSend()
{
    const QUuid id = QUuid::createUuid();
    Rig rig(std::nullopt, true, [id] { return id; });
    const QString requestId = id.toString(QUuid::WithoutBraces).toUpper();
    rig.listener.reply(requestId, success(QStringLiteral("stale")));

    bool staleGoneAtSend = false;
    rig.listener.setResponder([&](const test::FakePluginListener::Received &) {
        staleGoneAtSend = !QFile::exists(rig.listener.replyPath(requestId));
    });
    Task<bool> ping = rig.service->ping(false);
    QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
    QVERIFY(staleGoneAtSend);
    rig.clock.advance(300ms);
    QVERIFY(ping.isRunning());

    rig.listener.reply(requestId, success(QStringLiteral("pong")));
    QVERIFY(KORVANE_AWAIT(ping));
    QCOMPARE(rig.service->lastMessage(), QStringLiteral("Lightroom Classic: pong"));
}

void TestLightroomService::incompleteReplyIsNotAnAnswer()
{
    Rig rig;
    Task<bool> ping = rig.service->ping(false);
    QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
    const QString path = rig.listener.replyPath(rig.listener.received()[0].requestId());

    for (const QByteArray &partial : {QByteArray(), QByteArray(R"({"request_id":"x","status":"succ)")}) {
        rig.listener.writeInPlace(path, partial);
        for (int i = 0; i < 5; ++i)
            rig.clock.advance(100ms);
        QTest::qWait(20);
        QVERIFY(ping.isRunning());
        QVERIFY(QFile::exists(path));
    }
    // Completed in place, as a plain write would: taken at the next poll.
    rig.listener.writeInPlace(path, R"({"status":"success","message":"pong"})");
    rig.clock.advance(100ms);
    QVERIFY(KORVANE_AWAIT(ping));
}

void TestLightroomService::untrustedReplyFileIsNotAnAnswer_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << "symlink";
    QTest::newRow("another user's file") << "foreign";
    QTest::newRow("folder") << "folder";
    // A second name for the file would let someone else choose where a reply is read from.
    QTest::newRow("hard link") << "hardlink";
}

void TestLightroomService::untrustedReplyFileIsNotAnAnswer()
{
    QFETCH(QString, kind);
    if (kind == QLatin1String("foreign") && ::geteuid() != 0)
        QSKIP("making a file of another user needs root");
    Rig rig;
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("reply.json"));
    rig.listener.writeInPlace(target, R"({"status":"success","message":"pong"})");
    rig.listener.setResponder([&](const test::FakePluginListener::Received &command) {
        const QString path = rig.listener.replyPath(command.requestId());
        if (kind == QLatin1String("symlink")) {
            QFile::link(target, path);
        } else if (kind == QLatin1String("folder")) {
            QDir().mkdir(path);
        } else if (kind == QLatin1String("hardlink")) {
            QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0);
        } else {
            rig.listener.writeInPlace(path, R"({"status":"success","message":"pong"})");
            QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        }
    });
    Task<bool> ping = rig.service->ping(false);
    QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
    rig.clock.advance(8100ms);
    QVERIFY(!KORVANE_AWAIT(ping));
    QVERIFY(!rig.service->isPluginConnected());
    // Not ours to clear away: what was planted stays, and so does what a link points to.
    const QFileInfo planted(rig.listener.replyPath(rig.listener.received()[0].requestId()));
    QVERIFY(planted.isSymLink() || planted.exists());
    QCOMPARE(QFile::exists(target), true);
}

void TestLightroomService::replyThatIsNeverReadableIsRemovedAfterTheTimeout()
{
    Rig rig;
    rig.listener.setResponder([&](const test::FakePluginListener::Received &command) {
        rig.listener.replyText(command.requestId(), "pong\n");
    });
    Task<bool> ping = rig.service->ping(false);
    QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
    const QString path = rig.listener.replyPath(rig.listener.received()[0].requestId());
    QVERIFY(QFile::exists(path));
    rig.clock.advance(8100ms);
    QVERIFY(!KORVANE_AWAIT(ping));
    QVERIFY(!QFile::exists(path));
}

void TestLightroomService::replyWakesTheWaitWithoutThePoll()
{
    for (const bool watch : {true, false}) {
        Rig rig(std::nullopt, watch);
        Task<bool> ping = rig.service->ping(false);
        QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
        rig.listener.reply(rig.listener.received()[0].requestId(), success(QStringLiteral("pong")));
        if (watch) {
            // The folder's notification wakes the wait: no poll (no clock step) is needed.
            QVERIFY(rig.waitUntil([&] { return !ping.isRunning(); }));
        } else {
            QTest::qWait(50);
            QVERIFY(ping.isRunning());
            rig.clock.advance(100ms);
        }
        QVERIFY(KORVANE_AWAIT(ping));
    }
}

void TestLightroomService::replyFolderIsWatchedOnlyWhileACommandWaits()
{
    Rig rig;
    const QString folder = rig.replies.path();
    QCOMPARE(inotifyWatchesOn(folder), 0);

    Task<bool> answered = rig.service->ping(false);
    QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
    QCOMPARE(inotifyWatchesOn(folder), 1);
    rig.listener.reply(rig.listener.received()[0].requestId(), success(QStringLiteral("pong")));
    QVERIFY(KORVANE_AWAIT(answered));
    QCOMPARE(inotifyWatchesOn(folder), 0);

    // Nor after a wait that ran out, or a send that failed.
    Task<bool> unanswered = rig.service->ping(false);
    QVERIFY(rig.waitUntil([&] { return rig.listener.received().size() == 2; }));
    rig.clock.advance(8100ms);
    QVERIFY(!KORVANE_AWAIT(unanswered));
    QCOMPARE(inotifyWatchesOn(folder), 0);
    rig.listener.close();
    QVERIFY(!KORVANE_AWAIT(rig.service->ping(false)));
    QCOMPARE(inotifyWatchesOn(folder), 0);
}

void TestLightroomService::commandsStartedTogetherAreSerialised()
{
    Rig rig;
    rig.connect();
    const qsizetype before = rig.listener.received().size();
    Task<QString> first = rig.service->navigate(QStringLiteral("next"));
    Task<QString> second = rig.service->navigate(QStringLiteral("prev"));
    QVERIFY(rig.waitUntil([&] { return rig.listener.received().size() == before + 1; }));
    rig.clock.advance(500ms);
    QTest::qWait(20);
    QCOMPARE(rig.listener.received().size(), before + 1); // the second waits for the first

    const auto firstCommand = rig.listener.received().last();
    QCOMPARE(firstCommand.action(), QStringLiteral("next"));
    rig.listener.reply(firstCommand.requestId(), success(QStringLiteral("Moved to photo 2")));
    QCOMPARE(KORVANE_AWAIT(first), QStringLiteral("Lightroom Classic: Moved to photo 2"));

    rig.clock.advance(50ms);
    QVERIFY(rig.waitUntil([&] { return rig.listener.received().size() == before + 2; }));
    const auto secondCommand = rig.listener.received().last();
    QCOMPARE(secondCommand.action(), QStringLiteral("prev"));
    QVERIFY(secondCommand.requestId() != firstCommand.requestId());
    rig.listener.reply(secondCommand.requestId(), success(QStringLiteral("Moved to photo 1")));
    QCOMPARE(KORVANE_AWAIT(second), QStringLiteral("Lightroom Classic: Moved to photo 1"));
}

void TestLightroomService::nothingListeningGivesNoReply()
{
    Rig rig(closedPort());
    Task<bool> ping = rig.service->ping(false);
    // Refused at once: the ping ends while the virtual clock stands, short of the send's bound.
    QVERIFY(rig.waitUntil([&] { return !ping.isRunning(); }));
    QVERIFY(!ping.result());
    QVERIFY(!rig.service->isPluginConnected());
    QCOMPARE(rig.service->lastMessage(), QString()); // a failed send leaves the message alone
}

void TestLightroomService::connectionThatNeverOpensEndsAfterTwoSeconds()
{
    FullListener full;
    Rig rig(full.port());
    Task<bool> ping = rig.service->ping(false);
    QTest::qWait(100);
    rig.clock.advance(1900ms);
    QTest::qWait(20);
    QVERIFY(ping.isRunning());
    rig.clock.advance(100ms);
    QVERIFY(!KORVANE_AWAIT(ping));
    QVERIFY(!rig.service->isPluginConnected());
}

void TestLightroomService::noReplyEndsAfterEightSeconds()
{
    Rig rig;
    rig.connect();
    Task<QString> status = rig.service->getStatus();
    QVERIFY(rig.waitUntil([&] { return rig.listener.received().size() == 2; }));
    rig.clock.advance(7900ms);
    QTest::qWait(20);
    QVERIFY(status.isRunning());
    rig.clock.advance(200ms);
    QVERIFY(KORVANE_AWAIT(status).startsWith(QStringLiteral("Lightroom Classic plugin is not connected.")));
    QVERIFY(!rig.service->isPluginConnected());
    QCOMPARE(rig.service->lastMessage(), QStringLiteral("Lightroom Classic: pong"));
}

void TestLightroomService::timerAfterSuccessfulSendChangesNothing()
{
    Rig rig;
    Task<bool> ping = rig.service->ping(false);
    QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
    // Well past the send's 2-second bound, still inside the 8 seconds for the reply.
    for (int i = 0; i < 30; ++i)
        rig.clock.advance(100ms);
    QTest::qWait(20);
    QVERIFY(ping.isRunning());
    rig.listener.reply(rig.listener.received()[0].requestId(), success(QStringLiteral("pong")));
    QVERIFY(KORVANE_AWAIT(ping));
    QVERIFY(rig.service->isPluginConnected());
}

void TestLightroomService::autoStartLeavesScriptAnswerAndSecondPingDecides_data()
{
    QTest::addColumn<bool>("secondAnswered");
    QTest::newRow("second ping answered") << true;
    QTest::newRow("second ping unanswered") << false;
}

void TestLightroomService::autoStartLeavesScriptAnswerAndSecondPingDecides()
{
    QFETCH(bool, secondAnswered);
    const QString notFound = QStringLiteral("Korvane Status was not found in Lightroom Classic > Plug-in Extras");
    Rig rig;
    rig.desktop.setScriptHandler([&](const QString &) { return AppleScriptResult::success(notFound); });
    rig.listener.setResponder([&](const test::FakePluginListener::Received &command) {
        if (rig.listener.received().size() == 2 && secondAnswered)
            rig.listener.reply(command.requestId(), success(QStringLiteral("pong")));
    });

    Task<bool> ping = rig.service->ping(true);
    QVERIFY(rig.waitUntil([&] { return !rig.listener.received().isEmpty(); }));
    rig.clock.advance(8000ms);
    QVERIFY(rig.waitUntil([&] { return rig.desktop.scriptsRun().size() == 1; }));
    QVERIFY(rig.desktop.scriptsRun()[0].contains(QStringLiteral("Korvane Status")));
    QCOMPARE(rig.service->lastMessage(), notFound);

    rig.clock.advance(2400ms);
    QTest::qWait(20);
    QCOMPARE(rig.listener.received().size(), 1); // the second ping waits the full 2.5 seconds
    rig.clock.advance(100ms);
    QVERIFY(rig.waitUntil([&] { return rig.listener.received().size() == 2; }));
    if (!secondAnswered)
        rig.clock.advance(8100ms);
    QCOMPARE(KORVANE_AWAIT(ping), secondAnswered);
    QCOMPARE(rig.service->isPluginConnected(), secondAnswered);
    QCOMPARE(rig.service->lastMessage(), secondAnswered ? QStringLiteral("Lightroom Classic: pong") : notFound);
}

void TestLightroomService::operationsSendTheirCommands()
{
    QTemporaryDir folder;
    struct Case {
        const char *name;
        std::function<Task<QString>(LightroomService &)> run;
        QJsonObject expected; // beside request_id
        QByteArray rawFragment;
    };
    const QStringList paths{QStringLiteral("/photos/a.dng"), QStringLiteral("/photos/ü b.jpg")};
    const QList<Case> cases{
        {"absolute slider on targets",
         [&](LightroomService &s) { return s.adjustSlider(QStringLiteral("Exposure"), 0.5, false, paths); },
         {{"action", "adjust_slider"}, {"slider", "Exposure"}, {"value", 0.5}, {"relative", false},
          {"target_paths", QJsonArray{paths[0], paths[1]}}},
         "\"value\":0.5,"},
        {"tiny relative value in plain decimals",
         [](LightroomService &s) { return s.adjustSlider(QStringLiteral("contrast"), -1e-7, true, QStringList()); },
         {{"action", "adjust_slider"}, {"slider", "contrast"}, {"value", -1e-7}, {"relative", true}},
         "\"value\":-0.0000001,"},
        {"huge value in plain decimals",
         [](LightroomService &s) { return s.adjustSlider(QStringLiteral("temp"), 1e21, false); },
         {{"action", "adjust_slider"}, {"slider", "temp"}, {"value", 1e21}, {"relative", false}},
         "\"value\":1000000000000000000000,"},
        {"batch", [](LightroomService &s) { return s.adjustSliders(QStringLiteral("exposure:0.5:0;contrast:10:1")); },
         {{"action", "adjust_sliders"}, {"adjustments", "exposure:0.5:0;contrast:10:1"}}, {}},
        {"preset trimmed", [](LightroomService &s) { return s.applyPreset(QStringLiteral("  Warm \"Look\"\n")); },
         {{"action", "apply_preset"}, {"preset_name", "Warm \"Look\""}}, {}},
        {"import", [&](LightroomService &s) { return s.importFolder(QStringLiteral(" ") + folder.path() + "\n"); },
         {{"action", "import_folder"}, {"folder_path", folder.path()}}, {}},
        {"flag lower-cased", [](LightroomService &s) { return s.cullPhoto(QStringLiteral("Pick")); },
         {{"action", "cull"}, {"type", "pick"}}, {}},
        {"flag trimmed", [](LightroomService &s) { return s.cullPhoto(QStringLiteral(" Reject\n")); },
         {{"action", "cull"}, {"type", "reject"}}, {}},
        {"rating", [](LightroomService &s) { return s.setRating(4); }, {{"action", "rating"}, {"value", 4}},
         "\"value\":4"},
        {"previous in capitals", [](LightroomService &s) { return s.navigate(QStringLiteral("PREV")); },
         {{"action", "prev"}}, {}},
        {"any other direction", [](LightroomService &s) { return s.navigate(QStringLiteral("sideways")); },
         {{"action", "next"}}, {}},
    };

    for (const Case &c : cases) {
        Rig rig;
        const qint64 lightroom = rig.desktop.launch(QStringLiteral("Adobe Lightroom Classic"),
                                                    QStringLiteral("com.adobe.LightroomClassicCC7"), false);
        rig.connect();
        rig.answerAll(success(QStringLiteral("Adjusted Exposure2012 on 1 photo")));
        rig.desktop.clearLog();
        QCOMPARE(KORVANE_AWAIT(c.run(*rig.service)), QStringLiteral("Lightroom Classic: Adjusted Exposure on 1 photo"));
        const auto received = rig.listener.received().last();
        QJsonObject command = received.command;
        command.remove(QStringLiteral("request_id"));
        command.remove(QStringLiteral("expires_at"));
        QVERIFY2(command == c.expected, qPrintable(QString::fromLatin1(c.name) + ": " + received.text));
        QVERIFY2(received.text.contains(c.rawFragment), c.name);
        // A success brings Lightroom forward, pausing 0.2 seconds for it.
        QVERIFY2(rig.desktop.log().contains(QStringLiteral("activate %1 options=0").arg(lightroom)), c.name);
        QCOMPARE(rig.clock.totalBlockedMs(), 200);
    }

    // The status operation and error replies bring nothing forward.
    Rig rig;
    rig.desktop.launch(QStringLiteral("Adobe Lightroom Classic"), QStringLiteral("com.adobe.LightroomClassicCC7"), false);
    rig.connect();
    rig.answerAll({{"status", "success"}, {"filename", "IMG_0001.CR3"}, {"exposure", 0.35}, {"rating", 3}});
    QCOMPARE(KORVANE_AWAIT(rig.service->getStatus()),
             QStringLiteral("Lightroom Classic: IMG_0001.CR3 selected. Exposure 0.35 EV, rating 3."));
    QCOMPARE(rig.listener.received().last().action(), QStringLiteral("get_status"));
    rig.answerAll({{"status", "error"}, {"message", "No target photos found"}});
    QCOMPARE(KORVANE_AWAIT(rig.service->setRating(2)), QStringLiteral("Lightroom Classic: No target photos found"));
    QCOMPARE(rig.service->lastMessage(), QStringLiteral("Lightroom Classic: No target photos found"));
    QCOMPARE(rig.clock.totalBlockedMs(), 0);
}

void TestLightroomService::operationsWithoutPluginGiveTheirOutcome()
{
    QTemporaryDir folder;
    struct Case {
        const char *name;
        std::function<Task<QString>(LightroomService &)> run;
        QString sentence;
        QString fallbackCall;
    };
    const QList<Case> cases{
        {"slider", [](LightroomService &s) { return s.adjustSlider(QStringLiteral("Exposure"), 1, true); },
         QStringLiteral("Lightroom Classic plugin is not connected, so Exposure was not changed. ") + kAdvice, {}},
        {"preset", [](LightroomService &s) { return s.applyPreset(QStringLiteral(" Warm ")); },
         QStringLiteral("Lightroom Classic plugin is not connected, so preset Warm was not applied. ") + kAdvice, {}},
        {"import", [&](LightroomService &s) { return s.importFolder(folder.path()); },
         QStringLiteral("Lightroom Classic plugin is not connected, so photos were not imported. In Lightroom Classic, "
                        "open File > Plug-in Manager, add the installed Korvane.lrplugin folder from Settings, restart "
                        "Lightroom Classic, then try again."),
         {}},
        {"status", [](LightroomService &s) { return s.getStatus(); },
         QStringLiteral("Lightroom Classic plugin is not connected. Open Korvane Settings, choose Reveal Installed "
                        "Plugin, then add that Korvane.lrplugin folder in Lightroom Classic > File > Plug-in Manager."),
         {}},
        {"batch", [](LightroomService &s) { return s.adjustSliders(QStringLiteral("exposure:0.5:0")); },
         QStringLiteral("fallback sliders"), QStringLiteral("sliders exposure:0.5:0")},
        {"flag", [](LightroomService &s) { return s.cullPhoto(QStringLiteral("Reject")); },
         QStringLiteral("fallback flag"), QStringLiteral("flag reject")},
        {"rating", [](LightroomService &s) { return s.setRating(5); }, QStringLiteral("fallback rating"),
         QStringLiteral("rating 5")},
        {"navigation", [](LightroomService &s) { return s.navigate(QStringLiteral("Next")); },
         QStringLiteral("fallback navigate"), QStringLiteral("navigate next")},
    };
    for (const Case &c : cases) {
        Rig rig(closedPort());
        QCOMPARE(rig.finishUnanswered(c.run(*rig.service)), c.sentence);
        QCOMPARE(rig.fallbacks->calls, c.fallbackCall.isEmpty() ? QStringList() : QStringList{c.fallbackCall});
        QCOMPARE(rig.desktop.scriptsRun().size(), 1);
        // The start-up script's failure is what the user last heard from the channel.
        QCOMPARE(rig.service->lastMessage(), QStringLiteral("No script handler in the simulated desktop."));
    }
}

void TestLightroomService::checksBeforeThePluginSendNothing()
{
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(QStringLiteral("photo.jpg"));
    QFile(file).open(QIODevice::WriteOnly);
    struct Case {
        const char *name;
        std::function<Task<QString>(LightroomService &)> run;
        QString sentence;
    };
    const QList<Case> cases{
        {"blank preset", [](LightroomService &s) { return s.applyPreset(QStringLiteral(" \n\t")); },
         QStringLiteral("No Lightroom preset name was provided.")},
        {"blank folder", [](LightroomService &s) { return s.importFolder(QStringLiteral("  ")); },
         QStringLiteral("No folder path was provided.")},
        {"file for folder", [&](LightroomService &s) { return s.importFolder(file + " "); },
         QStringLiteral("Folder not found: ") + file},
        {"missing folder", [&](LightroomService &s) { return s.importFolder(folder.path() + "/gone"); },
         QStringLiteral("Folder not found: ") + folder.path() + "/gone"},
        {"rating above five", [](LightroomService &s) { return s.setRating(7); },
         QStringLiteral("Star ratings run from 0 to 5, so 7 was not set.")},
        {"negative rating", [](LightroomService &s) { return s.setRating(-1); },
         QStringLiteral("Star ratings run from 0 to 5, so -1 was not set.")},
        // The plug-in would unflag for any word it does not know.
        {"unknown flag type", [](LightroomService &s) { return s.cullPhoto(QStringLiteral("maybe")); },
         QStringLiteral("Unsupported flag type: maybe")},
        {"flag type with a blank inside", [](LightroomService &s) { return s.cullPhoto(QStringLiteral("Pi ck ")); },
         QStringLiteral("Unsupported flag type: Pi ck ")},
        {"NaN slider", [](LightroomService &s) { return s.adjustSlider(QStringLiteral("Exposure"), std::nan(""), false); },
         QStringLiteral("The value for Exposure is not a finite number, so nothing was changed.")},
        {"infinite slider",
         [](LightroomService &s) {
             return s.adjustSlider(QStringLiteral("Tint"), std::numeric_limits<double>::infinity(), true);
         },
         QStringLiteral("The value for Tint is not a finite number, so nothing was changed.")},
        {"preset name too long", [](LightroomService &s) { return s.applyPreset(QString(257, QLatin1Char('w'))); },
         QStringLiteral("That preset name is 257 characters long; Korvane sends names of at most 256 characters, so no "
                        "preset was applied.")},
        {"batch too large",
         [](LightroomService &s) { return s.adjustSliders(QStringList(201, QStringLiteral("exposure:0.1:1")).join(';')); },
         QStringLiteral("That is 201 slider changes at once; Korvane sends at most 200 in one batch, so nothing was changed.")},
    };
    Rig rig;
    for (const Case &c : cases) {
        Task<QString> task = c.run(*rig.service);
        QVERIFY2(task.isDone(), c.name); // decided without any wait
        QCOMPARE(task.result(), c.sentence);
    }
    QVERIFY(rig.listener.received().isEmpty());
    QVERIFY(rig.desktop.scriptsRun().isEmpty());
    QVERIFY(rig.fallbacks->calls.isEmpty());
}

void TestLightroomService::connectedServiceSendsWithoutPing()
{
    Rig rig;
    rig.connect();
    rig.answerAll(success(QStringLiteral("Set rating to 3 on 1 photo")));
    QCOMPARE(KORVANE_AWAIT(rig.service->setRating(3)), QStringLiteral("Lightroom Classic: Set rating to 3 on 1 photo"));
    QCOMPARE(rig.listener.received().size(), 2); // the ping of connect() and the rating, no second ping

    // The plug-in has gone away: the send fails and the fallback follows at once, without a ping.
    rig.listener.close();
    QCOMPARE(KORVANE_AWAIT(rig.service->setRating(3)), QStringLiteral("fallback rating"));
    QVERIFY(!rig.service->isPluginConnected());
    QVERIFY(rig.desktop.scriptsRun().isEmpty());
}

void TestLightroomService::defaultFallbacksSayTheyAreUnavailable()
{
    Rig rig(closedPort());
    rig.service->setFallbacks(nullptr);
    const QString sentence = rig.finishUnanswered(rig.service->cullPhoto(QStringLiteral("pick")));
    QVERIFY2(sentence.contains(QStringLiteral("not available")), qPrintable(sentence));
    QVERIFY(rig.desktop.log().filter(QRegularExpression(QStringLiteral("^activate "))).isEmpty());
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QStringList kPluginFiles{"Info.lua", "LightroomSocketServer.lua", "MenuAction.lua"};

// What the call printed on the standard output.
QByteArray capturedStdout(const std::function<void()> &call)
{
    QTemporaryFile capture;
    capture.open();
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture.handle(), STDOUT_FILENO);
    call();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return fileBytes(capture.fileName());
}

} // namespace

void TestLightroomService::commandGoesOnlyToAListenerOfThisUser()
{
    test::TemporaryHome home; // the application's debug log goes there
    // A program of "another user" on the port: this user's own listener, with the socket tables
    // read as if this process ran as someone else.
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, test::freeListenPort()));
    QByteArray received;
    int connections = 0;
    QObject::connect(&squatter, &QTcpServer::newConnection, &squatter, [&]() {
        while (QTcpSocket *socket = squatter.nextPendingConnection()) {
            ++connections;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, socket]() { received += socket->readAll(); });
        }
    });
    QTemporaryDir replies;
    VirtualClock clock;
    SockDiagSocketOwner asSomeoneElse(::geteuid() + 1);
    LightroomService service(LightroomServiceOptions{.port = squatter.serverPort(), .replyFolder = replies.path(),
                                                     .homeFolder = home.path(), .portOwner = &asSomeoneElse,
                                                     .clock = &clock});
    QVERIFY(service.installPlugin());
    Task<bool> ping = service.ping(false);
    QVERIFY(test::waitFor(ping, 5s));
    QVERIFY(!ping.result());
    QVERIFY(!service.isPluginConnected());
    QTest::qWait(50); // anything sent would have arrived by now
    QCOMPARE(connections, 1);
    QCOMPARE(received, QByteArray());
    QFile log(DebugLog::filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().count(QByteArray("Lightroom bridge: another user's program holds 127.0.0.1:")
                                 + QByteArray::number(squatter.serverPort()) + "; nothing was sent to it."),
             1);

    // The same listener read as this user's gets the command.
    SockDiagSocketOwner asThisUser;
    LightroomService trusting(LightroomServiceOptions{.port = squatter.serverPort(), .replyFolder = replies.path(),
                                                      .homeFolder = home.path(), .portOwner = &asThisUser,
                                                      .clock = &clock});
    Task<bool> second = trusting.ping(false);
    QTRY_VERIFY(received.contains("\"action\":\"ping\""));
    clock.advance(8100ms);
    QVERIFY(test::waitFor(second));
}

void TestLightroomService::listenerOwnerOfThePort_data()
{
    // Listeners as "address port uid [v6only]", joined by commas; user 1000 is "this user".
    QTest::addColumn<QString>("listeners");
    QTest::addColumn<int>("owner");
    using Owner = ListeningSocketOwner::Owner;
    QTest::newRow("loopback, this user") << "127.0.0.1 54321 1000" << int(Owner::CurrentUser);
    QTest::newRow("loopback, someone else") << "127.0.0.1 54321 1001" << int(Owner::OtherUser);
    QTest::newRow("wildcard, someone else") << "0.0.0.0 54321 0" << int(Owner::OtherUser);
    QTest::newRow("one of two is someone else's") << "127.0.0.1 54321 1000, :: 54321 1001" << int(Owner::OtherUser);
    QTest::newRow("someone else's v6-only wildcard beside this user's loopback")
        << "127.0.0.1 54321 1000, :: 54321 1001 v6only" << int(Owner::CurrentUser);
    QTest::newRow("v6-only wildcard alone") << ":: 54321 1001 v6only" << int(Owner::Nobody);
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1 54321 1001" << int(Owner::OtherUser);
    QTest::newRow("mapped wildcard") << "::ffff:0.0.0.0 54321 1001" << int(Owner::OtherUser);
    QTest::newRow("IPv6 loopback takes no IPv4") << "::1 54321 1001" << int(Owner::Nobody);
    QTest::newRow("another loopback address") << "127.0.0.2 54321 1001" << int(Owner::Nobody);
    QTest::newRow("another port") << "127.0.0.1 54322 1001" << int(Owner::Nobody);
    QTest::newRow("none") << "" << int(Owner::Nobody);
}

void TestLightroomService::listenerOwnerOfThePort()
{
    QFETCH(QString, listeners);
    QFETCH(int, owner);
    QList<TcpListener> parsed;
    for (const QString &item : listeners.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList fields = item.trimmed().split(QLatin1Char(' '));
        const QHostAddress address(fields.at(0));
        TcpListener listener;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            listener.family = AF_INET;
            const quint32 v4 = htonl(address.toIPv4Address());
            std::memcpy(listener.address.data(), &v4, 4);
        } else {
            listener.family = AF_INET6;
            const Q_IPV6ADDR v6 = address.toIPv6Address();
            std::memcpy(listener.address.data(), v6.c, 16);
        }
        listener.port = fields.at(1).toUShort();
        listener.uid = fields.at(2).toUInt();
        listener.v6Only = fields.size() > 3 && fields.at(3) == QLatin1String("v6only");
        parsed << listener;
    }
    QCOMPARE(int(loopbackListenerOwner(parsed, 54321, 1000)), owner);
}

void TestLightroomService::listenerOwnerFromTheKernel()
{
    using Owner = ListeningSocketOwner::Owner;
    const quint16 port = test::freeListenPort();
    const SockDiagSocketOwner asThisUser;
    const SockDiagSocketOwner asSomeoneElse(::geteuid() + 1);

    // A v6-only wildcard cannot take a connection to 127.0.0.1, whoever holds it.
    std::optional<ListeningSocket> v6Only = ListeningSocket::open(AF_INET6, port, true);
    QVERIFY(v6Only);
    const std::optional<QList<TcpListener>> listed = SockDiagSocketOwner::listeners(port);
    QVERIFY(listed);
    QCOMPARE(listed->size(), 1);
    QCOMPARE(listed->first().family, AF_INET6);
    QCOMPARE(listed->first().port, port);
    QCOMPARE(listed->first().uid, uint(::geteuid()));
    QVERIFY(listed->first().v6Only);
    QCOMPARE(asSomeoneElse.loopbackListenerOwner(port), Owner::Nobody);

    std::optional<ListeningSocket> loopback = ListeningSocket::open(AF_INET, port, false);
    QVERIFY(loopback);
    QCOMPARE(asThisUser.loopbackListenerOwner(port), Owner::CurrentUser);
    QCOMPARE(asSomeoneElse.loopbackListenerOwner(port), Owner::OtherUser);
    // A connection to the listener is no listener of its own.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(5000));
    QCOMPARE(SockDiagSocketOwner::listeners(port)->size(), 2);

    // A wildcard that takes IPv4 too does count.
    v6Only.reset();
    loopback.reset();
    const std::optional<ListeningSocket> dualStack = ListeningSocket::open(AF_INET6, port, false);
    QVERIFY(dualStack);
    QCOMPARE(asSomeoneElse.loopbackListenerOwner(port), Owner::OtherUser);
}

void TestLightroomService::anotherUsersV6OnlyListenerDoesNotBlockSending()
{
    if (::geteuid() != 0)
        QSKIP("needs root to hold a listener as another user");
    Rig rig;
    // Created as "nobody", so the kernel records that user as the socket's owner.
    QVERIFY(::seteuid(65534) == 0);
    std::optional<ListeningSocket> squatter = ListeningSocket::open(AF_INET6, rig.listener.port(), true);
    QVERIFY(::seteuid(0) == 0);
    QVERIFY(squatter);
    QCOMPARE(SockDiagSocketOwner::listeners(rig.listener.port())->size(), 2);
    rig.connect();
    QCOMPARE(rig.listener.received().size(), 1);
}

void TestLightroomService::installCreatesFolderChainFilesAndToken()
{
    Rig rig;
    const QString folder = rig.home.path() + "/Library/Application Support/Adobe/Lightroom/Modules/Korvane.lrplugin";
    QCOMPARE(rig.service->pluginFolderPath(), folder);
    QVERIFY(rig.service->installPlugin());

    for (const QString &name : kPluginFiles) {
        const QByteArray installed = fileBytes(folder + "/" + name);
        QVERIFY2(!installed.isEmpty(), qPrintable(name));
        QCOMPARE(installed, fileBytes(":/korvane/plugin/" + name));
        QVERIFY(!installed.startsWith("\xEF\xBB\xBF"));
    }
    const QByteArray token = fileBytes(folder + "/bridge_token");
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(token)).hasMatch());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(folder + "/bridge_token").constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    // The plug-in's log holds commands and photo paths: it starts private, and empty.
    for (const char *log : {"/lua_debug.log", "/lua_debug.log.1"}) {
        QCOMPARE(::stat(QFile::encodeName(folder + log).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(info.st_size, 0);
    }

    // Every command carries the token; no log line or message does.
    rig.connect();
    QCOMPARE(rig.listener.received().last().command.value("token").toString(), QString::fromLatin1(token));
    QVERIFY(!rig.service->lastMessage().contains(QString::fromLatin1(token)));
}

void TestLightroomService::reinstallRewritesFilesAndKeepsTheRest()
{
    Rig rig;
    QVERIFY(rig.service->installPlugin());
    const QString folder = rig.service->pluginFolderPath();
    const QByteArray token = fileBytes(folder + "/bridge_token");
    rig.listener.writeInPlace(folder + "/Info.lua", "return {}");
    rig.listener.writeInPlace(folder + "/notes.txt", "mine");
    rig.listener.writeInPlace(folder + "/source_reference.txt", "old");

    QVERIFY(rig.service->installPlugin());
    QCOMPARE(fileBytes(folder + "/Info.lua"), fileBytes(":/korvane/plugin/Info.lua"));
    QCOMPARE(fileBytes(folder + "/notes.txt"), QByteArray("mine"));
    QVERIFY(!QFile::exists(folder + "/source_reference.txt"));
    QCOMPARE(fileBytes(folder + "/bridge_token"), token);

    // A second service on the same home reads the kept token.
    LightroomService other(LightroomServiceOptions{.port = rig.listener.port(), .replyFolder = rig.replies.path(),
                                                   .homeFolder = rig.home.path(), .clock = &rig.clock});
    rig.answerAll(success(QStringLiteral("pong")));
    QVERIFY(KORVANE_AWAIT(other.ping(false)));
    QCOMPARE(rig.listener.received().last().command.value("token").toString(), QString::fromLatin1(token));
}

void TestLightroomService::installReplacesLinksAndMakesFilesPrivate()
{
    Rig rig;
    QVERIFY(rig.service->installPlugin());
    const QString folder = rig.service->pluginFolderPath();
    const auto mode = [](const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };

    // Links planted in the plug-in folder, pointing at files elsewhere (one holding a valid token).
    QTemporaryDir elsewhere;
    const QString otherToken = QString(64, QLatin1Char('a'));
    const QStringList names{"bridge_token", "Info.lua", "lua_debug.log"};
    for (const QString &name : names) {
        const QString victim = elsewhere.filePath(name);
        test::writeFile(victim, name == QLatin1String("bridge_token") ? otherToken.toLatin1() : QByteArray("untouched"));
        QVERIFY(QFile::remove(folder + "/" + name));
        QVERIFY(QFile::link(victim, folder + "/" + name));
    }
    QVERIFY(rig.service->installPlugin());
    for (const QString &name : names) {
        QCOMPARE(fileBytes(elsewhere.filePath(name)), name == QLatin1String("bridge_token") ? otherToken.toLatin1()
                                                                                           : QByteArray("untouched"));
        QVERIFY2(QFileInfo(folder + "/" + name).isFile() && !QFileInfo(folder + "/" + name).isSymLink(), qPrintable(name));
    }
    QCOMPARE(fileBytes(folder + "/Info.lua"), fileBytes(":/korvane/plugin/Info.lua"));
    const QByteArray token = fileBytes(folder + "/bridge_token");
    QVERIFY(token != otherToken.toLatin1()); // a token read through a link is not trusted
    QCOMPARE(mode(folder + "/lua_debug.log"), 0600u);

    // A valid token in a file that others can read is kept, and made private; so is an old log.
    for (const mode_t loose : {mode_t(0644), mode_t(0666)}) {
        QVERIFY(::chmod(QFile::encodeName(folder + "/bridge_token").constData(), loose) == 0);
        test::writeFile(folder + "/lua_debug.log", "earlier lines\n");
        QVERIFY(::chmod(QFile::encodeName(folder + "/lua_debug.log").constData(), loose) == 0);
        QVERIFY(rig.service->installPlugin());
        QCOMPARE(fileBytes(folder + "/bridge_token"), token);
        QCOMPARE(mode(folder + "/bridge_token"), 0600u);
        QCOMPARE(fileBytes(folder + "/lua_debug.log"), QByteArray("earlier lines\n"));
        QCOMPARE(mode(folder + "/lua_debug.log"), 0600u);
    }
}

void TestLightroomService::installFailurePrintsLineAndReturnsFalse_data()
{
    QTest::addColumn<QString>("blocker"); // a file where a folder must go
    QTest::addColumn<QStringList>("written");
    QTest::newRow("folder chain") << "Library/Application Support" << QStringList();
    QTest::newRow("second script") << "Library/Application Support/Adobe/Lightroom/Modules/Korvane.lrplugin/"
                                      "LightroomSocketServer.lua/x"
                                   << QStringList{"Info.lua"};
}

void TestLightroomService::installFailurePrintsLineAndReturnsFalse()
{
    QFETCH(QString, blocker);
    QFETCH(QStringList, written);
    Rig rig;
    const QString blockerPath = rig.home.path() + "/" + blocker;
    QDir().mkpath(QFileInfo(blockerPath).path());
    rig.listener.writeInPlace(blockerPath, "in the way");
    if (blocker.endsWith("/x")) // make the script's name a folder, which no write can replace
        QVERIFY(QFileInfo(QFileInfo(blockerPath).path()).isDir());

    bool installed = true;
    const QByteArray printed = capturedStdout([&] { installed = rig.service->installPlugin(); });
    QVERIFY(!installed);
    QVERIFY2(printed.startsWith("Failed to install Lightroom plugin: ") && printed.count('\n') == 1, printed);
    for (const QString &name : kPluginFiles)
        QCOMPARE(QFileInfo(rig.service->pluginFolderPath() + "/" + name).isFile(), written.contains(name));

    // The service goes on working.
    rig.answerAll(success(QStringLiteral("pong")));
    QVERIFY(KORVANE_AWAIT(rig.service->ping(false)));
}

QTEST_GUILESS_MAIN(TestLightroomService)
#include "tst_lightroomservice.moc"
