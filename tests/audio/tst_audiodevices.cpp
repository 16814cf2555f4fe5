#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioDevices.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <QThread>

#include <mutex>
#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr int kRate = 24000;

QString messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::runtime_error &error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

} // namespace

// The devices against a private sound server: its virtual microphone plays a file, and its
// speakers' monitor records what the player plays.
class TestAudioDevices : public QObject {
    Q_OBJECT

    TemporaryHome m_home;
    SoundServer m_server;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.error())); }
    void cleanupTestCase() { m_server.stop(); }

    // Speech played into the microphone comes out of capture and conversion as the same sound.
    // The server's default source is stereo; capture keeps its channels and the converter mixes
    // them down.
    void captureHearsTheMicrophone()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("speech.wav"));
        QVERIFY(writeSpokenWav(QStringLiteral("Korvane hears every word on the microphone."), wav));
        const std::vector<double> original = samplesOf(wavSamples(wav));
        QVERIFY(original.size() > 22050);

        std::mutex mutex;
        std::unique_ptr<AudioConverter> converter;
        QByteArray converted;
        int blocks = 0;
        bool wholeBlocks = true;
        auto capture = platform::makeAudioCapture();
        // Known before anything is opened, and what the capture then delivers.
        const AudioFormat announced = capture->inputFormat();
        capture->start(2048, [&](const AudioBlock &block) {
            std::lock_guard lock(mutex);
            if (!converter)
                converter = AudioConverter::create(block.format, 22050);
            wholeBlocks = wholeBlocks && block.frameCount() == 2048;
            ++blocks;
            converted += converter->convert(block.data);
        });
        QVERIFY(capture->isRunning());
        QCOMPARE(capture->format().channels, 2);
        QCOMPARE(capture->format(), announced);

        m_server.playIntoMicrophone(wav);
        QVERIFY(m_server.waitMicrophonePlayed());
        QThread::msleep(300);
        capture->stop();
        QVERIFY(!capture->isRunning());
        std::lock_guard lock(mutex);
        const int blocksAtStop = blocks;
        QVERIFY(converter);
        converted += converter->flush();
        QVERIFY(wholeBlocks);

        const std::vector<double> heard = samplesOf(converted);
        const qsizetype start = onsetOf(heard, 0.02);
        const qsizetype originalStart = onsetOf(original, 0.02);
        QVERIFY(start >= 0);
        const std::vector<double> spoken(original.begin() + originalStart, original.end());
        const std::vector<double> captured(heard.begin() + start, heard.begin() + std::min(heard.size(), size_t(start) + spoken.size()));
        QVERIFY(captured.size() > spoken.size() * 9 / 10);
        const double correlation = bestCorrelation(spoken, captured, 200);
        QVERIFY2(correlation > 0.9, qPrintable(QString::number(correlation)));

        QThread::msleep(100);
        QCOMPARE(blocks, blocksAtStop);
    }

    // Three blocks queued at once play back to back in their order, without a gap, and the
    // player reports the end once.
    void playerPlaysBlocksInOrder()
    {
        auto player = platform::makeAudioPlayer();
        int drained = 0;
        player->onDrained = [&] { ++drained; };
        m_server.startRecordingSpeakers(kRate);
        player->start(kRealtimeAudioFormat);
        QVERIFY(player->isRunning());
        const QList<double> tones{500, 1000, 1500};
        for (double tone : tones)
            player->enqueue(toneOf(tone, 0.2, kRate));
        QVERIFY(player->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(drained, 1, 5000);
        QVERIFY(!player->isPlaying());
        const qsizetype block = kRate / 5;
        QVERIFY(m_server.waitForSpeakerSound(0.1));
        const qsizetype onset = onsetOf(samplesOf(m_server.recordedSpeakers()), 0.1);
        QVERIFY(m_server.waitForRecording(onset + 3 * block + kRate / 5));
        const std::vector<double> recorded = samplesOf(m_server.recordedSpeakers());
        m_server.stopRecordingSpeakers();
        QCOMPARE(drained, 1);

        for (int k = 0; k < tones.size(); ++k) {
            const qsizetype from = onset + k * block + block / 10;
            const qsizetype length = block * 8 / 10;
            for (int other = 0; other < tones.size(); ++other) {
                if (other != k)
                    QVERIFY(toneLevel(recorded, kRate, tones[k], from, length) > 4 * toneLevel(recorded, kRate, tones[other], from, length));
            }
        }
        // No gap: every 5 ms has sound, and it ends where the three blocks end.
        for (qsizetype from = onset; from + 120 < onset + 3 * block - 120; from += 120)
            QVERIFY(peakOf({recorded.begin() + from, recorded.begin() + from + 120}) > 0.3);
        QVERIFY(std::abs(endOf(recorded, 0.1) - (onset + 3 * block)) < 240);
    }

    // stop() silences a long queue at once and reports no end; the player then starts again.
    void stopSilencesAtOnce()
    {
        auto player = platform::makeAudioPlayer();
        int drained = 0;
        player->onDrained = [&] { ++drained; };
        m_server.startRecordingSpeakers(kRate);
        player->start(kRealtimeAudioFormat);
        player->enqueue(toneOf(1000, 3.0, kRate));
        QVERIFY(m_server.waitForSpeakerSound(0.1));
        QTest::qWait(200);
        player->stop();
        const qsizetype atStop = m_server.recordingPosition();
        QVERIFY(!player->isPlaying());
        player->enqueue(toneOf(1000, 1.0, kRate)); // not running: ignored
        QVERIFY(!player->isPlaying());
        QVERIFY(m_server.waitForRecording(atStop + kRate));
        const std::vector<double> recorded = samplesOf(m_server.recordedSpeakers());
        m_server.stopRecordingSpeakers();
        QCOMPARE(drained, 0);
        // What the server still held when stop() came may sound; the rest of the 3 s may not.
        const qsizetype end = endOf(recorded, 0.1);
        QVERIFY2(end - atStop < kRate / 4, qPrintable(QString::number(end - atStop)));
        QVERIFY(end - onsetOf(recorded, 0.1) < 2 * kRate);

        player->start(kRealtimeAudioFormat);
        player->enqueue(toneOf(1000, 0.1, kRate));
        QTRY_COMPARE_WITH_TIMEOUT(drained, 1, 5000);
    }

    // The queue holds 30 s: what goes beyond is refused, and a stop empties it for the next start.
    void queueIsBounded()
    {
        auto player = platform::makeAudioPlayer();
        player->start(kRealtimeAudioFormat);
        QVERIFY(player->enqueue(toneOf(1000, 20.0, kRate)));
        QVERIFY(!player->enqueue(toneOf(1000, 20.0, kRate))); // 10 s of it fit
        QVERIFY(!player->enqueue(toneOf(1000, 0.1, kRate)));
        QVERIFY(player->isPlaying());
        player->stop();
        player->start(kRealtimeAudioFormat);
        QVERIFY(player->enqueue(toneOf(1000, 20.0, kRate)));
        player->stop();
    }

    // The server goes away under running devices and comes back: both notice, and both start
    // again on the new server.
    void startAgainAfterTheServerReturns()
    {
        auto capture = platform::makeAudioCapture();
        capture->start(2048, [](const AudioBlock &) {});
        auto player = platform::makeAudioPlayer();
        int drained = 0;
        player->onDrained = [&] { ++drained; };
        player->start(kRealtimeAudioFormat);
        player->enqueue(toneOf(1000, 3.0, kRate));
        m_server.stop();
        QTRY_VERIFY(!capture->isRunning());
        QTRY_VERIFY(!player->isRunning());
        QVERIFY(!player->isPlaying());

        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        capture->start(2048, [](const AudioBlock &) {});
        QVERIFY(capture->isRunning());
        player->start(kRealtimeAudioFormat);
        drained = 0;
        player->enqueue(toneOf(1000, 0.1, kRate));
        QTRY_COMPARE_WITH_TIMEOUT(drained, 1, 5000);
    }

    void failsClearlyWithoutServer()
    {
        NoSoundServer noServer;
        const QString sentence = QStringLiteral("No sound server is running, so Korvane cannot record or play sound. "
                                                "Start PulseAudio or PipeWire and try again.");
        auto capture = platform::makeAudioCapture();
        QCOMPARE(messageOf([&] { (void)capture->inputFormat(); }), sentence);
        QCOMPARE(messageOf([&] { capture->start(2048, [](const AudioBlock &) {}); }), sentence);
        QVERIFY(!capture->isRunning());
        auto player = platform::makeAudioPlayer();
        QCOMPARE(messageOf([&] { player->start(kRealtimeAudioFormat); }), sentence);
        QVERIFY(!player->isRunning());
        player->enqueue(toneOf(1000, 0.1, kRate));
        QVERIFY(!player->isPlaying());
    }

    void failsClearlyWithoutDevices()
    {
        SoundServer empty(SoundServer::Devices::None);
        QVERIFY2(empty.start(), qPrintable(empty.error()));
        auto capture = platform::makeAudioCapture();
        const QString noInput = QStringLiteral("No microphone was found: the sound server has no input device.");
        QCOMPARE(messageOf([&] { (void)capture->inputFormat(); }), noInput);
        QCOMPARE(messageOf([&] { capture->start(2048, [](const AudioBlock &) {}); }), noInput);
        auto player = platform::makeAudioPlayer();
        QCOMPARE(messageOf([&] { player->start(kRealtimeAudioFormat); }),
                 QStringLiteral("No speakers were found: the sound server has no output device."));
    }

    void permissionIsGranted()
    {
        QVERIFY(KORVANE_AWAIT(platform::permissionStore().requestMicrophoneAccess()));
    }
};

QTEST_GUILESS_MAIN(TestAudioDevices)
#include "tst_audiodevices.moc"
