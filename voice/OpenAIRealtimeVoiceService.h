#pragma once

#include "async/Clock.h"
#include "async/Task.h"
#include "core/records/OpenAIEndpoint.h"
#include "platform/audio/AudioFormat.h"
#include "voice/RealtimeVoice.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

class QWebSocket;

namespace korvane {

class AudioCapture;
class AudioPlayer;
class MacComputerUseService;
class PermissionStore;
class RealtimeAudioQueue;
class WebSocketInbox;
struct RealtimeAudioFlags;
struct WebSocketMessage;

// The session's own failures; description() is the sentence the user reads.
class RealtimeVoiceError : public std::runtime_error {
public:
    enum class Code { InvalidURL, NotConnected, MicrophoneDenied, AudioConversionUnavailable, TimedOut };

    explicit RealtimeVoiceError(Code code, const QString &description = {});
    Code code() const { return m_code; }
    QString description() const { return m_description; }
    static QString standardDescription(Code code);

private:
    Code m_code;
    QString m_description;
};

// What the voice session works with. Capture, player and permission store are needed for voice
// sessions; a text-only session never touches them.
struct RealtimeVoiceServiceOptions {
    AudioCapture *capture = nullptr;
    AudioPlayer *player = nullptr;
    PermissionStore *permissions = nullptr;
    MacComputerUseService *computerUse = nullptr; // runs the voice model's tool calls; required
    Clock *clock = nullptr;                        // null: the system clock
    // Empty: OpenAIEndpoint::lookUpApiKey(), asked anew at every start.
    std::function<OpenAIEndpoint::ApiKey()> apiKeyLookup{};
    // Nothing: OpenAIEndpoint::defaultBaseUrl(), read when the service is built.
    std::optional<QUrl> baseUrl{};
    QString model = QStringLiteral("gpt-realtime-2.1");
};

// One spoken (or typed) conversation at a time with the OpenAI Realtime API over a WebSocket:
// it opens the socket, waits for "session.created", configures the session (instructions and the
// one tool, computer_use), streams the microphone in, plays the spoken answer, handles the
// server's events strictly one after another and carries out the voice model's tool calls
// through the computer-use service. It never reconnects by itself.
//
// Everything runs on the main thread as coroutines, except the audio queue: captured blocks are
// converted on a thread of their own and come back as finished events. No entry point waits for
// the receive loop. Every callback but onComputerUseStart (called on the tool call's own road) and
// importedPhotoTargetPathsProvider (awaited there) is delivered by a queued call on the main
// thread, in the order scheduled.
//
// The API key travels in the Authorization header only; it is struck out of every text the
// session logs or reports.
class OpenAIRealtimeVoiceService final : public QObject, public RealtimeVoice {
    Q_OBJECT

public:
    static constexpr const char *kSafetyIdentifier = "korva-local-dev-user";
    static constexpr Milliseconds kPingInterval{15'000};
    // Qt reports no failed ping, so a ping without its pong within this time counts as failed.
    static constexpr Milliseconds kPongTimeout{10'000};
    static constexpr Milliseconds kIdleDisconnect{60'000};
    // Bounds the opening of a session: the WebSocket upgrade and the server's "session.created".
    static constexpr Milliseconds kOpeningTimeout{60'000};
    static constexpr Milliseconds kMicrophoneResumeDelay{600};
    static constexpr Milliseconds kSpeechSuppression{350};
    // How long a closing socket may take for the close handshake before it is dropped.
    static constexpr Milliseconds kCloseGrace{5'000};
    static constexpr int kCaptureBlockFrames = 2048;
    // A server event is a few kilobytes; a larger message is logged and skipped. A message beyond
    // the socket's own bound ends the connection.
    static constexpr qsizetype kMaxEventBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxSocketMessageBytes = 64 * 1024 * 1024;

    explicit OpenAIRealtimeVoiceService(RealtimeVoiceServiceOptions options, QObject *parent = nullptr);
    ~OpenAIRealtimeVoiceService() override;

    bool isActive() const override;
    // Opens a session, or closes the one that is active (a toggle). A start while an earlier one
    // is still connecting is ignored: the first goes on.
    Task<void> start(bool isVoice) override;
    // Closes the session (close code 1001) and publishes idle; safe when nothing is open.
    Task<void> stop() override;
    // Switches a live session between voice and text; called with false by the application.
    Task<void> setVoiceMode(bool enabled) override;
    void finishLocalFeedbackAndScheduleIdleDisconnect() override;
    void writeLog(const QString &line) override;

    // Where the session connects: wss (ws only to loopback) <base>/realtime?model=<model>, or
    // nothing when the base URL is refused.
    std::optional<QUrl> realtimeUrl() const;
    QString model() const { return m_model; }
    // The label of the audio queue's thread: the bundle identifier and ".realtime-audio".
    QString audioQueueLabel() const;

    bool isRecording() const;
    bool isSpeaking() const;
    bool isVoiceSession() const { return m_isVoiceSession; }
    bool isMicrophoneActive() const { return m_isMicrophoneActive; }
    QString transcriptBuffer() const { return m_transcriptBuffer; }

private:
    class Opening;

    // One session from start() to stop(); everything a late step of an ended session would do
    // is checked against it.
    bool isCurrent(quint64 session) const { return session == m_session && !m_sessionEnded; }

    void connectSocket(const QString &apiKey);
    void sendSessionUpdate(bool isVoice);
    void beginRecordingAfterConnect();
    void scheduleIdleDisconnect();
    void cancelIdleDisconnect();
    void keepOneShot(Clock::TimerId id);
    void sendJSON(const QJsonObject &event);
    void sendText(const QByteArray &text);
    // Sends and forgets: for the events whose failure the session ignores.
    void sendIgnoringErrors(const QJsonObject &event);
    void updateState(RealtimeVoiceState state);
    void fail(const QString &message);
    void post(std::function<void()> block);
    QString redacted(QString text) const;

    Task<void> requestMicrophoneAccess(quint64 session);
    void configurePlayback();
    void startMicrophone();
    void stopAudio();
    // The sound server dropped the microphone (or went away): the session fails and closes.
    void microphoneLost(const QString &reason);
    void play(const QByteArray &pcm);
    void deliverAudio(quint64 stream, const QByteArray &eventText);

    void armPing();
    void pingNow();
    void closeSocket();
    void stopNow();

    Task<void> listenForEvents(quint64 session, std::shared_ptr<WebSocketInbox> inbox);
    void receiveFailed(quint64 session, const QString &description);
    Task<void> handle(WebSocketMessage message);
    Task<void> handleFunctionCall(QJsonObject event);
    void emitAssistantTranscript(RealtimeTranscriptUpdate update);

    AudioCapture *m_capture;
    AudioPlayer *m_player;
    PermissionStore *m_permissions;
    MacComputerUseService *m_computerUse;
    Clock &m_clock;
    std::function<OpenAIEndpoint::ApiKey()> m_apiKeyLookup;
    QUrl m_baseUrl;
    QString m_model;

    QPointer<QWebSocket> m_socket;
    std::shared_ptr<WebSocketInbox> m_inbox;
    std::shared_ptr<Opening> m_opening; // the start() that waits for "session.created"
    // The key of the latest session, to strike it out of texts. writeLog() may be called from any
    // thread, so it is read and written under its own lock.
    mutable std::mutex m_apiKeyMutex;
    QString m_apiKey;

    std::shared_ptr<RealtimeAudioFlags> m_flags;
    std::unique_ptr<RealtimeAudioQueue> m_audioQueue;
    bool m_isPlaybackConfigured = false; // played answers wait for the first configurePlayback()
    bool m_loggedDroppedAudio = false;   // in the current response
    quint64 m_audioStream = 0;

    quint64 m_session = 0;
    bool m_sessionEnded = true;
    bool m_isStarting = false;
    bool m_isVoiceSession = true;
    bool m_isMicrophoneActive = false;
    bool m_didExecuteComputerUseForCurrentResponse = false;
    std::optional<qint64> m_suppressComputerUseUntil; // on m_clock
    QString m_transcriptBuffer;

    Clock::TimerId m_idleTimer = 0;
    Clock::TimerId m_pingTimer = 0;
    Clock::TimerId m_pongDeadline = 0;
    // Timers that run out by themselves (closing sockets, the microphone's return after an
    // answer); cancelled only when the service goes away.
    QList<Clock::TimerId> m_oneShotTimers;
};

} // namespace korvane
