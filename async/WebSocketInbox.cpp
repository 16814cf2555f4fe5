#include "async/WebSocketInbox.h"

#include <QWebSocket>

#include <stdexcept>

namespace korvane {

namespace {

const QString kClosedText = QStringLiteral("The connection was closed.");

} // namespace

WebSocketClosed::WebSocketClosed(const QString &description)
    : std::runtime_error(description.toStdString()), m_description(description)
{
}

WebSocketInbox::WebSocketInbox(QWebSocket *socket, QObject *parent) : QObject(parent), m_socket(socket)
{
    connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        deliver(WebSocketMessage{WebSocketMessage::Kind::Text, text, {}});
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &data) {
        deliver(WebSocketMessage{WebSocketMessage::Kind::Binary, {}, data});
    });
    // A failure and the end of the connection come in either order: a refused port or a host
    // that does not resolve ends the connection first and names the failure just after, in the
    // same turn of the event loop. The failure is the better reason, so an end without one waits
    // for that turn to pass before it settles on the close code. A failure before the connection
    // is up (an upgrade answered 401) is final by itself: the server may keep the connection
    // open, and the socket never ends it.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                if (!m_socket)
                    return;
                if (m_socketError.isEmpty())
                    m_socketError = m_socket->errorString();
                if (m_socket->state() != QAbstractSocket::ConnectedState)
                    finish(m_socketError);
            });
    connect(socket, &QWebSocket::disconnected, this, [this]() {
        if (!m_socketError.isEmpty()) {
            finish(m_socketError);
            return;
        }
        QString reason = QStringLiteral("The server closed the connection");
        if (m_socket) {
            const auto code = m_socket->closeCode();
            const QString said = m_socket->closeReason();
            if (code != QWebSocketProtocol::CloseCodeNormal || !said.isEmpty())
                reason += QStringLiteral(" (code %1%2)").arg(int(code)).arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
        }
        reason += QLatin1Char('.');
        QMetaObject::invokeMethod(this, [this, reason]() { finish(reason); }, Qt::QueuedConnection);
    });
    connect(socket, &QObject::destroyed, this, [this]() { finish(kClosedText); });
}

WebSocketInbox::~WebSocketInbox()
{
    // A reader still waiting continues and finds the inbox gone (WebSocketClosed).
    wakeReader();
}

void WebSocketInbox::setWaiter(ResumePoint point)
{
    if (m_waiter)
        throw std::logic_error("a WebSocketInbox has one reader at a time");
    m_waiter.emplace(std::move(point));
}

void WebSocketInbox::deliver(WebSocketMessage message)
{
    if (m_closed)
        return;
    m_queue.push_back(std::move(message));
    wakeReader();
}

void WebSocketInbox::finish(const QString &description)
{
    if (m_closed)
        return;
    m_closed = description;
    wakeReader();
}

void WebSocketInbox::close(const QString &description)
{
    if (!m_closed)
        m_closed = description;
    m_queue.clear();
    wakeReader();
}

void WebSocketInbox::wakeReader()
{
    if (!m_waiter)
        return;
    const ResumePoint point = *m_waiter;
    m_waiter.reset();
    point.resume();
}

WebSocketMessage WebSocketInbox::take()
{
    if (!m_queue.empty()) {
        WebSocketMessage message = std::move(m_queue.front());
        m_queue.pop_front();
        return message;
    }
    throw WebSocketClosed(m_closed.value_or(kClosedText));
}

WebSocketMessage WebSocketInbox::NextMessage::await_resume()
{
    if (!m_inbox)
        throw WebSocketClosed(kClosedText);
    return m_inbox->take();
}

} // namespace korvane
