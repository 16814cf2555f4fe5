#pragma once

#include "platform/audio/AudioFormat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace korvane {

enum class SpeechAuthorizationStatus { NotDetermined, Denied, Restricted, Authorized };

// The system's speech-recognition permission.
class SpeechAuthorizer {
public:
    virtual ~SpeechAuthorizer() = default;
    // Asks every time; the answer may arrive on any thread, possibly before this returns.
    virtual void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) = 0;
};

enum class SpeechTaskHint { Unspecified, Dictation, Search, Confirmation };

// Streamed audio for one recognition: the capture thread appends blocks, the recogniser takes
// them on a thread of its own. Safe to use from any thread. The queue is bounded: when the
// recogniser falls more than a minute behind, the oldest audio is dropped rather than letting
// memory grow.
class SpeechAudioBufferRecognitionRequest {
public:
    bool shouldReportPartialResults = true;
    SpeechTaskHint taskHint = SpeechTaskHint::Unspecified;
    QStringList contextualStrings;
    bool requiresOnDeviceRecognition = false;

    void append(const AudioBlock &block);
    // No more audio will come; the recogniser finishes with what it has.
    void endAudio();

    struct Taken {
        QList<AudioBlock> blocks;
        bool ended = false; // endAudio() was called and every block before it has been taken
    };
    // Waits up to `timeoutMs` for audio (or the end) and takes everything queued.
    Taken take(int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<AudioBlock> m_blocks;
    qint64 m_queuedFrames = 0;
    bool m_ended = false;
};

struct SpeechRecognitionResult {
    // The best transcription as a person would write it (numbers as digits).
    QString formattedText;
    bool isFinal = false;
};

// One running recognition. Destroying it cancels it.
class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    // Once this returns, the task's result handler is not called again.
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    // Called on a thread of the recogniser's choosing, with a result, an error message, or both.
    // An error or a final result ends the task. The handler must not block.
    using ResultHandler =
        std::function<void(const std::optional<SpeechRecognitionResult> &result, const std::optional<QString> &error)>;

    virtual ~SpeechRecognizer() = default;
    virtual bool supportsOnDeviceRecognition() const = 0;
    // Why this recogniser cannot recognise anything at all (its model files are missing or
    // damaged, a word it must listen for has no pronunciation), once a task has found out and
    // ended with that error; nothing while it may still work. Every later task would fail the
    // same way. Any thread.
    virtual std::optional<QString> failure() const { return std::nullopt; }
    virtual std::unique_ptr<SpeechRecognitionTask>
    recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) = 0;
};

} // namespace korvane
