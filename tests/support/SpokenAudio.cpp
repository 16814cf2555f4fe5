#include "tests/support/SpokenAudio.h"

#include "platform/audio/AudioConverter.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace korvane::test {

namespace {
constexpr AudioFormat kSpeakerFormat{22050, 1, AudioFormat::SampleType::Int16}; // what espeak-ng writes
constexpr int kNoiseAmplitude = 57; // uniform in [-57, 57]: an RMS of about 33, -60 dBFS
constexpr AudioFormat kFliteFormat{16000, 1, AudioFormat::SampleType::Int16}; // its 16 kHz voices
constexpr double kFliteWordsPerMinute = 165; // flite's own pace, near enough

bool writeFliteWav(const QString &text, const QString &path, const QString &voice, int wordsPerMinute)
{
    QStringList arguments{QStringLiteral("-voice"), voice, QStringLiteral("-o"), path};
    if (wordsPerMinute > 0)
        arguments << QStringLiteral("--setf")
                  << QStringLiteral("duration_stretch=%1").arg(kFliteWordsPerMinute / wordsPerMinute, 0, 'f', 3);
    QProcess flite;
    flite.start(QStringLiteral("flite"), arguments << QStringLiteral("-t") << text);
    return flite.waitForFinished(60000) && flite.exitStatus() == QProcess::NormalExit && flite.exitCode() == 0;
}

} // namespace

QByteArray spokenAudio(const QString &text, const QString &voice, int wordsPerMinute)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    static const QLatin1String flitePrefix("flite:");
    const bool flite = voice.startsWith(flitePrefix);
    const auto converter = AudioConverter::create(flite ? kFliteFormat : kSpeakerFormat, kSpeechFormat.sampleRate);
    const bool written = flite ? writeFliteWav(text, wav, voice.mid(flitePrefix.size()), wordsPerMinute)
                               : writeSpokenWav(text, wav, voice, wordsPerMinute);
    if (!converter || !written) {
        QTest::qFail("speech synthesis failed", __FILE__, __LINE__);
        return {};
    }
    return converter->convert(wavSamples(wav)) + converter->flush();
}

QByteArray noiseFloor(double seconds, quint32 seed)
{
    QByteArray pcm(qsizetype(seconds * kSpeechFormat.sampleRate) * 2, '\0');
    addNoiseFloor(pcm, seed);
    return pcm;
}

void addNoiseFloor(QByteArray &pcm, quint32 seed)
{
    QRandomGenerator random(seed);
    const qsizetype count = pcm.size() / 2;
    char *data = pcm.data();
    for (qsizetype i = 0; i < count; ++i) {
        qint16 sample;
        std::memcpy(&sample, data + i * 2, 2);
        sample = qint16(std::clamp(int(sample) + random.bounded(-kNoiseAmplitude, kNoiseAmplitude + 1), -32768, 32767));
        std::memcpy(data + i * 2, &sample, 2);
    }
}

void writeWav(const QString &path, const QByteArray &pcm)
{
    QByteArray header("RIFF____WAVEfmt ____________________data____");
    const auto put32 = [&header](int at, quint32 value) { qToLittleEndian(value, header.data() + at); };
    const auto put16 = [&header](int at, quint16 value) { qToLittleEndian(value, header.data() + at); };
    put32(4, quint32(36 + pcm.size()));
    put32(16, 16);
    put16(20, 1); // linear PCM
    put16(22, 1);
    put32(24, quint32(kSpeechFormat.sampleRate));
    put32(28, quint32(kSpeechFormat.sampleRate * 2));
    put16(32, 2);
    put16(34, 16);
    put32(40, quint32(pcm.size()));
    writeFile(path, header + pcm);
}

} // namespace korvane::test
