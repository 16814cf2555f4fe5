// The next WebSocket message as an awaitable: messages that arrive while the reader is busy wait
// in order, a closed connection hands over what had arrived before its reason, and closing the
// inbox ends the reader at once.
#include "async/Clock.h"
#include "async/WebSocketInbox.h"
#include "tests/support/RealtimeServer.h"
#include "tests/support/TestSupport.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

// Reads until the inbox reports the end; every text, then "closed: <reason>". `progress`, when
// given, shows what has been read so far.
Task<QStringList> readAll(QObject *context, WebSocketInbox *inbox, QStringList *progress = nullptr)
{
    QStringList seen;
    for (;;) {
        if (progress)
            *progress = seen;
        try {
            WebSocketMessage message = co_await inbox->next(context);
            seen.append(message.kind == WebSocketMessage::Kind::Text ? message.text
                                                                       : QStringLiteral("binary:") + QString::fromUtf8(message.data));
        } catch (const WebSocketClosed &closed) {
            seen.append(QStringLiteral("closed: ") + closed.description());
            co_return seen;
        }
    }
}

// A socket with its inbox, connected to a loopback server that says nothing by itself.
struct Connection {
    test::RealtimeServer server;
    QWebSocket socket;
    WebSocketInbox inbox{&socket};

    bool open()
    {
        server.setGreeting(test::RealtimeServer::Greeting::Silent);
        if (!server.listen())
            return false;
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.port())));
        QDeadlineTimer deadline(5000);
        while (!server.hasClient() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return server.hasClient();
    }
};

} // namespace

class TestWebSocketInbox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesWaitInOrderThenTheReason();
    void closingTheInboxEndsTheReaderAtOnce();
    void connectionThatCannotBeMadeGivesItsOwnReason_data();
    void connectionThatCannotBeMadeGivesItsOwnReason();
};

void TestWebSocketInbox::messagesWaitInOrderThenTheReason()
{
    Connection connection;
    QVERIFY(connection.open());
    test::RealtimeServer &server = connection.server;
    WebSocketInbox &inbox = connection.inbox;

    // Nobody reads yet: the messages wait in the inbox.
    server.sendText(QStringLiteral("one"));
    server.sendBinary("two");
    server.sendText(QStringLiteral("three"));
    QTRY_COMPARE(inbox.queuedCount(), 3);
    server.closeClient(QWebSocketProtocol::CloseCodePolicyViolated);
    QTRY_VERIFY(inbox.isClosed());

    QObject context;
    const QStringList seen = KORVANE_AWAIT(readAll(&context, &inbox));
    QCOMPARE(seen, (QStringList{"one", "binary:two", "three", "closed: The server closed the connection (code 1008)."}));
}

void TestWebSocketInbox::closingTheInboxEndsTheReaderAtOnce()
{
    Connection connection;
    QVERIFY(connection.open());
    test::RealtimeServer &server = connection.server;
    QWebSocket &socket = connection.socket;
    WebSocketInbox &inbox = connection.inbox;

    QObject context;
    QStringList progress;
    Task<QStringList> reader = readAll(&context, &inbox, &progress);
    server.sendText(QStringLiteral("first"));
    server.sendText(QStringLiteral("second"));
    QTRY_COMPARE(progress.size(), 2);
    inbox.close(QStringLiteral("Stopped."));
    QCOMPARE(KORVANE_AWAIT(reader), (QStringList{"first", "second", "closed: Stopped."}));

    // A reader whose context is gone ends quietly instead of continuing.
    auto gone = std::make_unique<QObject>();
    WebSocketInbox other(&socket);
    Task<QStringList> orphan = readAll(gone.get(), &other);
    gone.reset();
    server.sendText(QStringLiteral("late"));
    QTRY_VERIFY(!orphan.isRunning());
    QVERIFY(orphan.isCancelled());
}

void TestWebSocketInbox::connectionThatCannotBeMadeGivesItsOwnReason_data()
{
    // Qt names the failure before or after it ends the connection; the name is what the user
    // reads either way.
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused port") << "refused" << "closed: Connection refused";
    QTest::newRow("unresolvable host") << "unresolvable" << "closed: Host not found";
    QTest::newRow("upgrade refused") << "401" << "closed: QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).";
}

void TestWebSocketInbox::connectionThatCannotBeMadeGivesItsOwnReason()
{
    QFETCH(QString, peer);
    QFETCH(QString, reason);
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/").arg(test::freeListenPort()));
    // The reserved top-level domain never resolves, online or not.
    if (peer == QLatin1String("unresolvable"))
        url.setHost(QStringLiteral("korvane-test.invalid"));
    // A server that turns every upgrade away as unauthorised.
    QTcpServer http;
    if (peer == QLatin1String("401")) {
        QVERIFY(http.listen(QHostAddress::LocalHost, 0));
        url.setPort(http.serverPort());
        connect(&http, &QTcpServer::newConnection, &http, [&http]() {
            QTcpSocket *client = http.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, client, [client]() {
                if (client->peek(8192).contains("\r\n\r\n"))
                    client->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
            });
        });
    }
    QWebSocket socket;
    WebSocketInbox inbox(&socket);
    QObject context;
    Task<QStringList> reader = readAll(&context, &inbox);
    socket.open(url);
    QCOMPARE(KORVANE_AWAIT(reader), QStringList{reason});
}

QTEST_GUILESS_MAIN(TestWebSocketInbox)
#include "tst_websocketinbox.moc"
