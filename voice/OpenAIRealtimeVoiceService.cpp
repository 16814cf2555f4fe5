#include "voice/OpenAIRealtimeVoiceService.h"

#include "async/Resume.h"
#include "async/WebSocketInbox.h"
#include "control/MacComputerUseService.h"
#include "core/records/ApplicationBundle.h"
#include "core/records/DebugLog.h"
#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/PermissionStore.h"
#include "voice/RealtimeAudioQueue.h"
#include "voice/RealtimeProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QWebSocket>

#include <coroutine>

namespace korvane {

namespace {

const QString kClear = QStringLiteral("input_audio_buffer.clear");
const QString kStoppedText = QStringLiteral("The Realtime session was stopped.");

// Server texts that reach the log are cut to this length; the log is for people to read.
constexpr qsizetype kMaxLoggedTypeLength = 200;

QString describe(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const RealtimeVoiceError *>(&error))
        return own->description();
    if (const auto *closed = dynamic_cast<const WebSocketClosed *>(&error))
        return closed->description();
    return QString::fromUtf8(error.what());
}

std::optional<QString> stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Standard Base64 only (padding included, no white space); anything else decodes to nothing.
std::optional<QByteArray> strictBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return decoded.decoded;
}

} // namespace

// The start() that waits for the server's "session.created": the receive loop resolves it with
// success or with the failure that ended the connection, the opening bound with a time-out.
class OpenAIRealtimeVoiceService::Opening {
public:
    enum class Outcome { Created, Failed, TimedOut };

    void resolve(Outcome outcome, const QString &error = {})
    {
        if (m_outcome)
            return;
        m_outcome = outcome;
        m_error = error;
        if (m_waiter) {
            const ResumePoint point = *m_waiter;
            m_waiter.reset();
            point.resume();
        }
    }

    struct Awaiter {
        std::shared_ptr<Opening> opening;
        QObject *context;
        bool await_ready() const noexcept { return opening->m_outcome.has_value(); }
        template <typename Promise>
        void await_suspend(std::coroutine_handle<Promise> handle)
        {
            opening->m_waiter.emplace(handle, context);
        }
        std::pair<Outcome, QString> await_resume() const { return {*opening->m_outcome, opening->m_error}; }
    };

    Clock::TimerId timeout = 0;

private:
    std::optional<Outcome> m_outcome;
    QString m_error;
    std::optional<ResumePoint> m_waiter;
};

RealtimeVoiceError::RealtimeVoiceError(Code code, const QString &description)
    : std::runtime_error((description.isEmpty() ? standardDescription(code) : description).toStdString()),
      m_code(code), m_description(description.isEmpty() ? standardDescription(code) : description)
{
}

QString RealtimeVoiceError::standardDescription(Code code)
{
    switch (code) {
    case Code::InvalidURL:
        return QStringLiteral("The Realtime API URL is invalid.");
    case Code::NotConnected:
        return QStringLiteral("Realtime is not connected.");
    case Code::MicrophoneDenied:
        return QStringLiteral("Microphone access was denied. Enable it in System Settings to test Realtime voice.");
    case Code::AudioConversionUnavailable:
        return QStringLiteral("Could not prepare microphone audio conversion.");
    case Code::TimedOut:
        return QStringLiteral("The request timed out.");
    }
    return {};
}

OpenAIRealtimeVoiceService::OpenAIRealtimeVoiceService(RealtimeVoiceServiceOptions options, QObject *parent)
    : QObject(parent), m_capture(options.capture), m_player(options.player), m_permissions(options.permissions),
      m_computerUse(options.computerUse), m_clock(options.clock ? *options.clock : Clock::system()),
      m_apiKeyLookup(options.apiKeyLookup ? std::move(options.apiKeyLookup) : &OpenAIEndpoint::lookUpApiKey),
      m_baseUrl(options.baseUrl ? *options.baseUrl : OpenAIEndpoint::defaultBaseUrl()), m_model(options.model),
      m_flags(std::make_shared<RealtimeAudioFlags>())
{
    Q_ASSERT(m_computerUse);
    const QString label = ApplicationBundle::main().bundleIdentifier().value_or(QStringLiteral("app.korvane"))
        + QStringLiteral(".realtime-audio");
    m_audioQueue = std::make_unique<RealtimeAudioQueue>(
        label, m_flags, this, [this](quint64 stream, QByteArray eventText) { deliverAudio(stream, eventText); });
    // From the capture thread; a report still queued when the service goes away is dropped with it.
    if (m_capture)
        m_capture->onInterrupted = [this](const QString &reason) { post([this, reason]() { microphoneLost(reason); }); };
}

OpenAIRealtimeVoiceService::~OpenAIRealtimeVoiceService()
{
    // The capture thread and the audio queue end before anything they could reach goes away.
    m_flags->active = false;
    if (m_isMicrophoneActive && m_capture)
        m_capture->stop();
    if (m_capture)
        m_capture->onInterrupted = nullptr;
    m_audioQueue.reset();
    for (Clock::TimerId id : {m_idleTimer, m_pingTimer, m_pongDeadline})
        m_clock.cancel(id);
    for (Clock::TimerId id : m_oneShotTimers)
        m_clock.cancel(id);
    // A start() still waiting and the receive loop are woken; they find the service gone and
    // end without touching it.
    if (m_opening) {
        m_clock.cancel(m_opening->timeout);
        m_opening->resolve(Opening::Outcome::Failed, kStoppedText);
    }
    if (m_inbox)
        m_inbox->close(kStoppedText);
    if (m_socket)
        m_socket->abort();
}

bool OpenAIRealtimeVoiceService::isActive() const
{
    return m_flags->active;
}

bool OpenAIRealtimeVoiceService::isRecording() const
{
    return m_flags->recording;
}

bool OpenAIRealtimeVoiceService::isSpeaking() const
{
    return m_flags->speaking;
}

QString OpenAIRealtimeVoiceService::audioQueueLabel() const
{
    return m_audioQueue->label();
}

std::optional<QUrl> OpenAIRealtimeVoiceService::realtimeUrl() const
{
    if (!OpenAIEndpoint::isAllowedBaseUrl(m_baseUrl))
        return std::nullopt;
    QUrl url = OpenAIEndpoint::withPath(m_baseUrl, QStringLiteral("/realtime"));
    url.setScheme(m_baseUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("model"), m_model);
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

// ---- Opening and closing ----------------------------------------------------------------------

Task<void> OpenAIRealtimeVoiceService::start(bool isVoice)
{
    if (isActive()) {
        co_await stop();
        co_return;
    }
    // The microphone button pressed twice while connecting must not open a second socket or
    // leave the first start waiting: the first attempt goes on alone.
    if (m_isStarting)
        co_return;

    const QPointer<OpenAIRealtimeVoiceService> self(this);
    const quint64 session = ++m_session;
    m_sessionEnded = false;
    m_isStarting = true;
    updateState(RealtimeVoiceState::Connecting);

    const OpenAIEndpoint::ApiKey key = m_apiKeyLookup();
    if (!key.value) {
        m_isStarting = false;
        m_sessionEnded = true;
        fail(QStringLiteral("OpenAI is not configured. Add %1 to .env.local.").arg(key.variableName));
        co_return;
    }
    m_isVoiceSession = isVoice;

    std::optional<QString> failure;
    try {
        if (isVoice) {
            Task<void> access = requestMicrophoneAccess(session);
            co_await access;
            if (!self || !isCurrent(session))
                co_return;
            configurePlayback();
        }

        auto opening = std::make_shared<Opening>();
        m_opening = opening;
        try {
            connectSocket(*key.value);
        } catch (...) {
            m_opening.reset();
            throw;
        }
        const std::weak_ptr<Opening> weakOpening = opening;
        opening->timeout = m_clock.schedule(kOpeningTimeout, [weakOpening]() {
            if (const auto pending = weakOpening.lock())
                pending->resolve(Opening::Outcome::TimedOut);
        });
        Task<void> loop = listenForEvents(session, m_inbox);
        (void)loop;

        Opening::Awaiter opened{opening, this};
        const std::pair<Opening::Outcome, QString> resolved = co_await opened;
        if (!self)
            co_return;
        const Opening::Outcome outcome = resolved.first;
        m_clock.cancel(opening->timeout);
        if (m_opening == opening)
            m_opening.reset();
        // Stopped while connecting: the user's own stop ends the attempt without a failure.
        if (!isCurrent(session))
            co_return;
        if (outcome == Opening::Outcome::TimedOut)
            throw RealtimeVoiceError(RealtimeVoiceError::Code::TimedOut);
        if (outcome == Opening::Outcome::Failed)
            throw WebSocketClosed(resolved.second);

        sendSessionUpdate(isVoice);
        m_flags->active = true;
        m_isStarting = false;
        if (isVoice)
            beginRecordingAfterConnect();
        scheduleIdleDisconnect();
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (!self || !isCurrent(session))
        co_return;
    m_isStarting = false;
    if (failure) {
        fail(*failure);
        stopNow();
    }
}

Task<void> OpenAIRealtimeVoiceService::stop()
{
    stopNow();
    co_return;
}

void OpenAIRealtimeVoiceService::stopNow()
{
    cancelIdleDisconnect();
    m_flags->active = false;
    m_flags->recording = false;
    // A session stopped while an answer plays must not leave the next one deaf.
    m_flags->speaking = false;
    m_sessionEnded = true;
    m_isStarting = false;
    if (m_isMicrophoneActive)
        stopAudio();
    else if (m_isPlaybackConfigured && m_isVoiceSession)
        m_player->stop(); // a session whose microphone never started may still hold answer audio
    // Nothing captured for this session may still be on its way to the socket.
    m_audioQueue->drain();
    m_clock.cancel(m_pingTimer);
    m_clock.cancel(m_pongDeadline);
    m_pingTimer = m_pongDeadline = 0;
    if (m_opening) {
        m_clock.cancel(m_opening->timeout);
        const auto opening = std::move(m_opening);
        opening->resolve(Opening::Outcome::Failed, kStoppedText);
    }
    closeSocket();
    m_transcriptBuffer.clear();
    updateState(RealtimeVoiceState::Idle);
}

Task<void> OpenAIRealtimeVoiceService::setVoiceMode(bool enabled)
{
    const QPointer<OpenAIRealtimeVoiceService> self(this);
    const quint64 session = m_session;
    m_isVoiceSession = enabled;
    std::optional<QString> failure;
    try {
        if (enabled) {
            Task<void> access = requestMicrophoneAccess(session);
            co_await access;
            if (!self)
                co_return;
            configurePlayback();
            startMicrophone();
            m_flags->recording = true;
            sendSessionUpdate(true);
            updateState(RealtimeVoiceState::Recording);
        } else {
            m_flags->recording = false;
            if (m_isMicrophoneActive)
                stopAudio();
            sendSessionUpdate(false);
            updateState(RealtimeVoiceState::Idle);
        }
    } catch (const std::exception &error) {
        failure = describe(error);
    }
    if (failure && self)
        fail(*failure);
}

void OpenAIRealtimeVoiceService::finishLocalFeedbackAndScheduleIdleDisconnect()
{
    if (!isActive())
        return;
    m_flags->speaking = false;
    m_didExecuteComputerUseForCurrentResponse = false;
    m_suppressComputerUseUntil = m_clock.nowMs() + kSpeechSuppression.count();
    updateState(RealtimeVoiceState::Recording);
    sendIgnoringErrors(RealtimeProtocol::typeOnly(kClear));
    scheduleIdleDisconnect();
}

void OpenAIRealtimeVoiceService::connectSocket(const QString &apiKey)
{
    const std::optional<QUrl> url = realtimeUrl();
    if (!url) {
        const QString why = m_baseUrl.isValid() && !m_baseUrl.host().isEmpty()
            ? OpenAIEndpoint::refusalText(m_baseUrl)
            : RealtimeVoiceError::standardDescription(RealtimeVoiceError::Code::InvalidURL);
        throw RealtimeVoiceError(RealtimeVoiceError::Code::InvalidURL, why);
    }
    QNetworkRequest request(*url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey.toUtf8());
    request.setRawHeader(QByteArrayLiteral("OpenAI-Safety-Identifier"), QByteArray(kSafetyIdentifier));

    closeSocket();
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxSocketMessageBytes));
    // Certificates are always verified; a server that cannot prove it is OpenAI (or the
    // configured host) never sees the key.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(tls);
    connect(socket, &QWebSocket::pong, this, [this](quint64, const QByteArray &) {
        m_clock.cancel(m_pongDeadline);
        m_pongDeadline = 0;
    });
    m_socket = socket;
    m_inbox = std::make_shared<WebSocketInbox>(socket);
    {
        std::lock_guard lock(m_apiKeyMutex);
        m_apiKey = apiKey;
    }
    socket->open(request);
    armPing();
}

void OpenAIRealtimeVoiceService::closeSocket()
{
    if (m_inbox) {
        m_inbox->close(kStoppedText);
        m_inbox.reset();
    }
    QWebSocket *socket = m_socket.data();
    m_socket.clear();
    if (!socket)
        return;
    disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // The close handshake finishes on its own; a peer that never answers it is cut off.
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    const QPointer<QWebSocket> closing(socket);
    keepOneShot(m_clock.schedule(kCloseGrace, [closing]() {
        if (closing) {
            closing->abort();
            closing->deleteLater();
        }
    }));
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

void OpenAIRealtimeVoiceService::armPing()
{
    m_clock.cancel(m_pingTimer);
    const QPointer<OpenAIRealtimeVoiceService> self(this);
    m_pingTimer = m_clock.schedule(kPingInterval, [self]() {
        if (self)
            self->pingNow();
    });
}

void OpenAIRealtimeVoiceService::pingNow()
{
    armPing();
    // Nothing may be sent before the server has answered the upgrade; until then there is no
    // connection to keep alive.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->ping();
    if (m_pongDeadline)
        return; // the earlier ping's deadline still runs
    const QPointer<OpenAIRealtimeVoiceService> self(this);
    m_pongDeadline = m_clock.schedule(kPongTimeout, [self]() {
        if (!self)
            return;
        self->m_pongDeadline = 0;
        self->writeLog(QStringLiteral("WebSocket ping failed: No pong arrived within %1 seconds.")
                           .arg(kPongTimeout.count() / 1000));
    });
}

void OpenAIRealtimeVoiceService::sendSessionUpdate(bool isVoice)
{
    sendJSON(RealtimeProtocol::sessionUpdate(isVoice));
}

void OpenAIRealtimeVoiceService::beginRecordingAfterConnect()
{
    m_transcriptBuffer.clear();
    m_didExecuteComputerUseForCurrentResponse = false;
    // Whatever an earlier session left queued is not played into this one.
    m_player->stop();
    m_player->start(kRealtimeAudioFormat);
    sendJSON(RealtimeProtocol::typeOnly(kClear));
    startMicrophone();
    m_flags->recording = true;
    updateState(RealtimeVoiceState::Recording);
}

void OpenAIRealtimeVoiceService::scheduleIdleDisconnect()
{
    cancelIdleDisconnect();
    const QPointer<OpenAIRealtimeVoiceService> self(this);
    m_idleTimer = m_clock.schedule(kIdleDisconnect, [self]() {
        if (!self)
            return;
        self->m_idleTimer = 0;
        self->stopNow();
    });
}

void OpenAIRealtimeVoiceService::keepOneShot(Clock::TimerId id)
{
    // Ids of timers that have fired are harmless to cancel; the list is trimmed now and then.
    if (m_oneShotTimers.size() > 64)
        m_oneShotTimers.remove(0, 32);
    m_oneShotTimers.append(id);
}

void OpenAIRealtimeVoiceService::cancelIdleDisconnect()
{
    m_clock.cancel(m_idleTimer);
    m_idleTimer = 0;
}

// ---- Sending, state, failures and the log -----------------------------------------------------

void OpenAIRealtimeVoiceService::sendJSON(const QJsonObject &event)
{
    sendText(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

void OpenAIRealtimeVoiceService::sendText(const QByteArray &text)
{
    // Every event, audio included, leaves through here on the main thread and goes into the
    // socket's one outgoing buffer in call order: the server sees them in the order sent.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throw RealtimeVoiceError(RealtimeVoiceError::Code::NotConnected);
    if (m_socket->sendTextMessage(QString::fromUtf8(text)) < text.size())
        throw RealtimeVoiceError(RealtimeVoiceError::Code::NotConnected);
}

void OpenAIRealtimeVoiceService::sendIgnoringErrors(const QJsonObject &event)
{
    try {
        sendJSON(event);
    } catch (const std::exception &) {
    }
}

void OpenAIRealtimeVoiceService::post(std::function<void()> block)
{
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

void OpenAIRealtimeVoiceService::updateState(RealtimeVoiceState state)
{
    post([this, state]() {
        if (onStateChange)
            onStateChange(state);
    });
}

void OpenAIRealtimeVoiceService::fail(const QString &message)
{
    const QString text = redacted(message);
    post([this, text]() {
        if (onError)
            onError(text);
        if (onStateChange)
            onStateChange(RealtimeVoiceState::Failed);
    });
}

QString OpenAIRealtimeVoiceService::redacted(QString text) const
{
    std::lock_guard lock(m_apiKeyMutex);
    if (!m_apiKey.isEmpty())
        text.replace(m_apiKey, QStringLiteral("[API key]"));
    return text;
}

void OpenAIRealtimeVoiceService::writeLog(const QString &line)
{
    DebugLog::append(redacted(line));
}

// ---- Audio ------------------------------------------------------------------------------------

Task<void> OpenAIRealtimeVoiceService::requestMicrophoneAccess(quint64 session)
{
    const QPointer<OpenAIRealtimeVoiceService> self(this);
    Task<bool> asked = m_permissions->requestMicrophoneAccess();
    const bool granted = co_await asked;
    if (!self || !isCurrent(session))
        co_return; // the caller sees the ended session and stops quietly
    if (!granted)
        throw RealtimeVoiceError(RealtimeVoiceError::Code::MicrophoneDenied);
}

void OpenAIRealtimeVoiceService::configurePlayback()
{
    m_isPlaybackConfigured = true;
    m_player->start(kRealtimeAudioFormat);
}

void OpenAIRealtimeVoiceService::startMicrophone()
{
    // The converter comes first, for the format the microphone will deliver: when it cannot be
    // made, the microphone is never opened.
    const AudioFormat input = m_capture->inputFormat();
    std::unique_ptr<AudioConverter> converter = AudioConverter::create(input, kRealtimeAudioFormat.sampleRate);
    if (!converter)
        throw RealtimeVoiceError(RealtimeVoiceError::Code::AudioConversionUnavailable);
    const quint64 stream = ++m_audioStream;
    const std::shared_ptr<const RealtimeAudioFlags> flags = m_flags;
    RealtimeAudioQueue *queue = m_audioQueue.get();
    // On the capture thread: look at the flags, hand the block on, never wait.
    m_capture->start(kCaptureBlockFrames, [flags, queue, stream](const AudioBlock &block) {
        if (flags->allowsSending())
            queue->enqueue(stream, block);
    });
    m_isMicrophoneActive = true;
    // The default input changed between the two reads: convert what it delivers now, or give the
    // microphone up.
    if (m_capture->format() != input) {
        converter = AudioConverter::create(m_capture->format(), kRealtimeAudioFormat.sampleRate);
        if (!converter) {
            m_capture->stop();
            m_isMicrophoneActive = false;
            throw RealtimeVoiceError(RealtimeVoiceError::Code::AudioConversionUnavailable);
        }
    }
    // Queued before recording is switched on, so no block of this stream reaches the queue first.
    queue->beginStream(stream, std::shared_ptr<AudioConverter>(std::move(converter)));
}

void OpenAIRealtimeVoiceService::stopAudio()
{
    m_capture->stop();
    m_player->stop();
    m_isMicrophoneActive = false;
}

void OpenAIRealtimeVoiceService::microphoneLost(const QString &reason)
{
    // Stopped or started afresh since the report left the capture thread: nothing was lost.
    if (!m_isMicrophoneActive || m_capture->isRunning())
        return;
    // A session that cannot hear the user would only wait for the idle disconnect.
    fail(reason);
    stopNow();
}

void OpenAIRealtimeVoiceService::deliverAudio(quint64 stream, const QByteArray &eventText)
{
    // Checked again here: the session may have stopped, or a new stream begun, while the block
    // was on the audio queue.
    if (stream != m_audioStream || !m_flags->allowsSending())
        return;
    try {
        sendText(eventText);
    } catch (const std::exception &) {
        // A lost audio block is not worth a failure; the next one may pass.
    }
}

void OpenAIRealtimeVoiceService::play(const QByteArray &pcm)
{
    if (!m_isPlaybackConfigured)
        return;
    const qsizetype frames = pcm.size() / 2;
    if (frames == 0)
        return;
    if (!m_player->isRunning()) {
        try {
            m_player->start(kRealtimeAudioFormat);
        } catch (const std::exception &) {
            // The block is queued anyway; a player that comes back plays it.
        }
    }
    // The player holds a bounded amount of sound; a server that sends faster than it plays loses
    // the excess, noted once per response.
    if (!m_player->enqueue(pcm.left(frames * 2)) && !m_loggedDroppedAudio) {
        m_loggedDroppedAudio = true;
        writeLog(QStringLiteral("Dropped answer audio: the player already holds %1 seconds of sound.")
                     .arg(AudioPlayer::kDefaultMaxQueued.count() / 1000));
    }
}

// ---- The receive loop and the server's events -------------------------------------------------

Task<void> OpenAIRealtimeVoiceService::listenForEvents(quint64 session, std::shared_ptr<WebSocketInbox> inbox)
{
    const QPointer<OpenAIRealtimeVoiceService> self(this);
    for (;;) {
        std::optional<WebSocketMessage> message;
        std::optional<QString> closed;
        try {
            message = co_await inbox->next(this);
        } catch (const WebSocketClosed &error) {
            closed = error.description();
        }
        if (!self)
            co_return;
        if (closed) {
            receiveFailed(session, *closed);
            co_return;
        }
        // The next message is read only when this one has been handled, a whole tool call included.
        Task<void> handling = handle(std::move(*message));
        co_await handling;
        if (!self)
            co_return;
    }
}

void OpenAIRealtimeVoiceService::receiveFailed(quint64 session, const QString &description)
{
    if (!isCurrent(session))
        return; // stopped by the session itself: nothing to report
    if (m_opening) {
        const auto opening = std::move(m_opening);
        opening->resolve(Opening::Outcome::Failed, description);
        return; // start() reports it and stops
    }
    if (isActive()) {
        fail(description);
        // The connection is gone: release the microphone, the player and the socket, so nothing
        // keeps recording into a dead session.
        stopNow();
    }
}

Task<void> OpenAIRealtimeVoiceService::handle(WebSocketMessage message)
{
    if (message.size() > kMaxEventBytes) {
        writeLog(QStringLiteral("Skipped a Realtime WebSocket message of %1 bytes.").arg(message.size()));
        co_return;
    }
    const QByteArray bytes = message.kind == WebSocketMessage::Kind::Text ? message.text.toUtf8()
                                                                         // Invalid UTF-8 becomes replacement characters.
                                                                         : QString::fromUtf8(message.data).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        co_return;
    const QJsonObject event = document.object();
    const std::optional<QString> type = stringMember(event, QStringLiteral("type"));
    if (!type)
        co_return;
    writeLog(QStringLiteral("Received Realtime WebSocket event: ") + type->left(kMaxLoggedTypeLength));

    const QPointer<OpenAIRealtimeVoiceService> self(this);
    const QString &t = *type;
    if (t == QLatin1String("input_audio_buffer.speech_started")) {
        cancelIdleDisconnect();
        const bool suppressed = m_suppressComputerUseUntil && m_clock.nowMs() < *m_suppressComputerUseUntil;
        if (!suppressed)
            m_didExecuteComputerUseForCurrentResponse = false;
    } else if (t == QLatin1String("input_audio_buffer.speech_stopped")) {
    } else if (t == QLatin1String("response.output_audio.delta")) {
        if (!m_isVoiceSession)
            co_return;
        const std::optional<QString> delta = stringMember(event, QStringLiteral("delta"));
        const std::optional<QByteArray> pcm = delta ? strictBase64(*delta) : std::nullopt;
        if (!pcm)
            co_return;
        m_flags->speaking = true;
        play(*pcm);
        updateState(RealtimeVoiceState::Speaking);
    } else if (t == QLatin1String("response.output_audio.done")) {
    } else if (t == QLatin1String("response.created")) {
        m_didExecuteComputerUseForCurrentResponse = false;
        m_loggedDroppedAudio = false;
    } else if (t == QLatin1String("session.created")) {
        if (m_opening) {
            const auto opening = std::move(m_opening);
            opening->resolve(Opening::Outcome::Created);
        }
    } else if (t == QLatin1String("response.done")) {
        m_loggedDroppedAudio = false;
        if (m_isVoiceSession) {
            sendIgnoringErrors(RealtimeProtocol::typeOnly(kClear));
            const std::shared_ptr<RealtimeAudioFlags> flags = m_flags;
            keepOneShot(m_clock.schedule(kMicrophoneResumeDelay, [self, flags]() {
                if (self)
                    flags->speaking = false;
            }));
            updateState(RealtimeVoiceState::Recording);
        } else {
            updateState(RealtimeVoiceState::Idle);
        }
        if (!m_didExecuteComputerUseForCurrentResponse) {
            post([this]() {
                if (onResponseDone)
                    onResponseDone();
            });
        }
        scheduleIdleDisconnect();
    } else if (t == QLatin1String("response.output_audio_transcript.delta") || t == QLatin1String("response.text.delta")) {
        if (const auto delta = stringMember(event, QStringLiteral("delta"))) {
            // Only the piece travels on: a copy of the whole buffer per delta would cost the
            // square of the answer's length.
            const bool appended = !m_transcriptBuffer.isEmpty();
            m_transcriptBuffer += *delta;
            emitAssistantTranscript({*delta, appended});
        }
    } else if (t == QLatin1String("response.output_audio_transcript.done") || t == QLatin1String("response.text.done")) {
        const QString member = t == QLatin1String("response.text.done") ? QStringLiteral("text") : QStringLiteral("transcript");
        if (const auto whole = stringMember(event, member)) {
            m_transcriptBuffer = *whole;
            emitAssistantTranscript({*whole, false});
            writeLog(QStringLiteral("Assistant response transcript: \"%1\"").arg(DebugLog::cut(*whole)));
        }
    } else if (t == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        if (const auto transcript = stringMember(event, QStringLiteral("transcript"))) {
            writeLog(QStringLiteral("User input transcription: \"%1\"").arg(DebugLog::cut(*transcript)));
            if (RealtimeProtocol::containsWakePhrase(*transcript)) {
                post([this]() {
                    if (onWakePhraseDetected)
                        onWakePhraseDetected();
                });
            }
            if (RealtimeProtocol::isVoiceSessionStopCommand(*transcript)) {
                sendIgnoringErrors(RealtimeProtocol::typeOnly(kClear));
                stopNow();
                co_return;
            }
            scheduleIdleDisconnect();
        }
        m_transcriptBuffer.clear();
    } else if (t == QLatin1String("response.output_item.done")) {
    } else if (t == QLatin1String("response.function_call_arguments.done")) {
        Task<void> call = handleFunctionCall(event);
        co_await call;
    } else if (t == QLatin1String("error")) {
        const QJsonObject error = event.value(QStringLiteral("error")).toObject();
        const QString text = stringMember(error, QStringLiteral("message")).value_or(QStringLiteral("Realtime API error."));
        writeLog(QStringLiteral("Received Realtime API error: ") + DebugLog::cut(text));
        // The two answers to a "response.create" that raced the server's own response are harmless.
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("no active response found"))
            || lower.contains(QLatin1String("already has an active response")))
            co_return;
        fail(text);
        stopNow();
    }
}

void OpenAIRealtimeVoiceService::emitAssistantTranscript(RealtimeTranscriptUpdate update)
{
    post([this, update = std::move(update)]() {
        if (onAssistantTranscript)
            onAssistantTranscript(update);
    });
}

// ---- The computer_use tool --------------------------------------------------------------------

Task<void> OpenAIRealtimeVoiceService::handleFunctionCall(QJsonObject event)
{
    cancelIdleDisconnect();
    const std::optional<QString> name = stringMember(event, QStringLiteral("name"));
    const std::optional<QString> callId = stringMember(event, QStringLiteral("call_id"));
    if (name != QStringLiteral("computer_use") || !callId)
        co_return;
    const QString argumentsText = stringMember(event, QStringLiteral("arguments")).value_or(QStringLiteral("{}"));

    const QJsonDocument parsed = QJsonDocument::fromJson(argumentsText.toUtf8());
    const QJsonObject arguments = parsed.object();
    const std::optional<QString> action = stringMember(arguments, QStringLiteral("action"));
    if (!parsed.isObject() || !action) {
        const QString message = QStringLiteral("Failed to parse tool call arguments: ") + DebugLog::cut(argumentsText);
        writeLog(message);
        fail(message);
        co_return;
    }
    writeLog(QStringLiteral("Tool call 'computer_use': action = %1, args = %2").arg(DebugLog::cut(*action), DebugLog::cut(argumentsText)));

    const auto text = [&](const char *key) { return stringMember(arguments, QLatin1String(key)); };
    ComputerUseAction call;
    call.type = *action;
    call.appName = text("app_name");
    call.targetName = text("target_name");
    call.text = text("text");
    call.key = text("key");
    call.slider = text("slider");
    call.presetName = text("preset_name");
    call.folderPath = text("folder_path");
    if (const QJsonValue value = arguments.value(QStringLiteral("value")); value.isDouble())
        call.value = value.toDouble();
    if (const QJsonValue relative = arguments.value(QStringLiteral("relative")); relative.isBool())
        call.relative = relative.toBool();
    const std::optional<QString> scriptCode = text("script_code");

    const QPointer<OpenAIRealtimeVoiceService> self(this);
    const quint64 session = m_session;
    if (importedPhotoTargetPathsProvider) {
        RealtimeImportedPhotoTargetRequest request{*action,          call.text,       call.targetName, text("prompt"),
                                                   call.presetName, m_transcriptBuffer};
        Task<std::optional<QStringList>> asked = importedPhotoTargetPathsProvider(std::move(request));
        std::optional<QStringList> paths = co_await asked;
        if (!self)
            co_return;
        call.targetPaths = std::move(paths);
    }

    m_didExecuteComputerUseForCurrentResponse = true;
    if (onComputerUseStart)
        onComputerUseStart(*action, scriptCode);

    Task<ComputerUseResult> running = m_computerUse->executeAction(std::move(call));
    const ComputerUseResult result = co_await running;
    if (!self)
        co_return;
    // One arg() call: a summary that holds "%1" or the like is written as it is.
    writeLog(QStringLiteral("Tool execution result: summary = \"%1\", artifact body length = %2")
                 .arg(DebugLog::cut(result.summary), QString::number(result.artifact ? result.artifact->body.size() : 0)));
    post([this, result]() {
        if (onComputerUseResult)
            onComputerUseResult(result);
    });

    // A session that ended while the action ran (the user's stop, a stop phrase, a server error)
    // gets no output, and no new session gets this call's output: the call ends quietly.
    if (!isCurrent(session))
        co_return;
    try {
        sendJSON(RealtimeProtocol::functionCallOutput(*callId, result.summary));
    } catch (const std::exception &error) {
        fail(describe(error));
        co_return;
    }
    sendIgnoringErrors(RealtimeProtocol::typeOnly(kClear));
    try {
        sendJSON(RealtimeProtocol::typeOnly(QStringLiteral("response.create")));
    } catch (const std::exception &error) {
        fail(describe(error));
    }
}

} // namespace korvane
