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
    // Qt reports a failure first and the end of the connection after it; the failure is the
    // better reason, so it is kept for the end.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                if (m_socketError.isEmpty() && m_socket)
                    m_socketError = m_socket->errorString();
            });
    connect(socket, &QWebSocket::disconnected, this, [this]() {
        QString reason = m_socketError;
        if (reason.isEmpty() && m_socket) {
            const auto code = m_socket->closeCode();
            const QString said = m_socket->closeReason();
            reason = QStringLiteral("The server closed the connection");
            if (code != QWebSocketProtocol::CloseCodeNormal || !said.isEmpty())
                reason += QStringLiteral(" (code %1%2)").arg(int(code)).arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said);
            reason += QLatin1Char('.');
        }
        finish(reason);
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
