#pragma once

#include "async/Resume.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <deque>
#include <optional>
#include <stdexcept>

class QWebSocket;

namespace korvane {

// One message as a WebSocket delivered it.
struct WebSocketMessage {
    enum class Kind { Text, Binary };
    Kind kind = Kind::Text;
    QString text;    // a text message
    QByteArray data; // a binary message

    qsizetype size() const { return kind == Kind::Text ? text.size() : data.size(); }
};

// The socket is closed: it failed, the peer closed it, or its owner closed the inbox.
// description() is a sentence a user can read.
class WebSocketClosed : public std::runtime_error {
public:
    explicit WebSocketClosed(const QString &description);
    QString description() const { return m_description; }

private:
    QString m_description;
};

// The messages of one WebSocket, collected from the moment the inbox is made, so that nothing is
// lost while the reader is still busy with an earlier message: the socket keeps receiving, and
// `co_await inbox.next(this)` hands the messages over one at a time, in arrival order.
//
// When the socket fails or the peer closes it, the reader first gets what had arrived, then
// WebSocketClosed with the reason. One reader at a time; main-thread use (the socket's thread).
class WebSocketInbox : public QObject {
    Q_OBJECT

public:
    explicit WebSocketInbox(QWebSocket *socket, QObject *parent = nullptr);
    ~WebSocketInbox() override;

    // The next message, or WebSocketClosed. When `context` is gone by the time the message is
    // there, the awaiting coroutine ends quietly instead of continuing.
    class NextMessage {
    public:
        NextMessage(WebSocketInbox *inbox, QObject *context) : m_inbox(inbox), m_context(context) {}
        bool await_ready() const noexcept { return !m_inbox || m_inbox->hasSomethingForReader(); }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> handle)
        {
            m_inbox->setWaiter(ResumePoint(handle, m_context));
        }
        WebSocketMessage await_resume();

    private:
        QPointer<WebSocketInbox> m_inbox;
        QObject *m_context;
    };
    NextMessage next(QObject *context) { return NextMessage(this, context); }

    // Ends the inbox at once: what is still queued is dropped and the reader, now and later, gets
    // WebSocketClosed with `description`. The socket itself is left to its owner.
    void close(const QString &description);
    bool isClosed() const { return m_closed.has_value(); }
    qsizetype queuedCount() const { return qsizetype(m_queue.size()); }

private:
    bool hasSomethingForReader() const { return !m_queue.empty() || m_closed.has_value(); }
    void setWaiter(ResumePoint point);
    void deliver(WebSocketMessage message);
    void finish(const QString &description);
    void wakeReader();
    WebSocketMessage take();

    QPointer<QWebSocket> m_socket;
    std::deque<WebSocketMessage> m_queue;
    std::optional<QString> m_closed;
    std::optional<ResumePoint> m_waiter;
    QString m_socketError;
};

} // namespace korvane
