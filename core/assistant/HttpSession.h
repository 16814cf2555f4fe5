#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <set>

namespace korvane {

class HttpSession;

// One POST as the session sends it.
struct HttpRequest {
    QUrl url;
    // Whole header lines, "Name: value".
    QList<QByteArray> headers;
    QByteArray body;
    // A reply body longer than this ends the exchange as TooLarge.
    qint64 maxResponseBytes = 8 * 1024 * 1024;
    // Whether the proxy named by the environment (https_proxy, ...) may carry the request.
    bool allowProxy = true;
};

// One request in flight, and then its outcome. It lives as a child of its session; deleting it
// before it finished abandons the request and closes its connection.
class HttpExchange : public QObject {
    Q_OBJECT

public:
    enum class Failure {
        None,      // a whole HTTP response arrived (whatever its status)
        NotHttp,   // the server answered with something that is not HTTP
        TooLarge,  // the body passed maxResponseBytes
        Transport, // no connection, a broken connection, a TLS failure: see errorText()
    };

    ~HttpExchange() override;

    bool isFinished() const { return m_finished; }
    Failure failure() const { return m_failure; }
    // The status of the response, 0 when none arrived.
    int status() const { return m_status; }
    QByteArray body() const { return m_body; }
    // For Transport: what went wrong, in words for the user. Never holds a header or the body.
    QString errorText() const { return m_errorText; }

Q_SIGNALS:
    // Emitted once, from the event loop, when the exchange is over.
    void finished();

private:
    friend class HttpSession;
    explicit HttpExchange(HttpSession *session);
    void complete(int curlCode);
    void release();
    static size_t onBodyBytes(char *data, size_t size, size_t count, void *exchange);

    HttpSession *m_session;
    void *m_easy = nullptr;
    void *m_headerList = nullptr;
    qint64 m_maxBytes = 0;
    bool m_tooLarge = false;
    bool m_finished = false;
    Failure m_failure = Failure::None;
    int m_status = 0;
    QByteArray m_body;
    QString m_errorText;
    QString m_hostAndPort;
    char m_errorBuffer[256] = {};
};

// HTTP through libcurl's multi interface, driven by the calling thread's event loop (socket
// notifiers and a timer), so no request ever blocks that thread.
//
// Every request goes out exactly once, on a connection of its own: libcurl would otherwise send
// a request again when a reused connection turns out to be closed, and a Chat Completions request
// carries the prompt and the API key. For the same reason HTTP/1.1 is used (HTTP/2 may retry a
// refused stream), redirects are not followed and nothing is logged.
class HttpSession : public QObject {
    Q_OBJECT

public:
    explicit HttpSession(QObject *parent = nullptr);
    ~HttpSession() override;

    // Starts a POST; the answer comes with the exchange's finished(), never inside this call.
    HttpExchange *post(const HttpRequest &request);

private:
    friend class HttpExchange;
    struct SocketWatch;

    static int onSocket(void *easy, int socket, int what, void *session, void *watch);
    static int onTimer(void *multi, long timeoutMs, void *session);
    void act(int socket, int events);
    void collectFinished();
    void dropWatch(SocketWatch *watch);

    void *m_multi = nullptr;
    // libcurl's own clock for its internal steps (connection progress): not an application
    // timeout, which the caller sets through the project's clock.
    QTimer m_curlTimer;
    std::set<SocketWatch *> m_watches;
};

} // namespace korvane
