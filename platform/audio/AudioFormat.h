#pragma once

#include <QByteArray>

namespace korvane {

// Interleaved linear PCM as it comes from or goes to a sound device.
struct AudioFormat {
    enum class SampleType { Int16, Float32 };

    int sampleRate = 0;
    int channels = 0;
    SampleType sampleType = SampleType::Int16;

    int bytesPerSample() const { return sampleType == SampleType::Int16 ? 2 : 4; }
    int bytesPerFrame() const { return bytesPerSample() * channels; }
    bool isValid() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat &) const = default;
};

// The wire format of the realtime session: 16-bit signed samples, 24000 Hz, one channel.
inline constexpr AudioFormat kRealtimeAudioFormat{24000, 1, AudioFormat::SampleType::Int16};

// One block of captured sound in the capture device's own format.
struct AudioBlock {
    AudioFormat format;
    QByteArray data;

    int frameCount() const { return format.bytesPerFrame() > 0 ? int(data.size() / format.bytesPerFrame()) : 0; }
};

} // namespace korvane
