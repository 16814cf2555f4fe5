// The wake-phrase listener with the real on-device recogniser, hearing speech made by espeak-ng.

#include "platform/linux/speech/PocketSphinxRecognizer.h"
#include "platform/audio/AudioDevices.h"
#include "tests/support/SoundServer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TestSupport.h"
#include "tests/wake/WakeFakes.h"
#include "voice/WakeCommandVocabulary.h"
#include "voice/WakeWordVoiceService.h"

#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>

using Sentences = QList<std::pair<QString, QString>>;
Q_DECLARE_METATYPE(Sentences)

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// 16 kHz samples of -1, 0 or 1: what a conversion's dither makes of digital silence.
QByteArray oneStepNoise(double seconds)
{
    QByteArray pcm(qsizetype(seconds * kSpeechFormat.sampleRate) * 2, '\0');
    QRandomGenerator random(3);
    for (qsizetype i = 0; i < pcm.size(); i += 2) {
        const qint16 sample = qint16(random.bounded(-1, 2));
        std::memcpy(pcm.data() + i, &sample, 2);
    }
    return pcm;
}

} // namespace

class TestWakeRecognizer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (const auto reason = PocketSphinxRecognizer::unavailableReason(PocketSphinxRecognizer::defaultModelFolder()))
            QFAIL(qPrintable(*reason));
    }

    // Each row: a voice and its sentences, each with the command the listener should report
    // after it ("-" for a wake without a command, nothing for no wake). The recogniser does not
    // hear every sentence in every voice (the benchmark measures how often it does); these are
    // sentences it hears.
    void spokenSentencesWakeWithTheirCommands_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("wordsPerMinute");
        QTest::addColumn<Sentences>("sentences");
        QTest::addColumn<double>("nearSilence"); // seconds of one-step noise before the speech
        QTest::newRow("en-us") << "en-us" << 150
                               << Sentences{
                                      {"hey korva previous photo", "previous photo"},
                                      {"hello there, how are you today?", ""},
                                      {"hey korva increase contrast by twenty five", "increase contrast by 25"},
                                      {"hey korva rate this photo four stars", "rate this photo 4 stars"},
                                      {"please open the window", ""},
                                      // A question is no command: the phrase alone, not a guess.
                                      {"hey korva what is the weather like today", "-"},
                                      {"hey korva", "-"},
                                  }
                               << 0.0;
        QTest::newRow("en-us+f3") << "en-us+f3" << 160
                                  << Sentences{
                                         {"hey korva reject this photo", "reject this photo"},
                                         {"hello there, how are you today?", ""},
                                         {"hey korva set vibrance to minus ten", "set vibrance to -10"},
                                         {"please open the window", ""},
                                         {"hey korva rate this photo four stars", "rate this photo 4 stars"},
                                         {"hey korvie", "-"},
                                     }
                                  << 0.0;
        // An idle source or a muted microphone gives (nearly) digital silence; the speech after
        // it must be heard as well as after a microphone's hiss.
        QTest::newRow("after near silence") << "en-us" << 150
                                            << Sentences{{"hey korva next photo in lightroom", "next photo in lightroom"}}
                                            << 10.0;
    }

    void spokenSentencesWakeWithTheirCommands()
    {
        QFETCH(QString, voice);
        QFETCH(int, wordsPerMinute);
        QFETCH(Sentences, sentences);
        QFETCH(double, nearSilence);
        QByteArray stream = nearSilence > 0 ? oneStepNoise(nearSilence) : noiseFloor(1.0, 1);
        QStringList expected;
        quint32 seed = 2;
        for (const auto &[text, command] : sentences) {
            QByteArray speech = spokenAudio(text, voice, wordsPerMinute);
            addNoiseFloor(speech, seed++);
            stream += speech + noiseFloor(1.5, seed++);
            if (!command.isEmpty())
                expected.append(command);
        }
        stream += noiseFloor(1.0, seed++);

        FakeSpeechAuthorizer authorizer;
        // The recording plays many times faster than speech, so sentences follow each other within
        // a second of real time; virtual time keeps them apart as they would be when spoken.
        VirtualClock clock;
        auto capture = std::make_unique<StreamingCapture>(stream, 4ms);
        StreamingCapture *source = capture.get();
        WakeWordVoiceService service(
            authorizer,
            std::make_unique<PocketSphinxRecognizer>(WakeCommandVocabulary::make(WakeWordVoiceService::wakePhrases())),
            std::move(capture), clock);
        QStringList heard;
        QStringList errors;
        service.onWake = [&](std::optional<QString> command) {
            heard.append(command.value_or("-"));
            clock.advance(2s);
            service.start(); // as the application does after a wake
        };
        service.onError = [&](const QString &message) { errors.append(message); };
        service.start();
        QTRY_VERIFY_WITH_TIMEOUT(source->finished(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(heard, expected, 3000);
        QCOMPARE(errors, QStringList());
    }

    // The whole road on this system: speech played into a private sound server's microphone,
    // the default capture, conversion to the recogniser's format, and a wake with its command.
    void speechIntoTheMicrophoneWakesTheListener()
    {
        TemporaryHome home;
        SoundServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));

        QByteArray speech = spokenAudio(QStringLiteral("hey korva rate this photo four stars"), "en-us", 150);
        addNoiseFloor(speech, 5);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("wake.wav"));
        writeWav(wav, noiseFloor(1.0, 4) + speech + noiseFloor(2.0, 6));

        FakeSpeechAuthorizer authorizer;
        WakeWordVoiceService service(
            authorizer,
            std::make_unique<PocketSphinxRecognizer>(WakeCommandVocabulary::make(WakeWordVoiceService::wakePhrases())),
            platform::makeAudioCapture(), Clock::system());
        QStringList events;
        service.onWake = [&](std::optional<QString> command) { events.append("wake:" + command.value_or("-")); };
        service.onListeningStateChange = [&](bool on) { events.append(on ? "listening" : "stopped"); };
        service.onError = [&](const QString &message) { events.append("error:" + message); };
        service.start();
        QTRY_COMPARE(events, QStringList{"listening"});

        server.playIntoMicrophone(wav);
        QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"listening", "stopped", "wake:rate this photo 4 stars"}), 15000);
        QVERIFY(server.waitMicrophonePlayed());
        server.stop();
    }
};

QTEST_GUILESS_MAIN(TestWakeRecognizer)
#include "tst_wakerecognizer.moc"
