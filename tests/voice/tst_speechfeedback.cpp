#include "platform/audio/SpeechSynthesizer.h"
#include "tests/support/SoundAnalysis.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"
#include "voice/SpeechFeedbackService.h"

#include <QTest>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// Reports ends only when the test says so, the way a synthesizer reports them later.
class FakeSynthesizer final : public SpeechSynthesizer {
public:
    QStringList spoken;
    QList<Utterance> stopped;
    Utterance current = 0;

    Utterance speak(const QString &text) override
    {
        spoken.append(text);
        current = Utterance(spoken.size());
        return current;
    }
    void stopSpeaking() override { stopped.append(std::exchange(current, 0)); }
    bool isSpeaking() const override { return current != 0; }

    void end(Utterance utterance, bool finished = true)
    {
        if (utterance == current)
            current = 0;
        onUtteranceEnded(utterance, finished);
    }
};

} // namespace

class TestSpeechFeedback : public QObject {
    Q_OBJECT

    TemporaryHome m_home;

private Q_SLOTS:
    void blankTextCompletesAtOnce()
    {
        auto synthesizer = std::make_unique<FakeSynthesizer>();
        FakeSynthesizer *fake = synthesizer.get();
        SpeechFeedbackService service(std::move(synthesizer));
        int pending = 0, blank = 0;
        service.speak(QStringLiteral("Rated three stars."), [&] { ++pending; });
        service.speak(QStringLiteral(" \n\t "), [&] { ++blank; });
        QCOMPARE(blank, 1);
        service.speak(QString(), nullptr);
        // Nothing was spoken or stopped for the blanks, and the pending completion is still there.
        QCOMPARE(fake->spoken, QStringList{QStringLiteral("Rated three stars.")});
        QVERIFY(fake->stopped.isEmpty());
        fake->end(1);
        QTRY_COMPARE(pending, 1);
    }

    // The order the synthesizer reports in decides nothing: a completion runs for its own
    // utterance only, once, and one replaced is dropped.
    void completionBelongsToItsUtterance()
    {
        auto synthesizer = std::make_unique<FakeSynthesizer>();
        FakeSynthesizer *fake = synthesizer.get();
        SpeechFeedbackService service(std::move(synthesizer));
        int first = 0, second = 0;
        service.speak(QStringLiteral("  Applied the preset.\n"), [&] { ++first; });
        QCOMPARE(fake->spoken.last(), QStringLiteral("Applied the preset."));
        service.speak(QStringLiteral("Picked four photos."), [&] { ++second; });
        QCOMPARE(fake->stopped, QList<SpeechSynthesizer::Utterance>{1});
        fake->end(1, false); // the replaced one's cancellation
        QTest::qWait(20);
        QCOMPARE(first + second, 0);
        fake->end(2);
        QTRY_COMPARE(second, 1);
        fake->end(2);
        fake->end(1);
        QTest::qWait(20);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);

        // Without a completion the text is still spoken.
        service.speak(QStringLiteral("Done."), nullptr);
        QCOMPARE(fake->spoken.last(), QStringLiteral("Done."));
        fake->end(3);
        QTest::qWait(20);
    }

    // espeak-ng through a private sound server: the first text is replaced while it is heard;
    // only the second's completion runs, once the second has been heard to its end.
    void replacedWhileSpeakingThroughSpeakers()
    {
        SoundServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        constexpr int kRate = 24000;
        server.startRecordingSpeakers(kRate);
        SpeechFeedbackService service;
        int first = 0, second = 0;
        qsizetype recordedAtCompletion = -1;
        service.speak(QStringLiteral("This first answer is long, and it keeps on talking about develop settings "
                                     "for quite a while."),
                      [&] { ++first; });
        QVERIFY(server.waitForSpeakerSound());
        const qsizetype replacedAt = server.recordingPosition();
        service.speak(QStringLiteral("The second answer, spoken to its end."), [&] {
            ++second;
            recordedAtCompletion = server.recordingPosition();
        });
        QTRY_COMPARE_WITH_TIMEOUT(second, 1, 10000);
        QVERIFY(server.waitForRecording(recordedAtCompletion + kRate / 2));
        const std::vector<double> recorded = samplesOf(server.recordedSpeakers());
        server.stop();
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        // The second text (about two seconds) sounded after the replacement, and had ended when
        // its completion ran (give or take the speakers' own few milliseconds).
        const qsizetype end = endOf(recorded, 0.02);
        QVERIFY(end - replacedAt > kRate);
        QVERIFY2(end < recordedAtCompletion + kRate / 20, qPrintable(QString::number(end - recordedAtCompletion)));
    }

    // The sound server goes away mid-sentence: the sentence cannot end by being heard, and the
    // completion runs all the same.
    void completesWhenTheServerGoesAway()
    {
        SoundServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        server.startRecordingSpeakers(24000);
        SpeechFeedbackService service;
        int done = 0;
        service.speak(QStringLiteral("This sentence is cut short when the sound server stops in the middle of it."),
                      [&] { ++done; });
        QVERIFY(server.waitForSpeakerSound());
        server.stop();
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 3000);
    }

    // With no sound server nothing can be spoken, yet the completion still runs, so whoever
    // waits for it to listen again is not left waiting.
    void completesWithoutSoundServer()
    {
        NoSoundServer noServer;
        SpeechFeedbackService service;
        int done = 0;
        service.speak(QStringLiteral("Nobody hears this."), [&] { ++done; });
        QTRY_COMPARE(done, 1);
    }
};

QTEST_GUILESS_MAIN(TestSpeechFeedback)
#include "tst_speechfeedback.moc"
