#pragma once

#include "platform/audio/AudioFormat.h"

#include <functional>
#include <memory>

namespace korvane {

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
    // when there is no sound server or no input device. Starting a running capture restarts it.
    virtual void start(int framesPerBlock, std::function<void(const AudioBlock &)> onBlock) = 0;

    // Stops capturing; once it returns, `onBlock` is not called again.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

} // namespace korvane
