#pragma once

#include "platform/audio/AudioFormat.h"

#include <QByteArray>

#include <chrono>
#include <functional>

namespace korvane {

// The speakers: the sound server's default output, fed as a first-in, first-out queue of PCM
// blocks that play back to back without gaps. Used on the main thread.
//
// The queue is bounded: a peer that sends sound faster than it plays cannot fill the memory.
class AudioPlayer {
public:
    // How much sound a player holds by default, waiting to be played.
    static constexpr std::chrono::milliseconds kDefaultMaxQueued{30'000};

    virtual ~AudioPlayer() = default;

    // Prepares the output for `format` and starts it. Throws std::runtime_error with a sentence a
    // user can read when there is no sound server or no output device. Calling it again with the
    // same format while running does nothing.
    virtual void start(const AudioFormat &format) = 0;
    virtual bool isRunning() const = 0;

    // Queues one block behind those already queued; an odd trailing byte of a 16-bit stream is
    // left out. Does nothing before start(). False when the queue was full: the block, or its part
    // beyond the bound, was dropped.
    virtual bool enqueue(const QByteArray &pcm) = 0;

    // Silences the output at once and discards (and frees) everything queued. The player can be
    // started again.
    virtual void stop() = 0;

    // Something is still queued or still sounding.
    virtual bool isPlaying() const = 0;

    // Runs on the main thread when the queue has played out to the end (not after stop()).
    std::function<void()> onDrained;
};

} // namespace korvane
