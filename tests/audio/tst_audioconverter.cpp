#include "platform/audio/AudioConverter.h"
#include "tests/support/SoundAnalysis.h"

#include <QTest>

#include <cmath>

using namespace korvane;
using namespace korvane::test;

class TestAudioConverter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void streamsExactly_data()
    {
        QTest::addColumn<AudioFormat>("input");
        QTest::addColumn<int>("outputRate");
        QTest::addColumn<int>("framesPerBlock");
        using T = AudioFormat::SampleType;
        QTest::newRow("48 kHz float stereo to 24 kHz, capture blocks") << AudioFormat{48000, 2, T::Float32} << 24000 << 2048;
        QTest::newRow("48 kHz float stereo to 16 kHz, odd blocks") << AudioFormat{48000, 2, T::Float32} << 16000 << 777;
        QTest::newRow("44.1 kHz int16 stereo to 24 kHz") << AudioFormat{44100, 2, T::Int16} << 24000 << 2048;
        QTest::newRow("44.1 kHz int16 stereo to 16 kHz, tiny blocks") << AudioFormat{44100, 2, T::Int16} << 16000 << 31;
        QTest::newRow("16 kHz int16 mono to 24 kHz") << AudioFormat{16000, 1, T::Int16} << 24000 << 1000;
        QTest::newRow("16 kHz int16 mono unchanged rate") << AudioFormat{16000, 1, T::Int16} << 16000 << 512;
        QTest::newRow("22.05 kHz int16 mono to 24 kHz") << AudioFormat{22050, 1, T::Int16} << 24000 << 2205;
    }

    // Many blocks through one converter: the sizes per block vary, yet nothing is lost between
    // them, the total after the flush is the input's length at the new rate, and a 440 Hz tone
    // comes out at 440 Hz with its level (every channel carries it, so the downmix keeps it).
    void streamsExactly()
    {
        QFETCH(AudioFormat, input);
        QFETCH(int, outputRate);
        QFETCH(int, framesPerBlock);
        auto converter = AudioConverter::create(input, outputRate);
        QVERIFY(converter);
        QCOMPARE(converter->outputFormat(), (AudioFormat{outputRate, 1, AudioFormat::SampleType::Int16}));

        const double seconds = 3.0;
        const QByteArray all = sinesOf(input, {{440, 0.5}}, seconds);
        const qsizetype blockBytes = qsizetype(framesPerBlock) * input.bytesPerFrame();
        QByteArray output;
        for (qsizetype offset = 0; offset < all.size(); offset += blockBytes)
            output += converter->convert(all.mid(offset, blockBytes));
        output += converter->flush();

        const qint64 inputFrames = all.size() / input.bytesPerFrame();
        const qint64 expected = std::llround(double(inputFrames) * outputRate / input.sampleRate);
        QCOMPARE(output.size() % 2, 0);
        QCOMPARE(qint64(output.size() / 2), expected);

        const std::vector<double> signal = samplesOf(output);
        QVERIFY2(std::abs(frequencyOf(signal, outputRate) - 440) < 0.5, qPrintable(QString::number(frequencyOf(signal, outputRate))));
        QVERIFY(std::abs(peakOf(signal) - 0.5) < 0.02);
    }

    // Channels are averaged before resampling: a tone in the left channel alone comes out at
    // half its level, and opposite channels cancel.
    void downmixesBeforeResampling()
    {
        const AudioFormat stereo{48000, 2, AudioFormat::SampleType::Float32};
        QByteArray left = sinesOf(stereo, {{1000, 0.5}}, 1.0);
        QByteArray opposite = left;
        auto *l = reinterpret_cast<float *>(left.data());
        auto *o = reinterpret_cast<float *>(opposite.data());
        for (qsizetype i = 0; i < left.size() / 8; ++i) {
            l[2 * i + 1] = 0;
            o[2 * i + 1] = -o[2 * i];
        }
        auto converter = AudioConverter::create(stereo, 24000);
        const auto convertAll = [&](const QByteArray &input) {
            QByteArray out = converter->convert(input);
            out += converter->flush();
            return samplesOf(out);
        };
        QVERIFY(std::abs(peakOf(convertAll(left)) - 0.25) < 0.02);
        // The flush ended the first stream, so nothing of it is left to leak into the second.
        QVERIFY(peakOf(convertAll(opposite)) < 0.001);
    }

    void refusesFormatsItCannotConvert()
    {
        using T = AudioFormat::SampleType;
        QVERIFY(!AudioConverter::create(AudioFormat{0, 2, T::Float32}, 24000));
        QVERIFY(!AudioConverter::create(AudioFormat{48000, 0, T::Float32}, 24000));
        QVERIFY(!AudioConverter::create(AudioFormat{48000, 2, T::Float32}, 0));
    }
};

QTEST_GUILESS_MAIN(TestAudioConverter)
#include "tst_audioconverter.moc"
