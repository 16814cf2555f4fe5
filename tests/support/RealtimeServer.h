#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>
#include <QWebSocketServer>

#include <memory>
#include <optional>

class QWebSocket;

namespace korvane::test {

// The upgrade request of one connection, as the server received it.
struct RealtimeUpgrade {
    QUrl url;
    QMap<QByteArray, QByteArray> headers; // names lower-cased

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

// A loopback WebSocket server (127.0.0.1, a free port) that speaks the Realtime events for tests:
// it records each upgrade request and every client event in order, greets each connection the
// way the test chose, and sends whatever server events the test scripts. One client at a time;
// the latest connection is "the client".
class RealtimeServer : public QObject {
    Q_OBJECT

public:
    enum class Greeting {
        SessionCreated, // answers "session.created" at once (the API's behaviour)
        Silent,         // accepts the connection and says nothing
        Close,          // closes the connection before any event
    };

    explicit RealtimeServer(QObject *parent = nullptr);
    ~RealtimeServer() override;

    bool listen();
    // TLS with the given certificate and key; the URL's scheme becomes https.
    bool listenSecure(const QSslConfiguration &tls);
    quint16 port() const { return m_server ? m_server->serverPort() : 0; }
    // The base URL a client is pointed at: http(s)://127.0.0.1:<port>/v1
    QUrl baseUrl() const;

    void setGreeting(Greeting greeting) { m_greeting = greeting; }

    const QList<RealtimeUpgrade> &upgrades() const { return m_upgrades; }
    // Every client text message, parsed (a message that is not a JSON object is kept as
    // {"unparsed": text}).
    const QList<QJsonObject> &events() const { return m_events; }
    QStringList eventTypes() const;
    QList<QJsonObject> eventsOfType(const QString &type) const;
    void clearEvents() { m_events.clear(); }

    bool hasClient() const;
    // The close code the latest client sent when it went away; nothing while it is connected.
    std::optional<QWebSocketProtocol::CloseCode> clientCloseCode() const { return m_clientCloseCode; }
    int disconnections() const { return m_disconnections; }

    void send(const QJsonObject &event);
    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);
    void closeClient(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);

Q_SIGNALS:
    void eventReceived();

private:
    bool start(QWebSocketServer::SslMode mode, const QSslConfiguration *tls);
    void onNewConnection();

    std::unique_ptr<QWebSocketServer> m_server;
    bool m_secure = false;
    Greeting m_greeting = Greeting::SessionCreated;
    QPointer<QWebSocket> m_client;
    QList<RealtimeUpgrade> m_upgrades;
    QList<QJsonObject> m_events;
    std::optional<QWebSocketProtocol::CloseCode> m_clientCloseCode;
    int m_disconnections = 0;
};

} // namespace korvane::test
