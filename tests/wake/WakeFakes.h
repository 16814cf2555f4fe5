#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/speech/SpeechRecognizer.h"

#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <chrono>
#include <stdexcept>

namespace korvane::test {

class FakeSpeechAuthorizer final : public SpeechAuthorizer {
public:
    SpeechAuthorizationStatus status = SpeechAuthorizationStatus::Authorized;
    void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> handler) override { handler(status); }
};

// A recogniser whose results the test scripts: each task keeps its request and handler, and the
// test delivers transcripts and errors through them as the platform would, from its own thread.
class ScriptedSpeechRecognizer final : public SpeechRecognizer {
public:
    struct Task {
        std::shared_ptr<SpeechAudioBufferRecognitionRequest> request;
        ResultHandler handler;
        bool cancelled = false;

        void partial(const QString &text) { handler(SpeechRecognitionResult{text, false}, std::nullopt); }
        void final(const QString &text) { handler(SpeechRecognitionResult{text, true}, std::nullopt); }
        void fail() { handler(std::nullopt, QStringLiteral("Recognition ended.")); }
    };

    bool supportsOnDeviceRecognition() const override { return true; }

    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           ResultHandler handler) override
    {
        auto task = std::make_shared<Task>(Task{std::move(request), std::move(handler)});
        std::lock_guard lock(m_mutex);
        m_tasks.append(task);
        return std::make_unique<Handle>(task, m_mutex);
    }

    int taskCount() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_tasks.size());
    }
    // The task's handler stays callable after cancel(), as a late platform answer would be.
    std::shared_ptr<Task> task(int index) const
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.value(index);
    }
    bool isCancelled(int index) const
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.value(index)->cancelled;
    }

private:
    struct Handle final : SpeechRecognitionTask {
        Handle(std::shared_ptr<Task> task, std::mutex &mutex)
            : task(std::move(task))
            , mutex(mutex)
        {
        }
        void cancel() override
        {
            std::lock_guard lock(mutex);
            task->cancelled = true;
        }
        std::shared_ptr<Task> task;
        std::mutex &mutex;
    };

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<Task>> m_tasks;
};

// A microphone that hands blocks to whoever started it, until it is stopped; the test feeds it by
// hand with push() and can tell it to refuse to start, for want of a device or of a sound server.
class CallbackCapture : public AudioCapture {
public:
    AudioFormat format() const override { return {16000, 1, AudioFormat::SampleType::Int16}; }
    void start(int framesPerBlock, std::function<void(const AudioBlock &)> onBlock) override
    {
        std::lock_guard lock(m_mutex);
        ++m_tries;
        if (noServer)
            throw NoSoundServerError("No sound server is running.");
        if (failStart)
            throw std::runtime_error("No microphone is connected.");
        m_framesPerBlock = framesPerBlock;
        m_onBlock = std::move(onBlock);
        ++m_starts;
    }
    void stop() override
    {
        std::lock_guard lock(m_mutex);
        m_onBlock = nullptr;
    }
    bool isRunning() const override
    {
        std::lock_guard lock(m_mutex);
        return bool(m_onBlock);
    }
    int starts() const
    {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }
    // Calls to start(), refused ones included.
    int tries() const
    {
        std::lock_guard lock(m_mutex);
        return m_tries;
    }
    // Ends the running capture as a sound server that goes away would.
    void interrupt(const QString &reason)
    {
        std::lock_guard lock(m_mutex);
        m_onBlock = nullptr;
        if (onInterrupted)
            onInterrupted(reason);
    }
    // Hands one block on, when running; true when it did.
    bool push(const AudioBlock &block)
    {
        std::lock_guard lock(m_mutex);
        if (!m_onBlock)
            return false;
        m_onBlock(block);
        return true;
    }

    std::atomic<bool> failStart{false};
    std::atomic<bool> noServer{false};

protected:
    int framesPerBlock() const
    {
        std::lock_guard lock(m_mutex);
        return m_framesPerBlock;
    }

private:
    mutable std::mutex m_mutex;
    std::function<void(const AudioBlock &)> m_onBlock;
    int m_framesPerBlock = 1024;
    int m_starts = 0;
    int m_tries = 0;
};

// A microphone that plays a 16 kHz recording, block by block, from a thread of its own and
// faster than real time. It stands still while stopped, so nothing is missed while the listener
// restarts.
class StreamingCapture final : public CallbackCapture {
public:
    StreamingCapture(QByteArray pcm, std::chrono::microseconds pause)
        : m_pcm(std::move(pcm))
        , m_pause(pause)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~StreamingCapture() override
    {
        m_quit = true;
        m_thread.join();
    }
    bool finished() const { return m_finished; }

private:
    void run()
    {
        qsizetype position = 0;
        while (!m_quit && position < m_pcm.size()) {
            const qsizetype bytes = qsizetype(framesPerBlock()) * format().bytesPerFrame();
            if (push(AudioBlock{format(), m_pcm.mid(position, bytes)}))
                position += bytes;
            std::this_thread::sleep_for(m_pause);
        }
        m_finished = true;
    }

    const QByteArray m_pcm;
    const std::chrono::microseconds m_pause;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace korvane::test
