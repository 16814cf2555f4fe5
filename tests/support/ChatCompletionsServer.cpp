#include "tests/support/ChatCompletionsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

namespace korvane::test {

namespace {

constexpr qsizetype kMaxRequestBytes = 4 * 1024 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QJsonObject ReceivedHttpRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

ScriptedReply ScriptedReply::completion(const QString &content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    return json(QJsonObject{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-test")},
        {QStringLiteral("object"), QStringLiteral("chat.completion")},
        {QStringLiteral("created"), 1700000000},
        {QStringLiteral("model"), QStringLiteral("gpt-4o")},
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                {QStringLiteral("message"), message},
                                {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}},
        {QStringLiteral("usage"),
         QJsonObject{{QStringLiteral("prompt_tokens"), 1}, {QStringLiteral("completion_tokens"), 1},
                     {QStringLiteral("total_tokens"), 2}}},
    });
}

ScriptedReply ScriptedReply::error(int status, const QString &message)
{
    return json(QJsonObject{{QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("message"), message},
                                         {QStringLiteral("type"), QStringLiteral("invalid_request_error")}}}},
                status);
}

ScriptedReply ScriptedReply::json(const QJsonObject &object, int status)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

ScriptedReply ScriptedReply::delayedBy(Milliseconds by) const
{
    ScriptedReply copy = *this;
    copy.delay = by;
    return copy;
}

ChatCompletionsServer::ChatCompletionsServer(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool ChatCompletionsServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ChatCompletionsServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void ChatCompletionsServer::onReadyRead(QTcpSocket *socket)
{
    m_buffers[socket].append(socket->readAll());
    if (m_buffers[socket].size() > kMaxRequestBytes) {
        socket->abort();
        return;
    }
    // Requests on one connection are answered one at a time, in order. Answering may close the
    // connection at once (nothing left to write), which drops its buffer: look it up anew.
    while (m_buffers.contains(socket)) {
        QByteArray &buffer = m_buffers[socket];
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        ReceivedHttpRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        m_requests.append(request);
        ScriptedReply reply = ScriptedReply::error(500, QStringLiteral("no scripted reply left"));
        if (!m_script.isEmpty())
            reply = m_script.takeFirst();
        const QPointer<QTcpSocket> target(socket);
        if (reply.delay.count() > 0)
            m_clock.schedule(reply.delay, [target, reply]() { answer(target, reply); });
        else
            answer(target, reply);
        Q_EMIT requestReceived();
    }
}

void ChatCompletionsServer::answer(const QPointer<QTcpSocket> &socket, const ScriptedReply &reply)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return; // the client gave up waiting
    if (!reply.raw.isNull()) {
        socket->write(reply.raw);
    } else {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + reply.body);
    }
    socket->disconnectFromHost();
}

} // namespace korvane::test
