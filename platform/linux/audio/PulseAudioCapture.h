#pragma once

#include "platform/audio/AudioCapture.h"
#include "platform/linux/audio/PulseConnection.h"

#include <QByteArray>

#include <atomic>
#include <memory>

namespace korvane {

// The sound server's default source, recorded in its own rate and channel count (16-bit when the
// source is 16-bit, 32-bit float otherwise). Asking the server for mono instead would let it mix
// the channels its own way, which some servers do with a gain; the converter downmixes instead.
class PulseAudioCapture final : public AudioCapture {
public:
    PulseAudioCapture() = default;
    ~PulseAudioCapture() override;

    AudioFormat format() const override { return m_format; }
    AudioFormat inputFormat() override;
    void start(int framesPerBlock, std::function<void(const AudioBlock &)> onBlock) override;
    // Not from within onBlock: it waits for the event thread that runs it.
    void stop() override;
    bool isRunning() const override { return m_running; }

private:
    // Makes the connection to the sound server when there is none; NoSoundServerError without one.
    void connect();
    // Lock held: the default source's format as it is recorded; throws when there is none.
    pa_sample_spec recordingSpec() const;
    static void onReadable(pa_stream *stream, size_t, void *self);
    static void onStateChanged(pa_stream *stream, void *self);
    void readAvailable(pa_stream *stream);

    std::unique_ptr<pulse::Connection> m_connection;
    pa_stream *m_stream = nullptr;
    AudioFormat m_format;
    qsizetype m_blockBytes = 0;
    QByteArray m_pending;
    std::function<void(const AudioBlock &)> m_onBlock;
    std::atomic<bool> m_running = false;
};

} // namespace korvane
