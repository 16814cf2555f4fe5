#include "platform/audio/AudioConverter.h"

#include <soxr.h>

#include <QtGlobal>

#include <cstring>
#include <vector>

namespace korvane {

namespace {

// libsoxr does the resampling and the conversion to 16 bits (with its default dither); the
// downmix comes first, done here, so soxr works on one channel and every source channel counts
// the same. Averaging rather than summing keeps a full-scale stereo signal within range.
class SoxrAudioConverter final : public AudioConverter {
public:
    SoxrAudioConverter(const AudioFormat &input, int outputRate, soxr_t soxr)
        : m_input(input), m_output{outputRate, 1, AudioFormat::SampleType::Int16}, m_soxr(soxr),
          m_ratio(double(outputRate) / input.sampleRate)
    {
    }
    ~SoxrAudioConverter() override { soxr_delete(m_soxr); }

    AudioFormat inputFormat() const override { return m_input; }
    AudioFormat outputFormat() const override { return m_output; }

    QByteArray convert(const QByteArray &input) override
    {
        const qsizetype frames = input.size() / m_input.bytesPerFrame();
        if (frames <= 0)
            return {};
        downmix(input.constData(), frames);
        return process(m_mono.data(), size_t(frames));
    }

    QByteArray flush() override
    {
        QByteArray out = process(nullptr, 0);
        // The stream has ended; a later convert() starts a fresh one.
        soxr_clear(m_soxr);
        return out;
    }

private:
    void downmix(const char *data, qsizetype frames)
    {
        m_mono.resize(size_t(frames));
        if (m_input.sampleType == AudioFormat::SampleType::Float32)
            downmixSamples<float>(data, frames, 1.0f);
        else
            downmixSamples<qint16>(data, frames, 1.0f / 32768.0f);
    }

    template <typename Sample>
    void downmixSamples(const char *data, qsizetype frames, float scale)
    {
        const int channels = m_input.channels;
        const float gain = scale / float(channels);
        for (qsizetype i = 0; i < frames; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) {
                Sample sample;
                std::memcpy(&sample, data + (i * channels + c) * qsizetype(sizeof(Sample)), sizeof(Sample));
                sum += float(sample);
            }
            m_mono[size_t(i)] = sum * gain;
        }
    }

    // Feeds all of `in` (nullptr: the end of the stream) and collects every frame soxr yields.
    // soxr may take less input than offered when the output room runs out, so it is called
    // again until the input is used up and a call leaves output room unfilled.
    QByteArray process(const float *in, size_t frames)
    {
        QByteArray out;
        const size_t room = size_t(double(frames) * m_ratio) + 1024;
        size_t used = 0;
        for (;;) {
            const qsizetype start = out.size();
            out.resize(start + qsizetype(room * 2));
            size_t inDone = 0, outDone = 0;
            const soxr_error_t error = soxr_process(m_soxr, in ? in + used : nullptr, frames - used, &inDone,
                                                    out.data() + start, room, &outDone);
            out.resize(start + qsizetype(outDone * 2));
            if (error)
                break;
            used += inDone;
            if (used >= frames && outDone < room)
                break;
        }
        return out;
    }

    AudioFormat m_input;
    AudioFormat m_output;
    soxr_t m_soxr;
    double m_ratio;
    std::vector<float> m_mono;
};

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioFormat &input, int outputSampleRate)
{
    if (!input.isValid() || input.channels > 32 || outputSampleRate <= 0)
        return nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t soxr = soxr_create(input.sampleRate, outputSampleRate, 1, &error, &io, nullptr, &runtime);
    if (error || !soxr) {
        soxr_delete(soxr);
        return nullptr;
    }
    return std::make_unique<SoxrAudioConverter>(input, outputSampleRate, soxr);
}

} // namespace korvane
