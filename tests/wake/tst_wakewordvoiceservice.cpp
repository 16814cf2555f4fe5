// The wake-phrase listener against a scripted recogniser, a hand-fed microphone and virtual time.

#include "tests/wake/WakeFakes.h"
#include "voice/WakeWordVoiceService.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;
using namespace std::chrono_literals;

namespace {

// Builds a listener and records its callbacks, in order, as text.
struct Fixture {
    FakeSpeechAuthorizer authorizer;
    VirtualClock clock;
    ScriptedSpeechRecognizer *recognizer = nullptr;
    CallbackCapture *capture = nullptr;
    std::unique_ptr<WakeWordVoiceService> service;
    QStringList events;

    explicit Fixture(bool withRecognizer = true)
    {
        auto ownedRecognizer = withRecognizer ? std::make_unique<ScriptedSpeechRecognizer>() : nullptr;
        recognizer = ownedRecognizer.get();
        auto ownedCapture = std::make_unique<CallbackCapture>();
        capture = ownedCapture.get();
        service = std::make_unique<WakeWordVoiceService>(authorizer, std::move(ownedRecognizer),
                                                         std::move(ownedCapture), clock);
        service->onWake = [this](std::optional<QString> command) {
            events.append(command ? QStringLiteral("wake:") + *command : QStringLiteral("wake"));
        };
        service->onListeningStateChange = [this](bool listening) {
            events.append(listening ? QStringLiteral("listening") : QStringLiteral("stopped"));
        };
        service->onError = [this](const QString &message) { events.append(QStringLiteral("error:") + message); };
    }

    // Starts and waits for the listening report of task number `taskIndex`.
    void startListening(int taskIndex = 0)
    {
        const auto before = events.size();
        service->start();
        QTRY_VERIFY(events.size() > before);
        QCOMPARE(events.last(), QStringLiteral("listening"));
        QTRY_COMPARE(recognizer->taskCount(), taskIndex + 1);
    }

    // Lets everything queued on the listener's thread and for the callbacks run. The listener's
    // thread answers in order, so a stop() queued behind earlier work has seen all of it.
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(5);
            VirtualClock::settle();
        }
    }
};

} // namespace

class TestWakeWordVoiceService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void partialTranscriptWakesOnceWithCommand()
    {
        Fixture f;
        f.startListening();
        const auto request = f.recognizer->task(0)->request;
        QVERIFY(request->shouldReportPartialResults);
        QVERIFY(request->requiresOnDeviceRecognition);
        QCOMPARE(request->taskHint, SpeechTaskHint::Dictation);
        QCOMPARE(request->contextualStrings, (QStringList{"Hey Korva", "Korva", "Korvane"}));

        // Microphone blocks reach the running request.
        f.capture->push(AudioBlock{f.capture->format(), QByteArray(2048, '\1')});
        QCOMPARE(request->take(0).blocks.size(), 1);

        f.recognizer->task(0)->partial(QStringLiteral("Hey Korva open Lightroom"));
        QTRY_COMPARE(f.events, (QStringList{"listening", "stopped", "wake:open lightroom"}));
        QVERIFY(f.recognizer->isCancelled(0));
        QVERIFY(!f.capture->isRunning());

        // The final result of the same words comes from the ended task: nothing more happens.
        f.recognizer->task(0)->final(QStringLiteral("Hey Korva open Lightroom"));
        f.settle();
        QCOMPARE(f.events.size(), 3);
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    void wakePhrasesAndCommands_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("event"); // empty: no wake

        QTest::newRow("phrase alone gives no command") << "hey korva" << "wake";
        QTest::newRow("third phrase, punctuation dropped") << "Hey Korvie, next photo" << "wake:next photo";
        QTest::newRow("prefix of a longer word") << "hey korvx" << "wake:x";
        QTest::newRow("substring, not whole words") << "hey korvaexposure up" << "wake:exposure up";
        QTest::newRow("phrase later in the text") << "so um hey gorwa pick this photo" << "wake:pick this photo";
        QTest::newRow("last phrase of the list") << "Hey Carver, rate 3 stars." << "wake:rate 3 stars";
        QTest::newRow("blanks collapsed") << "hey   korwa    next   photo  " << "wake:next photo";
        QTest::newRow("sign and decimal point kept") << "Hey Korva, set exposure to -0.5." << "wake:set exposure to -0.5";
        QTest::newRow("punctuation inside the phrase") << "Hey, Korva!" << "wake";
        QTest::newRow("name without hey") << "korva next photo" << "";
        QTest::newRow("no wake phrase") << "hello there, open the window" << "";
    }

    void wakePhrasesAndCommands()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, event);
        Fixture f;
        f.startListening();
        f.recognizer->task(0)->partial(transcript);
        if (event.isEmpty()) {
            f.settle();
            QCOMPARE(f.events, QStringList{"listening"});
            QVERIFY(f.capture->isRunning());
        } else {
            QTRY_COMPARE(f.events, (QStringList{"listening", "stopped", event}));
        }
    }

    void repeatedPhraseWithinOneSecondIsIgnored()
    {
        Fixture f;
        f.startListening();
        f.recognizer->task(0)->partial(QStringLiteral("hey korva"));
        QTRY_COMPARE(f.events.size(), 3);

        f.startListening(1);
        f.clock.advance(990ms);
        f.recognizer->task(1)->partial(QStringLiteral("hey korva next photo"));
        f.settle();
        QCOMPARE(f.events.last(), QStringLiteral("listening"));

        f.clock.advance(10ms);
        f.recognizer->task(1)->partial(QStringLiteral("hey korva next photo"));
        QTRY_COMPARE(f.events.last(), QStringLiteral("wake:next photo"));
    }

    void finalResultOrErrorRestartsAfterOneTenth_data()
    {
        QTest::addColumn<bool>("error");
        QTest::newRow("final result") << false;
        QTest::newRow("recognition error") << true;
    }

    void finalResultOrErrorRestartsAfterOneTenth()
    {
        QFETCH(bool, error);
        Fixture f;
        f.startListening();
        if (error)
            f.recognizer->task(0)->fail();
        else
            f.recognizer->task(0)->final(QStringLiteral("what a lovely day"));
        QTRY_COMPARE(f.events, (QStringList{"listening", "stopped"}));
        QTRY_COMPARE(f.clock.pendingTimers(), 1);
        QVERIFY(f.recognizer->isCancelled(0));

        f.clock.advance(99ms);
        f.settle();
        QCOMPARE(f.recognizer->taskCount(), 1);
        f.clock.advance(1ms);
        QTRY_COMPARE(f.events, (QStringList{"listening", "stopped", "listening"}));
        QTRY_COMPARE(f.recognizer->taskCount(), 2);
        QCOMPARE(f.capture->starts(), 2);
        QVERIFY(f.capture->isRunning());
        // Errors of the recogniser are never reported to the user.
        QVERIFY(!f.events.join(' ').contains("error"));
    }

    void lateResultOfAReplacedTaskIsIgnored()
    {
        Fixture f;
        f.startListening();
        f.recognizer->task(0)->fail();
        QTRY_COMPARE(f.clock.pendingTimers(), 1);
        f.clock.advance(100ms);
        QTRY_COMPARE(f.recognizer->taskCount(), 2);

        // The first task answers once more: neither a wake nor a stop of the new task.
        f.recognizer->task(0)->final(QStringLiteral("hey korva next photo"));
        f.settle();
        QCOMPARE(f.events, (QStringList{"listening", "stopped", "listening"}));
        QVERIFY(!f.recognizer->isCancelled(1));

        f.recognizer->task(1)->partial(QStringLiteral("hey korva next photo"));
        QTRY_COMPARE(f.events.last(), QStringLiteral("wake:next photo"));
    }

    void startTwiceStartsOnceAndStopEndsEverything()
    {
        Fixture f;
        f.service->start();
        f.service->start();
        QTRY_COMPARE(f.events, QStringList{"listening"});
        f.settle();
        QCOMPARE(f.recognizer->taskCount(), 1);
        QCOMPARE(f.capture->starts(), 1);

        f.service->stop();
        QTRY_COMPARE(f.events, (QStringList{"listening", "stopped"}));
        QVERIFY(f.recognizer->isCancelled(0));
        QVERIFY(!f.capture->isRunning());

        // A result from the cancelled task neither wakes nor restarts; stopping again says nothing.
        f.recognizer->task(0)->partial(QStringLiteral("hey korva"));
        f.recognizer->task(0)->fail();
        f.service->stop();
        f.settle();
        QCOMPARE(f.clock.pendingTimers(), 0);
        QCOMPARE(f.events, (QStringList{"listening", "stopped"}));

        f.startListening(1);
        QCOMPARE(f.events, (QStringList{"listening", "stopped", "listening"}));
    }

    void stopCancelsAPendingRestart()
    {
        Fixture f;
        f.startListening();
        f.recognizer->task(0)->final(QStringLiteral("nothing here"));
        QTRY_COMPARE(f.clock.pendingTimers(), 1);
        f.service->stop();
        f.settle();
        f.clock.advance(200ms);
        f.settle();
        QCOMPARE(f.recognizer->taskCount(), 1);
        QCOMPARE(f.events, (QStringList{"listening", "stopped"}));
        QVERIFY(!f.capture->isRunning());
    }

    void refusedPermissionReportsAndStartsNothing()
    {
        Fixture f;
        f.authorizer.status = SpeechAuthorizationStatus::Denied;
        f.service->start();
        QTRY_COMPARE(f.events,
                     QStringList{"error:Speech recognition permission is required for wake phrase listening."});
        f.settle();
        QCOMPARE(f.capture->starts(), 0);
        QCOMPARE(f.recognizer->taskCount(), 0);
    }

    void microphoneThatWillNotStart()
    {
        // At the start: the error, and nothing listens.
        Fixture f;
        f.capture->failStart = true;
        f.service->start();
        QTRY_COMPARE(f.events, QStringList{"error:No microphone is connected."});
        f.settle();
        QCOMPARE(f.recognizer->taskCount(), 0);

        // At a restart: the error once, stopped, no further try.
        f.capture->failStart = false;
        f.startListening();
        f.capture->failStart = true;
        f.recognizer->task(0)->fail();
        QTRY_COMPARE(f.clock.pendingTimers(), 1);
        f.clock.advance(100ms);
        QTRY_COMPARE(f.events.last(), QStringLiteral("error:No microphone is connected."));
        f.clock.advance(1s);
        f.settle();
        QCOMPARE(f.clock.pendingTimers(), 0);
        QCOMPARE(f.events, (QStringList{"error:No microphone is connected.", "listening", "stopped",
                                        "error:No microphone is connected."}));
    }

    // A microphone the sound server took away, or a sound server that is not running when the
    // listener starts: reported once, then looked for again quietly, 0.1 s later and every second
    // after that, until it is back, and no more once the listener is stopped.
    void lostMicrophoneIsRecoveredUntilStopped_data()
    {
        QTest::addColumn<bool>("absentAtStart");
        QTest::addColumn<QStringList>("told");
        // A server that comes back may not have its microphone yet: while the listener looks for
        // it, any refused start is only a reason to look again.
        QTest::newRow("lost while listening")
            << false << QStringList{"listening", "error:No sound server is running.", "stopped"};
        QTest::newRow("no sound server at the start") << true << QStringList{"error:No sound server is running."};
    }

    void lostMicrophoneIsRecoveredUntilStopped()
    {
        QFETCH(bool, absentAtStart);
        QFETCH(QStringList, told);
        Fixture f;
        if (absentAtStart) {
            f.capture->noServer = true;
            f.service->start();
        } else {
            f.startListening();
            f.capture->failStart = true;
            f.capture->interrupt(QStringLiteral("No sound server is running."));
            QTRY_VERIFY(f.recognizer->isCancelled(0));
        }
        QTRY_COMPARE(f.events, told);
        const int tasks = f.recognizer->taskCount();
        const int tries = f.capture->tries();
        QTRY_COMPARE(f.clock.pendingTimers(), 1);
        f.clock.advance(100ms);
        QTRY_COMPARE(f.capture->tries(), tries + 1);
        for (int i = 2; i <= 4; ++i) {
            QTRY_COMPARE(f.clock.pendingTimers(), 1);
            f.clock.advance(999ms);
            f.settle();
            QCOMPARE(f.capture->tries(), tries + i - 1);
            f.clock.advance(1ms);
            QTRY_COMPARE(f.capture->tries(), tries + i);
        }
        // The application asking again meanwhile tries at once, says nothing new, and leaves one
        // look waiting.
        f.service->start();
        QTRY_COMPARE(f.capture->tries(), tries + 5);
        f.settle();
        QCOMPARE(f.clock.pendingTimers(), 1);
        QCOMPARE(f.events, told);

        f.capture->failStart = false;
        f.capture->noServer = false;
        f.clock.advance(1s);
        QTRY_COMPARE(f.events.last(), QStringLiteral("listening"));
        QTRY_COMPARE(f.recognizer->taskCount(), tasks + 1);
        QCOMPARE(f.events.size(), told.size() + 1);

        // Once it is back, a second loss is reported again; stop() ends the search for it.
        f.capture->noServer = true;
        f.capture->interrupt(QStringLiteral("No sound server is running."));
        QTRY_COMPARE(f.events.size(), told.size() + 3);
        f.service->stop();
        f.settle();
        f.clock.advance(5s);
        f.settle();
        QCOMPARE(f.clock.pendingTimers(), 0);
        QCOMPARE(f.events.size(), told.size() + 3);
        QCOMPARE(f.recognizer->taskCount(), tasks + 1);

        // A report that arrives after the listener stopped finds nothing to end.
        f.capture->interrupt(QStringLiteral("late"));
        f.settle();
        QCOMPARE(f.events.size(), told.size() + 3);
    }

    void withoutRecognizerListensButHearsNothing()
    {
        Fixture f(false);
        f.service->start();
        QTRY_COMPARE(f.events, QStringList{"listening"});
        QVERIFY(f.capture->isRunning());
        f.capture->push(AudioBlock{f.capture->format(), QByteArray(2048, '\0')});
        f.service->stop();
        QTRY_COMPARE(f.events, (QStringList{"listening", "stopped"}));
    }

    void destroyedWhileListening()
    {
        Fixture f;
        f.startListening();
        auto task = f.recognizer->task(0);
        f.service.reset();
        QVERIFY(task->cancelled);
        // A late answer after the listener is gone reaches nothing.
        task->partial(QStringLiteral("hey korva"));
        f.settle();
        QCOMPARE(f.events, QStringList{"listening"});
    }
};

QTEST_GUILESS_MAIN(TestWakeWordVoiceService)
#include "tst_wakewordvoiceservice.moc"
