#pragma once

#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioFormat.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace korvane {

// The three session flags the capture path reads. The capture thread and the audio queue read
// them while the session on the main thread writes them, so each is a single atomic Boolean.
struct RealtimeAudioFlags {
    std::atomic<bool> active{false};
    std::atomic<bool> recording{false};
    std::atomic<bool> speaking{false};

    // Microphone audio may go out: a live session that records and is not playing an answer.
    bool allowsSending() const { return active && recording && !speaking; }
};

// The realtime session's audio queue: one thread of its own on which captured blocks are
// converted into the session's wire format (24 kHz 16-bit mono) and wrapped into
// "input_audio_buffer.append" events, one block after another in capture order. Finished events
// go to the main thread by queued calls, so the capture thread never waits and the main thread
// never converts.
class RealtimeAudioQueue {
public:
    // `deliver` runs on the thread of `receiver` (the session), once per converted block that
    // yields audio, with the stream the block belongs to. `receiver` owns the queue; calls still
    // on their way when it is destroyed are dropped with it.
    using Deliver = std::function<void(quint64 stream, QByteArray eventText)>;

    RealtimeAudioQueue(const QString &label, std::shared_ptr<const RealtimeAudioFlags> flags, QObject *receiver,
                       Deliver deliver);
    ~RealtimeAudioQueue();

    RealtimeAudioQueue(const RealtimeAudioQueue &) = delete;
    RealtimeAudioQueue &operator=(const RealtimeAudioQueue &) = delete;

    // From the main thread, before the capture of `stream` may pass blocks on: later blocks of
    // that stream go through `converter`; blocks of any other stream are dropped.
    void beginStream(quint64 stream, std::shared_ptr<AudioConverter> converter);
    // From any thread (the capture thread): queues one captured block. Never blocks.
    void enqueue(quint64 stream, AudioBlock block);
    // Waits until every block queued so far has been converted and handed on. A block takes
    // microseconds, so the wait is short.
    void drain();

    QString label() const;

private:
    QThread m_thread;
    std::unique_ptr<QObject> m_worker; // lives on m_thread
    std::shared_ptr<const RealtimeAudioFlags> m_flags;
    QObject *m_receiver; // outlives the queue: its owner destroys the queue first
    Deliver m_deliver;
    // Touched on m_thread only.
    quint64 m_stream = 0;
    std::shared_ptr<AudioConverter> m_converter;
};

} // namespace korvane
