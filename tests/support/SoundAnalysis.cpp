#include "tests/support/SoundAnalysis.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace korvane::test {

std::vector<double> samplesOf(const QByteArray &int16)
{
    std::vector<double> out(size_t(int16.size() / 2));
    for (size_t i = 0; i < out.size(); ++i) {
        qint16 sample;
        std::memcpy(&sample, int16.constData() + i * 2, 2);
        out[i] = sample / 32768.0;
    }
    return out;
}

QByteArray sinesOf(const AudioFormat &format, const std::vector<std::pair<double, double>> &sines, double seconds)
{
    const qsizetype frames = qsizetype(format.sampleRate * seconds);
    QByteArray data(frames * format.bytesPerFrame(), Qt::Uninitialized);
    char *out = data.data();
    for (qsizetype i = 0; i < frames; ++i) {
        double value = 0;
        for (const auto &[frequency, amplitude] : sines)
            value += amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / format.sampleRate);
        for (int c = 0; c < format.channels; ++c) {
            if (format.sampleType == AudioFormat::SampleType::Float32) {
                const float sample = float(value);
                std::memcpy(out, &sample, 4);
                out += 4;
            } else {
                const qint16 sample = qint16(std::lround(value * 32767));
                std::memcpy(out, &sample, 2);
                out += 2;
            }
        }
    }
    return data;
}

QByteArray toneOf(double frequency, double seconds, int sampleRate)
{
    return sinesOf(AudioFormat{sampleRate, 1, AudioFormat::SampleType::Int16}, {{frequency, 0.5}}, seconds);
}

qsizetype onsetOf(const std::vector<double> &signal, double threshold, qsizetype from)
{
    for (size_t i = size_t(std::max<qsizetype>(from, 0)); i < signal.size(); ++i) {
        if (std::abs(signal[i]) > threshold)
            return qsizetype(i);
    }
    return -1;
}

qsizetype endOf(const std::vector<double> &signal, double threshold)
{
    for (size_t i = signal.size(); i-- > 0;) {
        if (std::abs(signal[i]) > threshold)
            return qsizetype(i);
    }
    return -1;
}

double peakOf(const std::vector<double> &signal)
{
    double peak = 0;
    for (double v : signal)
        peak = std::max(peak, std::abs(v));
    return peak;
}

double frequencyOf(const std::vector<double> &signal, int sampleRate)
{
    qsizetype first = -1, last = -1, crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) {
            if (first < 0)
                first = qsizetype(i);
            last = qsizetype(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) * sampleRate / double(last - first);
}

// Goertzel's single-frequency transform.
double toneLevel(const std::vector<double> &signal, int sampleRate, double frequency, qsizetype from, qsizetype length)
{
    const qsizetype begin = std::max<qsizetype>(from, 0);
    const qsizetype end = std::min<qsizetype>(from + length, qsizetype(signal.size()));
    if (end <= begin)
        return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double s1 = 0, s2 = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const double s0 = signal[size_t(i)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return std::sqrt(2 * power) / double(end - begin);
}

double bestCorrelation(const std::vector<double> &a, const std::vector<double> &b, qsizetype maxLag)
{
    double best = 0;
    for (qsizetype lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (qsizetype i = std::max<qsizetype>(0, -lag); i < qsizetype(a.size()) && i + lag < qsizetype(b.size()); ++i) {
            const double x = a[size_t(i)], y = b[size_t(i + lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

} // namespace korvane::test
