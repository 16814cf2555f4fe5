#include "pluginhost/ReceiveSocket.h"

#include <QHostAddress>
#include <QTimer>

#include <unistd.h>

namespace korvane::pluginhost {

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    socket->setReadBufferSize(m_readBufferSize);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    addPendingConnection(socket);
}

ReceiveSocket::ReceiveSocket(Clock &clock, quint16 port, Milliseconds timeout, Handlers handlers, QObject *parent)
    : QObject(parent), m_clock(clock), m_port(port), m_timeout(timeout), m_handlers(std::move(handlers))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        if (m_state == State::Waiting)
            takePendingClient();
    });
}

ReceiveSocket::~ReceiveSocket()
{
    disarmTimeout();
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
    }
}

bool ReceiveSocket::listen(QString *error)
{
    if (!m_server.listen(QHostAddress::LocalHost, m_port)) {
        *error = QStringLiteral("could not listen on 127.0.0.1:%1: %2").arg(m_port).arg(m_server.errorString());
        m_state = State::Closed;
        const QString text = *error;
        QMetaObject::invokeMethod(this, [this, text]() { m_handlers.error(text); }, Qt::QueuedConnection);
        return false;
    }
    m_state = State::Waiting;
    armTimeout();
    return true;
}

void ReceiveSocket::reconnect()
{
    if (m_state == State::Closed)
        return;
    dropClient();
    m_state = State::Waiting;
    armTimeout();
    // A client that connected meanwhile waits in the queue; take it on the next turn rather than
    // inside the handler that asked to reconnect.
    QMetaObject::invokeMethod(this, [this]() {
        if (m_state == State::Waiting)
            takePendingClient();
    }, Qt::QueuedConnection);
}

void ReceiveSocket::close()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    disarmTimeout();
    m_server.close();
    dropClient();
}

void ReceiveSocket::dropClient()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
    }
    m_buffer.clear();
}

void ReceiveSocket::takePendingClient()
{
    QTcpSocket *client = m_server.nextPendingConnection();
    if (!client)
        return;
    disarmTimeout();
    m_state = State::Connected;
    m_client = client;
    client->setParent(this);
    connect(client, &QTcpSocket::readyRead, this, &ReceiveSocket::readLines);
    connect(client, &QTcpSocket::disconnected, this, &ReceiveSocket::clientGone);
    m_handlers.connected();
    if (m_state != State::Connected || m_client != client)
        return;
    readLines();
    if (m_client == client && client->state() != QAbstractSocket::ConnectedState)
        clientGone();
}

void ReceiveSocket::readLines()
{
    QTcpSocket *client = m_client;
    if (!client || m_state != State::Connected)
        return;
    readChunk(client);
    if (m_client == client && m_state == State::Connected && client->bytesAvailable() > 0)
        scheduleRead();
}

// Takes one chunk from the client and hands on the complete lines in it.
void ReceiveSocket::readChunk(QTcpSocket *client)
{
    m_buffer += client->read(kReadChunkBytes);
    qsizetype start = 0;
    while (m_state == State::Connected && m_client == client) {
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArray line = m_buffer.mid(start, end - start);
        start = end + 1;
        m_handlers.message(line);
    }
    if (m_state != State::Connected || m_client != client)
        return;
    m_buffer.remove(0, start);
    if (m_buffer.size() > kMaxLineBytes) {
        // A line this long is no command; drop the client rather than buffer without end.
        m_buffer.clear();
        client->disconnect(this);
        client->abort();
        finishClient(client);
    }
}

// The rest of what the client sent is read on a later turn, after the host's other work; a zero
// timer rather than a posted call, so that due timers (a task's sleep) get their turn in between.
void ReceiveSocket::scheduleRead()
{
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QTimer::singleShot(0, this, [this]() {
        m_readScheduled = false;
        readLines();
    });
}

void ReceiveSocket::clientGone()
{
    QTcpSocket *client = m_client;
    if (!client || m_state != State::Connected)
        return;
    // The client is gone, so nothing more arrives: what is still buffered is bounded, take it now.
    while (m_client == client && m_state == State::Connected && client->bytesAvailable() > 0)
        readChunk(client);
    if (m_client != client || m_state != State::Connected)
        return;
    // Text after the last line feed is a command cut off on its way (the client died or closed
    // early): handing it on would act on half a command.
    const qsizetype rest = m_buffer.size();
    m_buffer.clear();
    if (rest > 0 && m_handlers.discarded) {
        m_handlers.discarded(rest);
        if (m_client != client || m_state != State::Connected)
            return;
    }
    client->disconnect(this);
    finishClient(client);
}

void ReceiveSocket::finishClient(QTcpSocket *client)
{
    client->deleteLater();
    m_client = nullptr;
    m_state = State::Idle;
    m_handlers.closed();
}

void ReceiveSocket::armTimeout()
{
    disarmTimeout();
    m_timer = m_clock.schedule(m_timeout, [this]() {
        m_timer = 0;
        if (m_state != State::Waiting)
            return;
        m_state = State::Idle;
        m_handlers.error(QStringLiteral("timeout"));
    });
}

void ReceiveSocket::disarmTimeout()
{
    if (m_timer != 0) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
}

} // namespace korvane::pluginhost
