// The wake-phrase listener with the real on-device recogniser, hearing speech made by espeak-ng.

#include "core/records/DebugLog.h"
#include "platform/linux/speech/PocketSphinxRecognizer.h"
#include "platform/audio/AudioDevices.h"
#include "tests/support/SoundServer.h"
#include "tests/support/SpokenAudio.h"
#include "tests/support/TestSupport.h"
#include "tests/wake/WakeFakes.h"
#include "voice/WakeCommandVocabulary.h"
#include "voice/WakeWordVoiceService.h"

#include <QDir>
#include <QFile>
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

// A copy of the installed model in `folder`, made of links to the real files, with `damaged`
// holding `content` instead (no file at all when `content` is null).
// A copy of the installed model in `folder`, made of links, but for `damaged` (a path inside the
// model folder), which holds `content` or is missing where `content` is null.
void linkModel(const QString &folder, const QString &damaged, const QByteArray &content)
{
    const QString installed = PocketSphinxRecognizer::defaultModelFolder();
    QVERIFY(QDir(folder).mkdir("en-us"));
    for (const QString &sub : {QString(), QStringLiteral("en-us/")}) {
        const QDir source(installed + u'/' + sub);
        for (const QString &name : source.entryList(QDir::Files)) {
            if (sub + name != damaged)
                QVERIFY(QFile::link(source.filePath(name), folder + u'/' + sub + name));
        }
    }
    if (content.isNull())
        return;
    QFile file(folder + u'/' + damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The listener with the real recogniser, its callbacks recorded in order as text: "listening",
// "stopped", "wake:<command>" ("wake:-" without one), "error:<message>".
struct RecordedListener {
    FakeSpeechAuthorizer authorizer;
    WakeWordVoiceService service;
    QStringList events;

    explicit RecordedListener(std::unique_ptr<AudioCapture> capture,
                              std::unique_ptr<SpeechRecognizer> recognizer = std::make_unique<PocketSphinxRecognizer>(
                                  WakeCommandVocabulary::make(WakeWordVoiceService::wakePhrases())))
        : service(authorizer, std::move(recognizer), std::move(capture), Clock::system())
    {
        service.onWake = [this](std::optional<QString> command) { events.append("wake:" + command.value_or("-")); };
        service.onListeningStateChange = [this](bool on) { events.append(on ? "listening" : "stopped"); };
        service.onError = [this](const QString &message) { events.append("error:" + message); };
    }
};

// `text` spoken over a microphone's hiss, with some of it before and after, as a WAV file in `dir`.
QString spokenWav(const QTemporaryDir &dir, const QString &text, quint32 seed)
{
    // Other speech first: the decoder learns the voice over the first stretch it hears.
    QByteArray greeting = spokenAudio(QStringLiteral("hello there, how are you today?"), "en-us", 150);
    addNoiseFloor(greeting, seed + 3);
    QByteArray speech = spokenAudio(text, "en-us", 150);
    addNoiseFloor(speech, seed);
    const QString wav = dir.filePath(QStringLiteral("wake.wav"));
    writeWav(wav, noiseFloor(1.0, seed + 1) + greeting + noiseFloor(1.5, seed + 4) + speech + noiseFloor(2.0, seed + 2));
    return wav;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
        QTest::addColumn<double>("nearSilence"); // seconds of one-step noise before the last sentence
        // Each row opens with other speech: the decoder learns the voice over the first stretch
        // it hears, and a command in that very stretch is seldom trusted.
        QTest::newRow("en-us") << "en-us" << 150
                               << Sentences{
                                      {"hello there, how are you today?", ""},
                                      {"hey korva previous photo", "previous photo"},
                                      {"hey korva set vibrance to minus ten", "set vibrance to -10"},
                                      {"please open the window", ""},
                                      // A question is no command. The grammar would force it into
                                      // one, so nothing is reported rather than a guess.
                                      {"hey korva what is the weather like today", ""},
                                      {"hey korva", "-"},
                                  }
                               << 0.0;
        QTest::newRow("en-us+f3") << "en-us+f3" << 160
                                  << Sentences{
                                         {"hello there, how are you today?", ""},
                                         {"hey korva go previous", "go previous"},
                                         {"please open the window", ""},
                                         {"hey korva increase dehaze by ten", "increase dehaze by 10"},
                                     }
                                  << 0.0;
        // Half a minute of talk that holds words close to the phrase and to commands: none of it
        // wakes the listener, and the command after it is still heard.
        QTest::newRow("narrative") << "en-us" << 150
                                   << Sentences{
                                          {"Last weekend my friend Cora and I went to the market to look for an old "
                                           "camera. Hey Cora, I said, look at this one, it still has film in it. The "
                                           "man at the stall told us that the next photo on the roll might be forty "
                                           "years old. We paid him four dollars and took it home. In the evening we "
                                           "sat in the kitchen and talked about the pictures we wanted to take in "
                                           "the spring, when the light is soft again.",
                                           ""},
                                          {"hey korva next photo", "next photo"},
                                      }
                                   << 0.0;
        // An idle source or a muted microphone gives (nearly) digital silence; the speech after
        // it must be heard as well as after a microphone's hiss.
        QTest::newRow("after near silence") << "en-us" << 150
                                            << Sentences{{"hello there, how are you today?", ""},
                                                         {"hey korva next photo in lightroom", "next photo in lightroom"}}
                                            << 10.0;
    }

    void spokenSentencesWakeWithTheirCommands()
    {
        QFETCH(QString, voice);
        QFETCH(int, wordsPerMinute);
        QFETCH(Sentences, sentences);
        QFETCH(double, nearSilence);
        QByteArray stream = noiseFloor(1.0, 1);
        QStringList expected;
        quint32 seed = 2;
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            const auto &[text, command] = sentences.at(i);
            if (nearSilence > 0 && i == sentences.size() - 1)
                stream += oneStepNoise(nearSilence);
            QByteArray speech = spokenAudio(text, voice, wordsPerMinute);
            addNoiseFloor(speech, seed++);
            stream += speech + noiseFloor(1.5, seed++);
            if (!command.isEmpty())
                expected.append(command);
        }
        stream += noiseFloor(1.0, seed++);

        FakeSpeechAuthorizer authorizer;
        // The recording plays four times faster than speech, so sentences follow each other
        // within seconds of real time; virtual time keeps them apart as they would be when spoken.
        // Much faster, the recogniser falls behind, and the audio queued when a wake stops the
        // listener (the start of the next sentence) is dropped.
        VirtualClock clock;
        auto capture = std::make_unique<StreamingCapture>(stream, 16ms);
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
        QTRY_VERIFY_WITH_TIMEOUT(source->finished(), 60000);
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

        QTemporaryDir dir;
        const QString wav = spokenWav(dir, QStringLiteral("hey korva rate this photo four stars"), 4);
        RecordedListener listener(platform::makeAudioCapture());
        const QStringList &events = listener.events;
        listener.service.start();
        QTRY_COMPARE(events, QStringList{"listening"});

        server.playIntoMicrophone(wav);
        QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"listening", "stopped", "wake:rate this photo 4 stars"}), 15000);
        QVERIFY(server.waitMicrophonePlayed());
        server.stop();
    }

    // The sound server goes away under a running listener and comes back, or is not there yet
    // when the listener starts: that is reported once, and the listener hears by itself once the
    // server is running.
    void listenerHearsAgainAfterTheSoundServerRestarts_data()
    {
        QTest::addColumn<bool>("startedWhileAway");
        QTest::newRow("stopped under the listener") << false;
        QTest::newRow("listener started while it is stopped") << true;
    }

    void listenerHearsAgainAfterTheSoundServerRestarts()
    {
        QFETCH(bool, startedWhileAway);
        TemporaryHome home;
        SoundServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        QTemporaryDir dir;
        const QString wav = spokenWav(dir, QStringLiteral("hey korva next photo"), 7);
        RecordedListener listener(platform::makeAudioCapture());
        const QStringList &events = listener.events;
        if (startedWhileAway) {
            server.stopKeepingAddress();
            listener.service.start();
            QTRY_COMPARE(events.size(), 1);
        } else {
            listener.service.start();
            QTRY_COMPARE(events, QStringList{"listening"});
            server.stopKeepingAddress();
            QTRY_COMPARE(events.size(), 3);
            QCOMPARE(events[2], "stopped");
        }
        const QString &error = events[startedWhileAway ? 0 : 1];
        QVERIFY2(error.startsWith("error:No sound server is running"), qPrintable(error));
        // While the server is away the listener keeps looking for it without a word.
        const qsizetype told = events.size();
        QTest::qWait(2500);
        QCOMPARE(events.size(), told);

        QVERIFY2(server.start(), qPrintable(server.error()));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), told + 1, 5000);
        QCOMPARE(events[told], "listening");
        server.playIntoMicrophone(wav);
        QTRY_COMPARE_WITH_TIMEOUT(events.mid(told), (QStringList{"listening", "stopped", "wake:next photo"}), 15000);
        QVERIFY(server.waitMicrophonePlayed());
    }

    // A recogniser that cannot be built says so once, naming what is wrong, and the listener stays
    // stopped: no restarts, no microphone reopened, and the process lives on (pocketsphinx itself
    // would end it on a damaged model file).
    void unbuildableRecognizerStopsTheListener_data()
    {
        QTest::addColumn<QString>("damagedFile");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("grammar");
        QTest::addColumn<QString>("named");
        const QString grammar = QStringLiteral("#JSGF V1.0;\ngrammar wake;\npublic <wake> = hey korva [next photo];\n");
        QTest::newRow("garbage mdef") << "en-us/mdef" << QByteArray(3000, '\x9c') << grammar << "en-us/mdef is damaged";
        QTest::newRow("truncated means") << "en-us/means" << readAll(PocketSphinxRecognizer::defaultModelFolder() + "/en-us/means").left(300)
                                         << grammar << "en-us/means is damaged";
        QTest::newRow("missing variances") << "en-us/variances" << QByteArray() << grammar << "en-us/variances is missing";
        QTest::newRow("truncated phone model")
            << "en-us-phone.lm.bin" << readAll(PocketSphinxRecognizer::defaultModelFolder() + "/en-us-phone.lm.bin").left(300)
            << grammar << "en-us-phone.lm.bin is damaged";
        QTest::newRow("missing phone model") << "en-us-phone.lm.bin" << QByteArray() << grammar
                                             << "en-us-phone.lm.bin is missing";
        QTest::newRow("word missing from the dictionary")
            << "" << QByteArray() << QStringLiteral("#JSGF V1.0;\ngrammar wake;\npublic <wake> = hey korva zorblaxen;\n")
            << "no word \"zorblaxen\"";
    }

    void unbuildableRecognizerStopsTheListener()
    {
        QFETCH(QString, damagedFile);
        QFETCH(QByteArray, content);
        QFETCH(QString, grammar);
        QFETCH(QString, named);
        TemporaryHome home;
        QTemporaryDir model;
        linkModel(model.path(), damagedFile, content);

        SpeechVocabulary vocabulary;
        vocabulary.spottedPhrases = {QStringLiteral("hey korva")};
        vocabulary.grammar = grammar;
        auto capture = std::make_unique<CallbackCapture>();
        CallbackCapture *microphone = capture.get();
        RecordedListener listener(std::move(capture), std::make_unique<PocketSphinxRecognizer>(vocabulary, model.path()));
        const QStringList &events = listener.events;
        listener.service.start();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 3, 10000);
        QCOMPARE(events[0], "listening");
        QVERIFY2(events[1].startsWith("error:") && events[1].contains(named), qPrintable(events[1]));
        QCOMPARE(events[2], "stopped");
        QTest::qWait(500); // several restart delays
        QCOMPARE(events.size(), 3);
        QCOMPARE(microphone->starts(), 1);
        QVERIFY(!microphone->isRunning());
        QVERIFY(readAll(DebugLog::filePath()).contains(named.toUtf8()));

        // Asked again, it says so again without opening the microphone.
        listener.service.start();
        QTRY_COMPARE(events.size(), 4);
        QCOMPARE(events[3], events[1]);
        QTest::qWait(300);
        QCOMPARE(events.size(), 4);
        QCOMPARE(microphone->starts(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWakeRecognizer)
#include "tst_wakerecognizer.moc"
