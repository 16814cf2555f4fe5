#pragma once

#include "async/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace korvane::pluginhost {

// The host's side of a Lightroom "receive" socket: it listens on 127.0.0.1 and takes one client at
// a time (later ones wait in the backlog), and hands every line the client sends, without its line
// feed, to onMessage. When the client goes away the socket reports onClosed and takes no further
// client until reconnect(); when no client comes for `timeout` it reports the error "timeout" and
// likewise waits for reconnect(). close() ends it for good.
class ReceiveSocket : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> connected;
        std::function<void(const QByteArray &)> message;
        std::function<void()> closed;
        std::function<void(const QString &)> error;
    };

    // Longest line the socket buffers; a client that sends more without a line feed is dropped.
    static constexpr qsizetype kMaxLineBytes = 8 * 1024 * 1024;

    ReceiveSocket(Clock &clock, quint16 port, Milliseconds timeout, Handlers handlers, QObject *parent = nullptr);
    ~ReceiveSocket() override;

    // Starts listening; a failure is reported through the error handler on the next turn of the
    // event loop, as Lightroom reports it.
    bool listen(QString *error);
    void reconnect();
    void close();

    quint16 port() const { return m_server.isListening() ? m_server.serverPort() : m_port; }

private:
    enum class State { Waiting, Connected, Idle, Closed };

    void dropClient();
    void takePendingClient();
    void readLines();
    void clientGone();
    void armTimeout();
    void disarmTimeout();

    Clock &m_clock;
    quint16 m_port;
    Milliseconds m_timeout;
    Handlers m_handlers;
    State m_state = State::Idle;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
    Clock::TimerId m_timer = 0;
};

} // namespace korvane::pluginhost
