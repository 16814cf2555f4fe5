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
// feed, to onMessage. Only lines that ended with a line feed count: what is left when the client
// goes away is dropped (and reported through `discarded`), as a line-based socket does. When the
// client goes away the socket reports onClosed and takes no further client until reconnect(); when
// no client comes for `timeout` it reports the error "timeout" and likewise waits for reconnect().
// close() ends it for good.
// A server whose clients buffer at most `readBufferSize` bytes each, from the moment they are
// accepted: a client still waiting in the queue must not pile up what it sends in memory.
class BoundedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit BoundedTcpServer(qint64 readBufferSize) : m_readBufferSize(readBufferSize) {}

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 m_readBufferSize;
};

class ReceiveSocket : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> connected;
        std::function<void(const QByteArray &)> message;
        std::function<void()> closed;
        std::function<void(const QString &)> error;
        // Bytes the client sent after its last line feed before it went away (never delivered).
        std::function<void(qsizetype)> discarded;
    };

    // Longest line the socket buffers; a client that sends more without a line feed is dropped.
    static constexpr qsizetype kMaxLineBytes = 8 * 1024 * 1024;
    // What the socket takes from a client in one turn of the event loop: a client that floods the
    // socket holds up the host's other work (tasks, timers, the next client) for one chunk at most,
    // and the rest waits in the kernel, which slows the sender down.
    static constexpr qint64 kReadChunkBytes = 16 * 1024;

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
    void readChunk(QTcpSocket *client);
    void scheduleRead();
    void clientGone();
    void finishClient(QTcpSocket *client);
    void armTimeout();
    void disarmTimeout();

    Clock &m_clock;
    quint16 m_port;
    Milliseconds m_timeout;
    Handlers m_handlers;
    State m_state = State::Idle;
    BoundedTcpServer m_server{kReadChunkBytes};
    QPointer<QTcpSocket> m_client;
    QByteArray m_buffer;
    Clock::TimerId m_timer = 0;
    bool m_readScheduled = false;
};

} // namespace korvane::pluginhost
