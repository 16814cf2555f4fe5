#pragma once

#include "platform/audio/AudioFormat.h"

#include <QByteArray>

#include <utility>
#include <vector>

namespace korvane::test {

// Small measurements on recorded sound, for tests that check what came out of a device.

// 16-bit samples as values in [-1, 1).
std::vector<double> samplesOf(const QByteArray &int16);
// `seconds` of sound in `format`: the sum of sines (frequency, amplitude), the same in every channel.
QByteArray sinesOf(const AudioFormat &format, const std::vector<std::pair<double, double>> &sines, double seconds);
// 16-bit mono samples of a tone at amplitude 0.5, `seconds` long.
QByteArray toneOf(double frequency, double seconds, int sampleRate);

// Index of the first sample louder than `threshold`, or -1.
qsizetype onsetOf(const std::vector<double> &signal, double threshold = 0.05, qsizetype from = 0);
// Index of the last sample louder than `threshold`, or -1.
qsizetype endOf(const std::vector<double> &signal, double threshold = 0.05);
double peakOf(const std::vector<double> &signal);

// Frequency from the rising zero crossings between the first and the last one.
double frequencyOf(const std::vector<double> &signal, int sampleRate);

// Root-mean-square level of the tone at `frequency` in samples [from, from + length).
double toneLevel(const std::vector<double> &signal, int sampleRate, double frequency, qsizetype from, qsizetype length);

// The highest normalised cross-correlation of `a` with `b` shifted by -maxLag..maxLag samples,
// over their overlap: 1 for the same sound, near 0 for unrelated ones.
double bestCorrelation(const std::vector<double> &a, const std::vector<double> &b, qsizetype maxLag);

} // namespace korvane::test
