#pragma once

#include "platform/audio/AudioFormat.h"

#include <QByteArray>
#include <QString>

namespace korvane::test {

// 16-bit mono at 16 kHz, the recogniser's own format.
inline constexpr AudioFormat kSpeechFormat{16000, 1, AudioFormat::SampleType::Int16};

// `text` spoken by espeak-ng in `voice` ("en-us", "en-us+f3"), or by flite in "flite:slt" and
// its other 16 kHz voices, at `wordsPerMinute`, resampled to kSpeechFormat. Empty (and a failed
// test) when synthesis fails.
QByteArray spokenAudio(const QString &text, const QString &voice, int wordsPerMinute);

// `seconds` of a low noise floor (about -60 dBFS), the same for the same seed. Synthetic speech
// is digitally clean between words, and a recogniser's grammar search returns nothing on such
// audio; real microphones always hiss a little.
QByteArray noiseFloor(double seconds, quint32 seed);

// Adds the noise floor to `pcm` in place.
void addNoiseFloor(QByteArray &pcm, quint32 seed);

// Writes samples in kSpeechFormat as a WAV file, for playing into a sound server's microphone;
// fails the running test when it cannot.
void writeWav(const QString &path, const QByteArray &pcm);

} // namespace korvane::test
