#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/PermissionStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace korvane::test {

// A microphone that plays a recording: the PCM bytes of a file (or given directly) in a fixed
// format, cut into blocks of the size start() asks for. The blocks come on a thread of the
// capture's own, as from a sound device: either one after another in real time (paced), or only
// when the test calls deliverBlocks(), which returns once they have been handed over.
class FileAudioCapture final : public AudioCapture {
public:
    FileAudioCapture(AudioFormat format, QByteArray pcm, bool paced = false);
    ~FileAudioCapture() override;

    AudioFormat format() const override { return m_format; }
    void start(int framesPerBlock, std::function<void(const AudioBlock &)> onBlock) override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // Hands the next `blocks` blocks to the running capture's callback on a capture thread and
    // waits for that. Returns how many there were (fewer at the end of the recording; none
    // when the capture is not running).
    int deliverBlocks(int blocks);
    // The block's bytes at `index` as start() cut them.
    QByteArray blockAt(int index) const;

    int startCount() const { return m_startCount; }
    int framesPerBlock() const { return m_framesPerBlock; }
    // The next start() throws this sentence.
    std::optional<QString> failNextStart;
    // The format the device reports from now on.
    void setFormat(AudioFormat format) { m_format = format; }
    // When the paced playback has reached the end of the recording.
    bool finished() const { return m_finished; }

private:
    void deliverRange(int first, int count);
    void stopThread();

    AudioFormat m_format;
    QByteArray m_pcm;
    bool m_paced;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_finished{false};
    int m_framesPerBlock = 0;
    int m_startCount = 0;
    int m_next = 0;
    std::mutex m_mutex; // guards m_onBlock against stop() while a block is delivered
    std::function<void(const AudioBlock &)> m_onBlock;
    std::thread m_thread;
};

// Speakers that only remember: every start() with its format, every block queued and every stop.
class RecordingAudioPlayer final : public AudioPlayer {
public:
    void start(const AudioFormat &format) override;
    bool isRunning() const override { return m_running; }
    bool enqueue(const QByteArray &pcm) override;
    void stop() override;
    bool isPlaying() const override { return m_running && !queued.isEmpty(); }

    QList<AudioFormat> starts;
    QList<QByteArray> queued; // blocks queued since the last stop
    QList<QByteArray> played; // every block ever queued, in order
    int stops = 0;
    std::optional<QString> failStart;

private:
    bool m_running = false;
    AudioFormat m_format;
};

// The capture permission with a scripted answer.
class ScriptedPermissionStore final : public PermissionStore {
public:
    bool granted = true;
    int asked = 0;
    Task<bool> requestMicrophoneAccess() override;
};

// 16-bit mono PCM of a sine tone, `frames` long, at `sampleRate`; with `channels` above one the
// same tone in every channel.
QByteArray sineTone(int frames, int sampleRate, int channels = 1, double frequency = 440.0);

} // namespace korvane::test
