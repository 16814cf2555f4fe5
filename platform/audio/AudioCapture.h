#pragma once

#include "platform/audio/AudioFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace korvane {

// What AudioCapture::start() throws when no sound server is running. Unlike a missing input
// device, this one usually mends itself (the server is being restarted, or starts after us), so
// it is worth telling apart.
class NoSoundServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The microphone: the sound server's default input, in the format the server offers.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;

    // The format blocks will arrive in; valid once start() has succeeded.
    virtual AudioFormat format() const = 0;

    // The format the next start() will capture in, read from the input device without opening
    // it, so that a caller can prepare the conversion first. Throws as start() does when there is
    // no sound server or no input device. By default the format of the last start.
    virtual AudioFormat inputFormat() { return format(); }

    // Starts capturing in blocks of about `framesPerBlock` frames. `onBlock` runs on the capture
    // thread, not the main thread, and must not block: it may only check flags, convert and hand
    // the result on by a queued call. Throws std::runtime_error with a sentence a user can read
    // when there is no input device, NoSoundServerError when there is no sound server. Starting a
    // running capture restarts it.
    virtual void start(int framesPerBlock, std::function<void(const AudioBlock &)> onBlock) = 0;

    // Stops capturing; once it returns, `onBlock` and `onInterrupted` are not called again.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // Called once, on the capture thread, when a running capture ends without stop(): the sound
    // server went away or dropped the stream. Its argument is a sentence for the user; by then
    // isRunning() is false. Like `onBlock` it must not block or call back into the capture.
    // Installed by the owner while the capture is stopped.
    std::function<void(const QString &reason)> onInterrupted;
};

} // namespace korvane
