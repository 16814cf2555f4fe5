#pragma once

#include "platform/audio/AudioFormat.h"

#include <QByteArray>

#include <memory>

namespace korvane {

// Streaming conversion of captured sound into 16-bit mono at another rate: downmix to one channel
// first, then resample and convert. Input is never dropped between blocks: what a block cannot
// yet yield comes out with later ones, so the output size of a block varies while the total stays
// exact. One converter serves one stream and one thread at a time.
class AudioConverter {
public:
    // Returns nothing when no conversion between the two formats can be made.
    static std::unique_ptr<AudioConverter> create(const AudioFormat &input, int outputSampleRate);
    virtual ~AudioConverter() = default;

    virtual AudioFormat inputFormat() const = 0;
    virtual AudioFormat outputFormat() const = 0;

    // Converts one block of input (whole frames of the input format); returns the 16-bit mono
    // bytes that are ready, possibly none.
    virtual QByteArray convert(const QByteArray &input) = 0;
    // Ends the stream and returns what was still held back.
    virtual QByteArray flush() = 0;
};

} // namespace korvane
