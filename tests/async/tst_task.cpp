#include "async/Awaitables.h"
#include "async/Clock.h"
#include "async/Task.h"
#include "tests/support/TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <memory>
#include <stdexcept>
#include <thread>

using namespace korvane;
using namespace std::chrono_literals;

namespace {

// Emits on demand and records whether a slot connected to it is running.
class Emitter : public QObject {
    Q_OBJECT
public:
    bool emitting = false;
    void fire(int value)
    {
        emitting = true;
        Q_EMIT fired(value);
        emitting = false;
    }
Q_SIGNALS:
    void fired(int value);
};

// The object a coroutine belongs to; its body records what it did so a test can tell whether
// it ran after the object died.
struct Owner : QObject {
    QStringList *trace = nullptr;

    Task<void> sleepThenTouch(Clock &clock, Milliseconds delay)
    {
        trace->append(QStringLiteral("start"));
        co_await sleepFor(this, clock, delay);
        trace->append(QStringLiteral("touched ") + objectName()); // must not run for a dead owner
    }

    Task<int> waitForSignal(Clock &clock, Emitter *emitter)
    {
        auto values = co_await signalOrTimeout(this, clock, emitter, &Emitter::fired, std::nullopt);
        trace->append(QStringLiteral("signal ") + objectName());
        co_return values ? std::get<0>(*values) : -1;
    }
};

Task<int> immediate(int value, bool *started)
{
    *started = true;
    co_return value;
}

Task<int> sleepAndReturn(QObject *context, Clock &clock, Milliseconds delay, int value, QList<int> *order)
{
    co_await sleepFor(context, clock, delay);
    order->append(value);
    co_return value;
}

Task<int> throwAfterSleep(QObject *context, Clock &clock)
{
    co_await sleepFor(context, clock, 10ms);
    throw std::runtime_error("boom");
    co_return 0;
}

Task<QString> awaitThrowing(QObject *context, Clock &clock)
{
    try {
        co_await throwAfterSleep(context, clock);
    } catch (const std::runtime_error &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

Task<int> sum(QObject *context, Clock &clock, QList<int> *order)
{
    const int a = co_await sleepAndReturn(context, clock, 5ms, 1, order);
    const int b = co_await sleepAndReturn(context, clock, 5ms, 2, order);
    co_return a + b;
}

// Awaits a task handed in from outside; records when it carries on.
Task<void> awaitHandedTask(Task<void> inner, QStringList *trace)
{
    co_await inner;
    trace->append(QStringLiteral("carried on"));
}

Task<bool> resumedInsideEmit(QObject *context, Clock &clock, Emitter *emitter)
{
    co_await signalOrTimeout(context, clock, emitter, &Emitter::fired, std::nullopt);
    co_return emitter->emitting;
}

Task<std::optional<int>> signalWithTimeout(QObject *context, Clock &clock, Emitter *emitter, Milliseconds timeout)
{
    auto values = co_await signalOrTimeout(context, clock, emitter, &Emitter::fired, timeout);
    if (!values)
        co_return std::nullopt;
    co_return std::get<0>(*values);
}

// The value of the first emission and the thread the coroutine carried on in.
Task<std::pair<int, QThread *>> signalAndThread(QObject *context, Clock &clock, Emitter *emitter)
{
    auto values = co_await signalOrTimeout(context, clock, emitter, &Emitter::fired, 1s);
    co_return std::make_pair(values ? std::get<0>(*values) : -1, QThread::currentThread());
}

Task<std::pair<bool, int>> fetch(QObject *context, Clock &clock, QNetworkReply *reply, std::optional<Milliseconds> timeout)
{
    const bool finished = co_await replyFinished(context, clock, reply, timeout);
    co_return std::make_pair(finished, static_cast<int>(reply->error()));
}

} // namespace

class TestTask : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsAtOnce()
    {
        bool started = false;
        auto task = immediate(7, &started);
        QVERIFY(started);
        QVERIFY(task.isDone());
        QCOMPARE(task.result(), 7);
    }

    void awaitingChainsResults()
    {
        QObject context;
        QList<int> order;
        auto task = sum(&context, Clock::system(), &order);
        QCOMPARE(KORVANE_AWAIT(task), 3);
        QCOMPARE(order, (QList<int>{1, 2}));
    }

    void droppedTaskStillCompletes()
    {
        QObject context;
        VirtualClock clock;
        QList<int> order;
        {
            auto dropped = sleepAndReturn(&context, clock, 100ms, 42, &order);
            QVERIFY(dropped.isRunning());
        }
        clock.advance(100ms);
        QCOMPARE(order, (QList<int>{42}));
    }

    void exceptionReachesAwaiter()
    {
        QObject context;
        auto task = awaitThrowing(&context, Clock::system());
        QCOMPARE(KORVANE_AWAIT(task), QStringLiteral("boom"));

        auto direct = throwAfterSleep(&context, Clock::system());
        QVERIFY(test::waitFor(direct));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, direct.result());
    }

    void deadContextEndsCoroutineQuietly()
    {
        VirtualClock clock;
        QStringList trace;
        auto owner = std::make_unique<Owner>();
        owner->trace = &trace;
        auto task = owner->sleepThenTouch(clock, 1s);
        owner.reset();
        clock.advance(2s);
        QCOMPARE(trace, QStringList{QStringLiteral("start")});
        QVERIFY(task.isCancelled());
        QVERIFY_THROWS_EXCEPTION(TaskCancelled, task.result());

        // Awaited afterwards, the ended task has no result to give: the awaiter ends as well
        // instead of going on.
        auto outer = awaitHandedTask(task, &trace);
        VirtualClock::settle();
        QVERIFY(outer.isCancelled());
        QCOMPARE(trace, QStringList{QStringLiteral("start")});
    }

    void deadContextEndsSignalWaitAndItsAwaiter()
    {
        VirtualClock clock;
        QStringList trace;
        Emitter emitter;
        auto owner = std::make_unique<Owner>();
        owner->trace = &trace;
        auto inner = owner->waitForSignal(clock, &emitter);
        owner.reset();
        VirtualClock::settle();
        QVERIFY(inner.isCancelled());
        emitter.fire(1);
        VirtualClock::settle();
        QVERIFY(trace.isEmpty());
    }

    void resumeNeverRunsInsideEmit()
    {
        QObject context;
        Emitter emitter;
        auto task = resumedInsideEmit(&context, Clock::system(), &emitter);
        emitter.fire(3);
        QVERIFY(task.isRunning()); // resumes from the event loop, not from fire()
        QCOMPARE(KORVANE_AWAIT(task), false);
    }

    void signalDeliversArgumentsOrTimesOut()
    {
        QObject context;
        VirtualClock clock;
        Emitter emitter;

        auto delivered = signalWithTimeout(&context, clock, &emitter, 1s);
        emitter.fire(5);
        emitter.fire(6); // only the first emission counts
        VirtualClock::settle();
        QCOMPARE(delivered.result(), std::optional<int>(5));
        QCOMPARE(clock.pendingTimers(), 0); // the timeout was withdrawn

        auto timedOut = signalWithTimeout(&context, clock, &emitter, 1s);
        clock.advance(999ms);
        QVERIFY(timedOut.isRunning());
        clock.advance(1ms);
        QCOMPARE(timedOut.result(), std::optional<int>());
        emitter.fire(7); // too late, and harmless
        VirtualClock::settle();
    }

    void signalFromAnotherThreadResumesOnTheAwaitingThread()
    {
        QObject context;
        VirtualClock clock;
        Emitter emitter;
        auto task = signalAndThread(&context, clock, &emitter);
        std::thread worker([&emitter]() { emitter.fire(9); });
        worker.join();
        VirtualClock::settle();
        QVERIFY(task.isDone());
        QCOMPARE(task.result(), std::make_pair(9, QThread::currentThread()));
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void virtualClockMakesLongWaitsInstant()
    {
        QObject context;
        VirtualClock clock;
        QList<int> order;
        QElapsedTimer real;
        real.start();
        auto eight = sleepAndReturn(&context, clock, 8s, 8, &order);
        clock.advance(7999ms);
        QVERIFY(eight.isRunning());
        clock.advance(1ms);
        QVERIFY(eight.isDone());
        QCOMPARE(clock.nowMs(), 8000);
        QVERIFY(real.elapsed() < 2000);
    }

    void sleepersWakeInDeadlineOrder()
    {
        QObject context;
        VirtualClock clock;
        QList<int> order;
        auto c = sleepAndReturn(&context, clock, 300ms, 3, &order);
        auto a = sleepAndReturn(&context, clock, 100ms, 1, &order);
        auto b = sleepAndReturn(&context, clock, 200ms, 2, &order);
        auto a2 = sleepAndReturn(&context, clock, 100ms, 11, &order); // same deadline: scheduled later, wakes later
        clock.advance(1s);
        QCOMPARE(order, (QList<int>{1, 11, 2, 3}));
    }

    void chainedSleepsUnderVirtualClock()
    {
        // A coroutine that sleeps again after waking is woken at the right virtual moment.
        QObject context;
        VirtualClock clock;
        QList<int> order;
        auto twice = sum(&context, clock, &order);
        auto other = sleepAndReturn(&context, clock, 7ms, 7, &order);
        clock.advance(20ms);
        QCOMPARE(order, (QList<int>{1, 7, 2}));
        QCOMPARE(twice.result(), 3);
    }

    void replyFinishedOrAbortedOnTimeout()
    {
        QObject context;
        QNetworkAccessManager manager;

        auto ok = fetch(&context, Clock::system(), manager.get(QNetworkRequest(QUrl(QStringLiteral("data:,hello")))),
                        std::nullopt);
        const auto [finished, error] = KORVANE_AWAIT(ok);
        QVERIFY(finished);
        QCOMPARE(error, int(QNetworkReply::NoError));

        // A server that accepts and never answers: the timeout aborts the request.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        VirtualClock clock;
        auto *reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()))));
        auto slow = fetch(&context, clock, reply, 8s);
        QTRY_VERIFY(silent.hasPendingConnections() || silent.isListening());
        clock.advance(8s);
        QVERIFY(test::waitFor(slow));
        QCOMPARE(slow.result().first, false);
        QCOMPARE(slow.result().second, int(QNetworkReply::OperationCanceledError));
        reply->deleteLater();
    }
};

QTEST_GUILESS_MAIN(TestTask)
#include "tst_task.moc"
