// The model's side of voice against fakes of the realtime session, the wake-phrase listener, the
// speech service, the window and the script runner, with virtual time for the second activation.

#include "ModelFakes.h"

#include "core/model/AppModel.h"
#include "core/records/ApplicationBundle.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

void settle()
{
    VirtualClock::settle();
}

const QString kApology = QStringLiteral(
    "I'm having trouble connecting to my service right now. I've logged the issue for my administrator to look "
    "into. Please try again in a few moments.");

} // namespace

class AppModelVoiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServices> fakes;
    std::unique_ptr<AppModel> model;
    QTemporaryDir bundleRoot;

    void say(const QString &transcript)
    {
        fakes->voice.onAssistantTranscript({transcript, false});
        settle();
    }
    void reportState(RealtimeVoiceState state)
    {
        fakes->voice.onStateChange(state);
        settle();
    }
    void hearWakePhrase(std::optional<QString> words)
    {
        fakes->wake->onWake(std::move(words));
        settle();
    }
    // Makes the running executable's bundle one with this identifier.
    void useBundleIdentifier(const QString &identifier)
    {
        writeFile(bundleRoot.filePath(QStringLiteral("Korvane.app/Info.plist")),
                  QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                 "<key>CFBundleIdentifier</key><string>%1</string></dict></plist>\n")
                      .arg(identifier.toHtmlEscaped())
                      .toUtf8());
        ApplicationBundle::setMain(ApplicationBundle(bundleRoot.filePath(QStringLiteral("Korvane.app"))));
    }

private Q_SLOTS:
    void init()
    {
        fakes = std::make_unique<FakeServices>();
        model = std::make_unique<AppModel>(fakes->services());
    }
    void cleanup()
    {
        model.reset();
        fakes.reset();
        ApplicationBundle::setMain(std::nullopt);
    }

    void stateChanges_data()
    {
        QTest::addColumn<RealtimeVoiceState>("state");
        QTest::addColumn<bool>("busy");
        QTest::newRow("connecting") << RealtimeVoiceState::Connecting << true;
        QTest::newRow("recording") << RealtimeVoiceState::Recording << true;
        QTest::newRow("speaking") << RealtimeVoiceState::Speaking << true;
        QTest::newRow("idle") << RealtimeVoiceState::Idle << false;
        QTest::newRow("failed") << RealtimeVoiceState::Failed << false;
    }
    // Busy states take the microphone from the wake listener; idle and failed end the turn, clear
    // the responding flag and give the microphone back.
    void stateChanges()
    {
        QFETCH(RealtimeVoiceState, state);
        QFETCH(bool, busy);
        fakes->wake->onListeningStateChange(true);
        fakes->assistant.gate.closed = true;
        model->setPromptText(QStringLiteral("a typed request that is still running"));
        model->submitPrompt();
        say(QStringLiteral("Before"));
        QVERIFY(model->isWakeWordListening() && model->isResponding());
        const int wakeStarts = fakes->wake->starts;
        QSignalSpy mirrored(model.get(), &AppModel::realtimeVoiceStateChanged);

        reportState(state);
        QCOMPARE(model->realtimeVoiceState(), state);
        QCOMPARE(mirrored.count(), state == RealtimeVoiceState::Idle ? 0 : 1);
        QCOMPARE(fakes->wake->stops, busy ? 1 : 0);
        QCOMPARE(fakes->wake->starts, wakeStarts + (busy ? 0 : 1));
        QCOMPARE(model->isWakeWordListening(), !busy);
        QCOMPARE(model->isResponding(), busy);
        // The turn message survives a busy state and is forgotten when the session ends.
        say(QStringLiteral("After"));
        QCOMPARE(model->messages().size(), busy ? 2 : 3);
        QCOMPARE(model->messages().last().content, QStringLiteral("After"));
    }

    void spokenAnswerGrowsOneTurnMessage()
    {
        say(QStringLiteral(" \n "));
        QVERIFY(model->messages().isEmpty());
        model->setMode(InputMode::Voice);
        settle();
        say(QStringLiteral("Hel"));
        say(QStringLiteral(" Hello there "));
        QCOMPARE(contents(model->messages()), QStringList{QStringLiteral("Hello there")});
        QCOMPARE(model->messages().first().role, ConversationRole::Assistant);
        QCOMPARE(model->messages().first().mode, std::optional(InputMode::Voice));

        fakes->voice.onResponseDone();
        settle();
        say(QStringLiteral("Next answer"));
        QCOMPARE(model->messages().size(), 2);

        // The turn message went with the old conversation: the next text starts a new one.
        model->startNewSession();
        say(QStringLiteral("After the reset"));
        say(QStringLiteral("After the reset, longer"));
        QCOMPARE(contents(model->messages()), QStringList{QStringLiteral("After the reset, longer")});
    }

    // The session hands on each piece of the answer; a "+" marks one that continues the
    // transcript. "|done", "|result" and "|new session" are the model's other turn events.
    void transcriptPieces_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pieces join, trimmed") << QStringList{"  Set", "+ting", "+ exposure ", "+ ", "+now.", "+\n"}
                                              << QStringList{"Setting exposure  now."};
        QTest::newRow("white space first") << QStringList{" ", "+\n", "+Hi", "+ "} << QStringList{"Hi"};
        QTest::newRow("a whole text replaces") << QStringList{"Setting", "+ exp", "Setting exposure now."}
                                               << QStringList{"Setting exposure now."};
        QTest::newRow("a blank whole text, then a piece") << QStringList{"Old text", " ", "+a"} << QStringList{"a"};
        QTest::newRow("after a response the transcript so far starts a message")
            << QStringList{"One.", "|done", "+ Two."} << QStringList{"One.", "One. Two."};
        QTest::newRow("after a result the transcript is written whole")
            << QStringList{"Hel", "|result", "+lo"} << QStringList{"Hello"};
        QTest::newRow("after a new session") << QStringList{"Old", "|new session", "+ more"} << QStringList{"Old more"};
    }

    void transcriptPieces()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        for (const QString &step : steps) {
            if (step == QLatin1String("|done"))
                fakes->voice.onResponseDone();
            else if (step == QLatin1String("|result"))
                fakes->voice.onComputerUseResult({QStringLiteral("Done."), std::nullopt});
            else if (step == QLatin1String("|new session"))
                model->startNewSession();
            else if (step.startsWith(QLatin1Char('+')))
                fakes->voice.onAssistantTranscript({step.mid(1), true});
            else
                fakes->voice.onAssistantTranscript({step, false});
            settle();
        }
        QCOMPARE(contents(model->messages()), expected);
    }

    void responseDoneClearsTheRespondingFlag()
    {
        fakes->assistant.gate.closed = true;
        model->setPromptText(QStringLiteral("hello"));
        model->submitPrompt();
        QVERIFY(model->isResponding());
        fakes->voice.onResponseDone();
        settle();
        QVERIFY(!model->isResponding());
    }

    void toolResultsDuringASession()
    {
        fakes->voice.active = true;
        reportState(RealtimeVoiceState::Recording);
        say(QStringLiteral("Rating it."));
        // A tool call's start shows nothing.
        fakes->voice.onComputerUseStart(QStringLiteral("lr_set_rating"), QStringLiteral("4"));
        settle();

        fakes->voice.onComputerUseResult({QStringLiteral("Rated."), note(QStringLiteral("tool"))});
        settle();
        // The spoken transcript is the turn's message; the result only brings its artifact.
        QCOMPARE(contents(model->messages()), QStringList{QStringLiteral("Rating it.")});
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("tool"));
        QCOMPARE(model->selectedArtifactID(), std::optional(model->artifacts().first().id));
        QCOMPARE(fakes->voice.finishes, 1);
        // The session speaks its own answer.
        QVERIFY(fakes->speech->spoken.isEmpty());
    }

    void toolResultsOutsideASessionShareOneTurnMessage()
    {
        // Idle: the summary is written, even an empty one, and the session is not asked to go on.
        fakes->voice.onComputerUseResult({QString(), std::nullopt});
        settle();
        QCOMPARE(contents(model->messages()), QStringList{QString()});
        fakes->voice.onComputerUseResult({QStringLiteral(" Done. "), std::nullopt});
        settle();
        QCOMPARE(contents(model->messages()), QStringList{QStringLiteral(" Done. ")});
        QCOMPARE(fakes->voice.finishes, 0);
    }

    void errorsGoToTheLogAndTheUserSeesTheApology()
    {
        fakes->assistant.gate.closed = true;
        model->setPromptText(QStringLiteral("hello"));
        model->submitPrompt();
        fakes->voice.onError(QStringLiteral("socket closed: secret detail"));
        settle();
        QVERIFY(!model->isResponding());
        QCOMPARE(fakes->voice.logLines,
                 QStringList{QStringLiteral("System error encountered: socket closed: secret detail")});
        QCOMPARE(model->messages().last().content, kApology);
        QCOMPARE(model->messages().last().role, ConversationRole::Assistant);
        QCOMPARE(model->messages().last().mode, std::optional(InputMode::Quiet));
    }

    void wakeListenerReportsAndErrors()
    {
        fakes->wake->onListeningStateChange(true);
        settle();
        QVERIFY(model->isWakeWordListening());
        const int wakeStarts = fakes->wake->starts;
        fakes->wake->onError(QStringLiteral("Speech recognition permission was denied."));
        settle();
        QVERIFY(!model->isWakeWordListening());
        const ConversationMessage message = model->messages().last();
        QCOMPARE(message.content, QStringLiteral("Wake phrase failed: Speech recognition permission was denied."));
        QCOMPARE(message.role, ConversationRole::Assistant);
        QCOMPARE(message.mode, std::optional(InputMode::Voice));
        // The model does not restart a listener that failed.
        QCOMPARE(fakes->wake->starts, wakeStarts);
    }

    void wakePhraseWithACommandRunsItAndListensAgainAfterTheSpeech()
    {
        fakes->computerUse.gate.closed = true;
        fakes->computerUse.result.artifact = note(QStringLiteral("command"));
        const int wakeStarts = fakes->wake->starts;
        hearWakePhrase(QStringLiteral("next photo"));

        QCOMPARE(fakes->windows.activations, 1);
        QCOMPARE(model->inputMode(), InputMode::Voice);
        QCOMPARE(model->selectedSection(), std::optional(SidebarSection::Chat));
        QCOMPARE(fakes->computerUse.executed, QStringList{QStringLiteral("next photo")});
        QCOMPARE(model->messages().size(), 1);
        QCOMPARE(model->messages().first().role, ConversationRole::User);
        QCOMPARE(model->messages().first().mode, std::optional(InputMode::Voice));
        QVERIFY(model->isResponding());
        QCOMPARE(fakes->voice.starts, 0);

        fakes->computerUse.gate.open();
        settle();
        QVERIFY(!model->isResponding());
        QCOMPARE(contents(model->messages()), (QStringList{"next photo", "Moved to the next photo."}));
        QCOMPARE(model->messages().last().mode, std::optional(InputMode::Voice));
        QCOMPARE(model->selectedArtifact()->title, QStringLiteral("command"));
        QCOMPARE(fakes->speech->spoken, QStringList{QStringLiteral("Moved to the next photo.")});
        // The listener waits for the speech to end, so it does not hear our own voice.
        QCOMPARE(fakes->wake->starts, wakeStarts);
        fakes->speech->finishSpeaking();
        settle();
        QCOMPARE(fakes->wake->starts, wakeStarts + 1);
        QCOMPARE(fakes->voice.finishes, 0);

        // The spoken result ended the turn: the next one gets a message of its own.
        hearWakePhrase(QStringLiteral("next photo"));
        QCOMPARE(model->messages().size(), 4);
    }

    void wakeCommandAfterSwitchingToQuietIsNotSpoken()
    {
        fakes->computerUse.gate.closed = true;
        hearWakePhrase(QStringLiteral("next photo"));
        const int wakeStarts = fakes->wake->starts;
        model->setMode(InputMode::Quiet);
        settle();
        fakes->computerUse.gate.open();
        settle();
        QCOMPARE(model->messages().last().content, QStringLiteral("Moved to the next photo."));
        QVERIFY(fakes->speech->spoken.isEmpty());
        QCOMPARE(fakes->wake->starts, wakeStarts);
        QVERIFY(fakes->voice.voiceModes.isEmpty());
    }

    void wakePhraseWithoutACommandOpensASession_data()
    {
        QTest::addColumn<std::optional<QString>>("words");
        QTest::newRow("no words") << std::optional<QString>();
        QTest::newRow("empty words") << std::optional<QString>(QString());
        QTest::newRow("no command") << std::optional<QString>(QStringLiteral("what a lovely sky"));
    }
    void wakePhraseWithoutACommandOpensASession()
    {
        QFETCH(std::optional<QString>, words);
        fakes->wake->onListeningStateChange(true);
        hearWakePhrase(words);
        QCOMPARE(fakes->windows.activations, 1);
        QCOMPARE(model->inputMode(), InputMode::Voice);
        QVERIFY(!model->isWakeWordListening());
        QCOMPARE(fakes->voice.starts, 1);
        QCOMPARE(fakes->wake->stops, 1);
        QVERIFY(fakes->computerUse.executed.isEmpty());
        QVERIFY(model->messages().isEmpty());
        QVERIFY(!model->isResponding());
    }

    void spokenResultDuringABusySessionHandsBackToTheSession()
    {
        reportState(RealtimeVoiceState::Recording);
        const int wakeStarts = fakes->wake->starts;
        hearWakePhrase(QStringLiteral("next photo"));
        QCOMPARE(fakes->speech->spoken.size(), 1);
        QCOMPARE(fakes->voice.finishes, 0);
        fakes->speech->finishSpeaking();
        settle();
        QCOMPARE(fakes->voice.finishes, 1);
        // While the session is busy the listener stays off.
        QCOMPARE(fakes->wake->starts, wakeStarts);
    }

    void microphoneButtonToggles()
    {
        fakes->voice.startConnects = true;
        model->startComputerUseVoiceMode();
        settle();
        QCOMPARE(fakes->voice.starts, 1);
        QCOMPARE(model->inputMode(), InputMode::Voice);
        model->startComputerUseVoiceMode();
        settle();
        QCOMPARE(fakes->voice.stops, 1);

        // Two presses before either has run: each decides by the session's state when it runs.
        model->startComputerUseVoiceMode();
        model->startComputerUseVoiceMode();
        settle();
        QCOMPARE(fakes->voice.starts, 2);
        QCOMPARE(fakes->voice.stops, 2);
        QCOMPARE(fakes->wake->stops, 4);
    }

    void enableVoiceAndEnableQuiet()
    {
        QSignalSpy modes(model.get(), &AppModel::inputModeChanged);
        // Quiet without a session: only the mode (already quiet here) is set.
        model->setMode(InputMode::Quiet);
        settle();
        QCOMPARE(modes.count(), 0);
        QVERIFY(fakes->voice.voiceModes.isEmpty());
        QCOMPARE(fakes->voice.starts + fakes->voice.stops + fakes->wake->stops, 0);

        model->setMode(InputMode::Voice);
        settle();
        QCOMPARE(model->inputMode(), InputMode::Voice);
        QCOMPARE(fakes->voice.starts, 1);

        // Quiet during a session: the session goes on without voice output.
        fakes->voice.active = true;
        model->setMode(InputMode::Quiet);
        settle();
        QCOMPARE(model->inputMode(), InputMode::Quiet);
        QCOMPARE(fakes->voice.voiceModes, QList<bool>{false});
        QCOMPARE(fakes->voice.stops, 0);

        // Voice while a session runs ends it.
        model->setMode(InputMode::Voice);
        settle();
        QCOMPARE(fakes->voice.stops, 1);
        QCOMPARE(fakes->voice.starts, 1);
    }

    void wakePhraseDuringASessionBringsTheWindowForwardTwice()
    {
        useBundleIdentifier(QStringLiteral("org.korvane.Korvane"));
        fakes->voice.onWakePhraseDetected();
        settle();
        const QString script = QStringLiteral("tell application id \"org.korvane.Korvane\"\n    activate\nend tell");
        QCOMPARE(fakes->windows.activations, 1);
        QCOMPARE(fakes->scripts.scripts, QStringList{script});
        fakes->clock.advance(149ms);
        QCOMPARE(fakes->windows.activations, 1);
        fakes->clock.advance(1ms);
        QCOMPARE(fakes->windows.activations, 2);
        QCOMPARE(fakes->scripts.scripts, (QStringList{script, script}));
        // Nothing else changes: the session goes on as it was.
        QVERIFY(model->messages().isEmpty());
        QCOMPARE(model->inputMode(), InputMode::Quiet);
        QCOMPARE(fakes->voice.starts + fakes->voice.stops, 0);
    }

    void selfActivationScriptNeedsAnIdentifierAndQuotesIt()
    {
        // The test executable's own folder is a bundle without an identifier: no script runs.
        fakes->voice.onWakePhraseDetected();
        settle();
        QCOMPARE(fakes->windows.activations, 1);
        QVERIFY(fakes->scripts.scripts.isEmpty());

        // An identifier cannot end the script's string literal early.
        useBundleIdentifier(QStringLiteral("odd\"id\\"));
        fakes->clock.advance(150ms);
        QCOMPARE(fakes->windows.activations, 2);
        QCOMPARE(fakes->scripts.scripts,
                 QStringList{QStringLiteral("tell application id \"odd\\\"id\\\\\"\n    activate\nend tell")});
    }

    void callbacksAfterTheModelIsGoneDoNothing()
    {
        auto provider = fakes->voice.importedPhotoTargetPathsProvider;
        auto onResult = fakes->voice.onComputerUseResult;
        auto onWake = fakes->wake->onWake;
        fakes->voice.onWakePhraseDetected();
        settle();
        model.reset();
        onResult({QStringLiteral("late"), std::nullopt});
        onWake(QStringLiteral("next photo"));
        settle();
        // The second activation, due after the model went, does not run.
        fakes->clock.advance(1s);
        QCOMPARE(fakes->windows.activations, 1);
        QVERIFY(fakes->computerUse.executed.isEmpty());
        RealtimeImportedPhotoTargetRequest request{QStringLiteral("lr_set_rating"), QStringLiteral("these"),
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        QCOMPARE(KORVANE_AWAIT(provider(request)), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(AppModelVoiceTest)
#include "tst_appmodelvoice.moc"
