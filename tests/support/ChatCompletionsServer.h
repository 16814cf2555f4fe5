#pragma once

#include "async/Clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace korvane::test {

// One request as the server received it.
struct ReceivedHttpRequest {
    QByteArray method;
    QByteArray path; // with the query, as sent
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QJsonObject json() const;
};

// What the server answers to one request.
struct ScriptedReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // Measured on the server's clock: with a VirtualClock the reply waits until the test moves it.
    Milliseconds delay{0};
    // When set, written in place of an HTTP response, then the connection is closed.
    QByteArray raw;

    // A chat.completion whose first choice's message content is `content`.
    static ScriptedReply completion(const QString &content);
    // An error status with an OpenAI-style error object.
    static ScriptedReply error(int status, const QString &message);
    static ScriptedReply json(const QJsonObject &object, int status = 200);
    ScriptedReply delayedBy(Milliseconds by) const;
};

// A loopback HTTP/1.1 server (127.0.0.1, a free port) that speaks the Chat Completions wire
// format for tests: it answers requests in order from its script and records every request.
// A request with no scripted reply left gets a 500, so an unexpected extra call shows.
class ChatCompletionsServer : public QObject {
    Q_OBJECT

public:
    explicit ChatCompletionsServer(Clock &clock = Clock::system(), QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/v1")) const;

    void enqueue(ScriptedReply reply) { m_script.append(std::move(reply)); }
    const QList<ReceivedHttpRequest> &requests() const { return m_requests; }

Q_SIGNALS:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket *socket);
    static void answer(const QPointer<QTcpSocket> &socket, const ScriptedReply &reply);

    Clock &m_clock;
    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
    QList<ScriptedReply> m_script;
    QList<ReceivedHttpRequest> m_requests;
};

} // namespace korvane::test
