#pragma once

#include "platform/audio/AudioPlayer.h"
#include "platform/linux/audio/PulseConnection.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <deque>
#include <memory>

namespace korvane {

// The sound server's default sink, fed from a queue of blocks. The event thread moves queued
// bytes into the server whenever it has room. The server is asked for about 60 ms of latency in
// all (its buffer and the device's), so a block reaches the speakers soon after it is queued and
// stop() has little to silence, while a busy machine still has time to refill the buffer before
// it runs dry. When the queue has run empty, a drain request tells when the last byte has sounded.
class PulseAudioPlayer final : public AudioPlayer {
public:
    // `maxQueued`: how much sound the queue holds at most, waiting for the server.
    explicit PulseAudioPlayer(std::chrono::milliseconds maxQueued = kDefaultMaxQueued);
    ~PulseAudioPlayer() override;

    void start(const AudioFormat &format) override;
    bool isRunning() const override;
    bool enqueue(const QByteArray &pcm) override;
    void stop() override;
    bool isPlaying() const override;

private:
    static void onWritable(pa_stream *, size_t, void *self);
    static void onStateChanged(pa_stream *stream, void *self);
    static void onDrainEnded(pa_stream *, int success, void *self);
    bool streamReady() const; // lock held
    void closeStream(); // lock held
    void pump();        // lock held
    void requestDrain(); // lock held
    void finishPlaying(); // lock held
    void clearQueue();    // lock held

    std::unique_ptr<pulse::Connection> m_connection;
    pa_stream *m_stream = nullptr;
    AudioFormat m_format;
    std::chrono::milliseconds m_maxQueued;

    // Guarded by the connection's lock.
    std::deque<QByteArray> m_queue;
    qsizetype m_frontOffset = 0;
    qsizetype m_queuedBytes = 0; // not yet handed to the server
    quint64 m_written = 0;    // bytes handed to the server
    quint64 m_drainFor = 0;   // m_written when the pending drain was asked for
    quint64 m_drainedUpTo = 0;
    pa_operation *m_drain = nullptr;
    bool m_playing = false;

    // Each stop() starts a new generation; drain reports of an earlier one are stale.
    std::atomic<quint64> m_generation = 0;
    // Lives on the thread that made the player, where onDrained runs.
    QObject m_mainThread;
};

} // namespace korvane
