#include "tests/support/RealtimeServer.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QWebSocket>

namespace korvane::test {

RealtimeServer::RealtimeServer(QObject *parent) : QObject(parent) {}

RealtimeServer::~RealtimeServer()
{
    if (m_client)
        m_client->abort();
}

bool RealtimeServer::listen()
{
    return start(QWebSocketServer::NonSecureMode, nullptr);
}

bool RealtimeServer::listenSecure(const QSslConfiguration &tls)
{
    return start(QWebSocketServer::SecureMode, &tls);
}

bool RealtimeServer::start(QWebSocketServer::SslMode mode, const QSslConfiguration *tls)
{
    m_server = std::make_unique<QWebSocketServer>(QStringLiteral("korvane-test-realtime"), mode);
    if (tls)
        m_server->setSslConfiguration(*tls);
    m_secure = mode == QWebSocketServer::SecureMode;
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &RealtimeServer::onNewConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl RealtimeServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/v1").arg(m_secure ? QStringLiteral("https") : QStringLiteral("http")).arg(port()));
}

void RealtimeServer::onNewConnection()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
        RealtimeUpgrade upgrade;
        upgrade.url = socket->requestUrl();
        const QNetworkRequest request = socket->request();
        for (const QByteArray &name : request.rawHeaderList())
            upgrade.headers.insert(name.toLower(), request.rawHeader(name));
        m_upgrades.append(upgrade);
        if (m_client)
            m_client->abort();
        m_client = socket;
        m_clientCloseCode.reset();
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
            m_events.append(document.isObject() ? document.object() : QJsonObject{{QStringLiteral("unparsed"), text}});
            Q_EMIT eventReceived();
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket]() {
            ++m_disconnections;
            if (socket == m_client)
                m_clientCloseCode = socket->closeCode();
            socket->deleteLater();
        });
        switch (m_greeting) {
        case Greeting::SessionCreated:
            socket->sendTextMessage(QStringLiteral(R"({"type":"session.created","session":{"id":"sess_test"}})"));
            break;
        case Greeting::Silent:
            break;
        case Greeting::Close:
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            break;
        }
    }
}

QStringList RealtimeServer::eventTypes() const
{
    QStringList types;
    for (const QJsonObject &event : m_events)
        types.append(event.value(QStringLiteral("type")).toString());
    return types;
}

QList<QJsonObject> RealtimeServer::eventsOfType(const QString &type) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &event : m_events) {
        if (event.value(QStringLiteral("type")).toString() == type)
            found.append(event);
    }
    return found;
}

bool RealtimeServer::hasClient() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void RealtimeServer::send(const QJsonObject &event)
{
    sendText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void RealtimeServer::sendText(const QString &text)
{
    if (m_client)
        m_client->sendTextMessage(text);
}

void RealtimeServer::sendBinary(const QByteArray &data)
{
    if (m_client)
        m_client->sendBinaryMessage(data);
}

void RealtimeServer::closeClient(QWebSocketProtocol::CloseCode code)
{
    if (m_client)
        m_client->close(code);
}

} // namespace korvane::test
