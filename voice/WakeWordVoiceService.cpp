#include "voice/WakeWordVoiceService.h"

#include "core/records/ApplicationBundle.h"
#include "core/records/DebugLog.h"
#include "platform/audio/AudioDevices.h"
#include "platform/speech/SpeechRecognition.h"
#include "voice/WakeCommandVocabulary.h"

#include <QObject>
#include <QThread>

#include <mutex>
#include <stdexcept>

namespace korvane {

namespace {

constexpr int kTapFrames = 1024;
constexpr Milliseconds kRestartDelay{100};
// After the sound server took the microphone away, how often to look whether it is back. A try
// costs a refused connection while it is gone, so this can be frequent.
constexpr Milliseconds kRecoveryRetry{1000};
constexpr qint64 kRepeatSuppressionMs = 1000;
const char *const kPermissionMessage = "Speech recognition permission is required for wake phrase listening.";

bool keepsCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isSpace();
}

// normalized(), optionally keeping a sign right before a number (at the start or after white
// space) and a decimal point between two digits.
QString normalize(const QString &text, bool keepNumbers)
{
    const QString lower = text.toLower();
    QString kept;
    kept.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower[i];
        const bool nextIsDigit = i + 1 < lower.size() && lower[i + 1].isDigit();
        const bool sign = (c == QLatin1Char('-') || c == QLatin1Char('+')) && nextIsDigit
            && (i == 0 || lower[i - 1].isSpace());
        const bool point = c == QLatin1Char('.') && nextIsDigit && i > 0 && lower[i - 1].isDigit();
        if (keepsCharacter(c) || (keepNumbers && (sign || point)))
            kept.append(c);
    }
    return kept.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace

struct WakeWordVoiceService::Core : std::enable_shared_from_this<Core> {
    Core(WakeWordVoiceService &owner, SpeechAuthorizer &authorizer, std::unique_ptr<SpeechRecognizer> recognizer,
         std::unique_ptr<AudioCapture> capture, Clock &clock)
        : owner(owner)
        , authorizer(authorizer)
        , recognizer(std::move(recognizer))
        , capture(std::move(capture))
        , clock(clock)
    {
    }

    WakeWordVoiceService &owner;
    SpeechAuthorizer &authorizer;
    const std::unique_ptr<SpeechRecognizer> recognizer;
    const std::unique_ptr<AudioCapture> capture;
    Clock &clock;

    QThread thread;
    std::mutex postMutex; // guards the two context pointers against the listener's teardown
    QObject *queueContext = nullptr;
    QObject *mainContext = nullptr;

    // On the listener's thread only.
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> recognitionRequest;
    std::unique_ptr<SpeechRecognitionTask> recognitionTask;
    quint64 taskNumber = 0;
    bool isListening = false;
    std::optional<qint64> lastWakeAt;
    quint64 restartNumber = 0;
    std::optional<Clock::TimerId> restartTimer;
    // The microphone was lost and the user has been told; restarts keep trying quietly until it
    // is back, or until stop().
    bool recovering = false;

    void post(QObject *Core::*context, std::function<void()> block)
    {
        std::lock_guard lock(postMutex);
        if (QObject *target = this->*context)
            QMetaObject::invokeMethod(target, std::move(block), Qt::QueuedConnection);
    }

    void onQueue(std::function<void()> block) { post(&Core::queueContext, std::move(block)); }

    void emitError(const QString &message)
    {
        post(&Core::mainContext, [this, message] {
            if (owner.onError)
                owner.onError(message);
        });
    }

    void emitListeningState(bool listening)
    {
        post(&Core::mainContext, [this, listening] {
            if (owner.onListeningStateChange)
                owner.onListeningStateChange(listening);
        });
    }

    void startRecognitionOnQueue()
    {
        if (isListening)
            return;
        if (recognitionTask) {
            recognitionTask->cancel();
            recognitionTask.reset();
        }
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
        request->shouldReportPartialResults = true;
        request->taskHint = SpeechTaskHint::Dictation;
        request->contextualStrings = contextualStrings();
        if (recognizer && recognizer->supportsOnDeviceRecognition())
            request->requiresOnDeviceRecognition = true;
        recognitionRequest = request;

        // The capture thread only hands blocks to the request, and only while it still exists.
        capture->stop();
        std::weak_ptr<SpeechAudioBufferRecognitionRequest> weakRequest = request;
        capture->start(kTapFrames, [weakRequest](const AudioBlock &block) {
            if (auto target = weakRequest.lock())
                target->append(block);
        });

        isListening = true;
        emitListeningState(true);

        if (!recognizer)
            return;
        const quint64 number = ++taskNumber;
        std::weak_ptr<Core> weak = weak_from_this();
        recognitionTask = recognizer->recognitionTask(
            request, [weak, number](const std::optional<SpeechRecognitionResult> &result,
                                    const std::optional<QString> &error) {
                auto core = weak.lock();
                if (!core)
                    return;
                std::optional<QString> transcript;
                if (result)
                    transcript = result->formattedText;
                const bool finished = error || (result && result->isFinal);
                core->onQueue([core, number, transcript, finished] {
                    core->handleResultOnQueue(number, transcript, finished);
                });
            });
    }

    void handleResultOnQueue(quint64 number, const std::optional<QString> &transcript, bool finished)
    {
        // A task that has been cancelled or replaced may still have had a result on its way; it
        // must neither wake the listener nor restart the task that replaced it.
        if (number != taskNumber || !recognitionTask)
            return;
        if (transcript)
            handleTranscriptOnQueue(*transcript);
        if (finished && isListening) {
            if (stopIfRecognizerBrokenOnQueue())
                return;
            stopRecognitionOnQueue();
            scheduleRestartOnQueue();
        }
    }

    void scheduleRestartOnQueue(Milliseconds delay = kRestartDelay)
    {
        // A start() while a retry waits tries at once and schedules afresh; one retry is enough.
        if (restartTimer)
            clock.cancel(*restartTimer);
        const quint64 number = ++restartNumber;
        std::weak_ptr<Core> weak = weak_from_this();
        restartTimer = clock.schedule(delay, [weak, number] {
            if (auto core = weak.lock()) {
                core->onQueue([core, number] {
                    if (number != core->restartNumber)
                        return; // stopped since
                    core->restartTimer.reset();
                    core->tryStartRecognitionOnQueue();
                });
            }
        });
    }

    void cancelRestartOnQueue()
    {
        ++restartNumber;
        recovering = false;
        if (restartTimer) {
            clock.cancel(*restartTimer);
            restartTimer.reset();
        }
    }

    // A microphone that will not start is reported, and nothing is left half started. While
    // the microphone is being recovered, a failed start only means the sound server is not back
    // yet. A sound server that is not running at all is reported once and then looked for like a
    // lost one: it may be restarting, or start after the listener.
    void tryStartRecognitionOnQueue()
    {
        if (stopIfRecognizerBrokenOnQueue())
            return;
        try {
            startRecognitionOnQueue();
            recovering = false;
        } catch (const std::exception &error) {
            stopRecognitionOnQueue();
            if (recovering) {
                scheduleRestartOnQueue(kRecoveryRetry);
                return;
            }
            emitError(QString::fromUtf8(error.what()));
            if (dynamic_cast<const NoSoundServerError *>(&error)) {
                recovering = true;
                scheduleRestartOnQueue();
            }
        }
    }

    // A recogniser that cannot be built fails every task the same way: restarting would only
    // reopen the microphone again and again. It is reported and the listener stays stopped.
    bool stopIfRecognizerBrokenOnQueue()
    {
        const std::optional<QString> failure = recognizer ? recognizer->failure() : std::nullopt;
        if (!failure)
            return false;
        cancelRestartOnQueue();
        DebugLog::append(QStringLiteral("Wake phrase listening stopped: %1").arg(*failure));
        emitError(*failure);
        stopRecognitionOnQueue();
        return true;
    }

    // The sound server dropped the microphone, or went away with it.
    void handleCaptureLossOnQueue(const QString &reason)
    {
        if (!isListening || capture->isRunning())
            return; // stopped or started afresh since
        emitError(reason);
        stopRecognitionOnQueue();
        recovering = true;
        scheduleRestartOnQueue();
    }

    void handleTranscriptOnQueue(const QString &transcript)
    {
        bool matched = false;
        const std::optional<QString> command = commandAfterWakePhrase(transcript, &matched);
        if (!matched)
            return;
        const qint64 now = clock.nowMs();
        if (lastWakeAt && now - *lastWakeAt < kRepeatSuppressionMs)
            return;
        lastWakeAt = now;
        stopRecognitionOnQueue();
        post(&Core::mainContext, [this, command] {
            if (owner.onWake)
                owner.onWake(command);
        });
    }

    void stopRecognitionOnQueue()
    {
        const bool wasListening = isListening;
        isListening = false;
        capture->stop();
        if (recognitionRequest)
            recognitionRequest->endAudio();
        if (recognitionTask) {
            recognitionTask->cancel();
            recognitionTask.reset();
        }
        recognitionRequest.reset();
        if (wasListening)
            emitListeningState(false);
    }
};

WakeWordVoiceService::WakeWordVoiceService(SpeechAuthorizer &authorizer, std::unique_ptr<SpeechRecognizer> recognizer,
                                           std::unique_ptr<AudioCapture> capture, Clock &clock)
    : m_core(std::make_shared<Core>(*this, authorizer, std::move(recognizer), std::move(capture), clock))
{
    m_core->thread.setObjectName(ApplicationBundle::main().bundleIdentifier().value_or(QStringLiteral("korvane"))
                                 + QStringLiteral(".wake-word"));
    m_core->mainContext = new QObject;
    m_core->queueContext = new QObject;
    m_core->queueContext->moveToThread(&m_core->thread);
    m_core->thread.start();
    std::weak_ptr<Core> weak = m_core;
    m_core->capture->onInterrupted = [weak](const QString &reason) {
        if (auto core = weak.lock())
            core->onQueue([core, reason] { core->handleCaptureLossOnQueue(reason); });
    };
}

WakeWordVoiceService::~WakeWordVoiceService()
{
    // Stop everything on the listener's thread, then end the thread; whatever is still queued
    // for it or for the callbacks is dropped with the two contexts.
    Core *core = m_core.get();
    QMetaObject::invokeMethod(
        core->queueContext,
        [core] {
            core->cancelRestartOnQueue();
            core->isListening = false;
            core->capture->stop();
            if (core->recognitionTask)
                core->recognitionTask->cancel();
            core->recognitionTask.reset();
            core->recognitionRequest.reset();
        },
        Qt::BlockingQueuedConnection);
    core->thread.quit();
    core->thread.wait();
    QObject *queueContext;
    QObject *mainContext;
    {
        std::lock_guard lock(core->postMutex);
        queueContext = std::exchange(core->queueContext, nullptr);
        mainContext = std::exchange(core->mainContext, nullptr);
    }
    delete queueContext;
    delete mainContext;
}

std::unique_ptr<WakeWordVoiceService> WakeWordVoiceService::makeDefault()
{
    auto available = platform::makeSpeechRecognizer(WakeCommandVocabulary::make(wakePhrases()));
    if (!available.recognizer)
        DebugLog::append(QStringLiteral("Wake phrase listening has no speech recogniser: %1").arg(available.reason));
    return std::make_unique<WakeWordVoiceService>(platform::speechAuthorizer(), std::move(available.recognizer),
                                                  platform::makeAudioCapture(), Clock::system());
}

void WakeWordVoiceService::start()
{
    std::weak_ptr<Core> weak = m_core;
    m_core->authorizer.requestAuthorization([weak](SpeechAuthorizationStatus status) {
        auto core = weak.lock();
        if (!core)
            return;
        if (status != SpeechAuthorizationStatus::Authorized) {
            core->emitError(QString::fromLatin1(kPermissionMessage));
            return;
        }
        core->onQueue([core] { core->tryStartRecognitionOnQueue(); });
    });
}

void WakeWordVoiceService::stop()
{
    std::weak_ptr<Core> weak = m_core;
    m_core->onQueue([weak] {
        if (auto core = weak.lock()) {
            // A restart still waiting from the last final result would undo this stop.
            core->cancelRestartOnQueue();
            core->stopRecognitionOnQueue();
        }
    });
}

const QStringList &WakeWordVoiceService::wakePhrases()
{
    static const QStringList phrases{
        QStringLiteral("hey korva"), QStringLiteral("hey korwa"), QStringLiteral("hey korvie"),
        QStringLiteral("hey korvy"), QStringLiteral("hey orwa"),  QStringLiteral("hey orwie"),
        QStringLiteral("hey korv"),  QStringLiteral("hey gorva"), QStringLiteral("hey gorwa"),
        QStringLiteral("hey carver"),
    };
    return phrases;
}

const QStringList &WakeWordVoiceService::contextualStrings()
{
    static const QStringList strings{QStringLiteral("Hey Korva"), QStringLiteral("Korva"), QStringLiteral("Korvane")};
    return strings;
}

QString WakeWordVoiceService::normalized(const QString &text)
{
    return normalize(text, false);
}

std::optional<QString> WakeWordVoiceService::commandAfterWakePhrase(const QString &transcript, bool *matched)
{
    if (matched)
        *matched = false;
    const QString n = normalized(transcript);
    for (const QString &phrase : wakePhrases()) {
        if (!n.contains(phrase))
            continue;
        if (matched)
            *matched = true;
        // The kept signs and points sit next to digits, which no wake phrase holds, so the phrase
        // is found in this text too.
        const QString withNumbers = normalize(transcript, true);
        const QString command = withNumbers.mid(withNumbers.indexOf(phrase) + phrase.size()).trimmed();
        if (command.isEmpty())
            return std::nullopt;
        return command;
    }
    return std::nullopt;
}

} // namespace korvane
