#include "core/assistant/HttpSession.h"

#include <QSocketNotifier>

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace korvane {

namespace {

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, []() { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLM *multiOf(void *multi)
{
    return static_cast<CURLM *>(multi);
}

} // namespace

struct HttpSession::SocketWatch {
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

// ---- HttpExchange ------------------------------------------------------------------------------

HttpExchange::HttpExchange(HttpSession *session) : QObject(session), m_session(session) {}

HttpExchange::~HttpExchange()
{
    release();
}

// Takes the transfer out of the session and frees it; abandons it when it is still running.
void HttpExchange::release()
{
    if (m_easy) {
        curl_multi_remove_handle(multiOf(m_session->m_multi), m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    if (m_headerList) {
        curl_slist_free_all(static_cast<curl_slist *>(m_headerList));
        m_headerList = nullptr;
    }
}

size_t HttpExchange::onBodyBytes(char *data, size_t size, size_t count, void *exchange)
{
    auto *self = static_cast<HttpExchange *>(exchange);
    const size_t bytes = size * count;
    if (self->m_body.size() + qint64(bytes) > self->m_maxBytes) {
        self->m_tooLarge = true;
        return 0; // anything but `bytes` ends the transfer
    }
    self->m_body.append(data, qsizetype(bytes));
    return bytes;
}

void HttpExchange::complete(int curlCode)
{
    const auto code = static_cast<CURLcode>(curlCode);
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    long osError = 0;
    curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osError);
    m_status = int(status);
    if (m_tooLarge) {
        m_failure = Failure::TooLarge;
    } else if (code == CURLE_OK) {
        m_failure = Failure::None;
    } else if (code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL) {
        // Bytes that are no status line (libcurl refuses HTTP/0.9, which has none).
        m_failure = Failure::NotHttp;
    } else {
        m_failure = Failure::Transport;
        if (code == CURLE_COULDNT_CONNECT && osError != 0)
            m_errorText = QStringLiteral("Could not connect to %1: %2").arg(m_hostAndPort, QString::fromLocal8Bit(std::strerror(int(osError))));
        else if (m_errorBuffer[0] != '\0')
            m_errorText = QString::fromUtf8(m_errorBuffer);
        else
            m_errorText = QString::fromUtf8(curl_easy_strerror(code));
    }
    release();
    m_finished = true;
    Q_EMIT finished();
}

// ---- HttpSession -------------------------------------------------------------------------------

HttpSession::HttpSession(QObject *parent) : QObject(parent)
{
    initialiseCurl();
    m_multi = curl_multi_init();
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETFUNCTION, &HttpSession::onSocket);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERFUNCTION, &HttpSession::onTimer);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERDATA, this);
    m_curlTimer.setSingleShot(true);
    connect(&m_curlTimer, &QTimer::timeout, this, [this]() { act(CURL_SOCKET_TIMEOUT, 0); });
}

HttpSession::~HttpSession()
{
    // The exchanges leave the multi handle before it goes.
    qDeleteAll(findChildren<HttpExchange *>(Qt::FindDirectChildrenOnly));
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multiOf(m_multi), CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(multiOf(m_multi));
    for (SocketWatch *watch : m_watches)
        delete watch; // its notifiers are children, deleted with the session
}

HttpExchange *HttpSession::post(const HttpRequest &request)
{
    auto *exchange = new HttpExchange(this);
    CURL *easy = curl_easy_init();
    exchange->m_easy = easy;
    exchange->m_maxBytes = request.maxResponseBytes;
    exchange->m_hostAndPort = QStringLiteral("%1 port %2").arg(request.url.host()).arg(request.url.port(
        request.url.scheme() == QLatin1String("https") ? 443 : 80));

    curl_slist *headers = nullptr;
    for (const QByteArray &line : request.headers)
        headers = curl_slist_append(headers, line.constData());
    exchange->m_headerList = headers;

    const QByteArray url = request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpExchange::onBodyBytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange->m_errorBuffer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, exchange);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Exactly one request per call: a connection of its own, never reused, so libcurl has no
    // dead reused connection to send the request again on; HTTP/1.1 only, since HTTP/2 may
    // resend a refused stream; redirects not followed (they would carry the headers along).
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.allowProxy)
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_multi_add_handle(multiOf(m_multi), easy);
    return exchange;
}

int HttpSession::onSocket(void *, int socket, int what, void *session, void *watchPointer)
{
    auto *self = static_cast<HttpSession *>(session);
    auto *watch = static_cast<SocketWatch *>(watchPointer);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            curl_multi_assign(multiOf(self->m_multi), socket, nullptr);
            self->dropWatch(watch);
        }
        return 0;
    }
    if (!watch) {
        watch = new SocketWatch;
        // Children of the session, so that one whose deferred deletion never ran still goes with it.
        watch->read = new QSocketNotifier(socket, QSocketNotifier::Read, self);
        watch->write = new QSocketNotifier(socket, QSocketNotifier::Write, self);
        watch->read->setEnabled(false);
        watch->write->setEnabled(false);
        connect(watch->read, &QSocketNotifier::activated, self, [self, socket]() { self->act(socket, CURL_CSELECT_IN); });
        connect(watch->write, &QSocketNotifier::activated, self, [self, socket]() { self->act(socket, CURL_CSELECT_OUT); });
        self->m_watches.insert(watch);
        curl_multi_assign(multiOf(self->m_multi), socket, watch);
    }
    watch->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watch->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

int HttpSession::onTimer(void *, long timeoutMs, void *session)
{
    auto *self = static_cast<HttpSession *>(session);
    // libcurl must not be called back from inside this callback: a zero delay runs from the
    // event loop as well.
    if (timeoutMs < 0)
        self->m_curlTimer.stop();
    else
        self->m_curlTimer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void HttpSession::act(int socket, int events)
{
    int running = 0;
    curl_multi_socket_action(multiOf(m_multi), socket, events, &running);
    collectFinished();
}

void HttpSession::collectFinished()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multiOf(m_multi), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char *exchange = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
        const CURLcode result = message->data.result;
        reinterpret_cast<HttpExchange *>(exchange)->complete(int(result));
    }
}

// Called from inside libcurl: the notifiers may be the ones whose signal is being delivered, so
// they go from the event loop.
void HttpSession::dropWatch(SocketWatch *watch)
{
    watch->read->setEnabled(false);
    watch->write->setEnabled(false);
    watch->read->deleteLater();
    watch->write->deleteLater();
    m_watches.erase(watch);
    delete watch;
}

} // namespace korvane
