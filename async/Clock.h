#pragma once

#include <QtGlobal>

class QTimer;

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace korvane {

using Milliseconds = std::chrono::milliseconds;

// The one source of time for every delay and timeout in Korvane. Services take a Clock in their
// constructor; tests hand them a VirtualClock so that an 8-second timeout passes in an instant.
class Clock {
public:
    using TimerId = quint64;
    using Callback = std::function<void()>;

    virtual ~Clock() = default;

    // Monotonic milliseconds; only differences mean anything.
    virtual qint64 nowMs() const = 0;

    // Runs `callback` once, `delay` from now, on the thread that called schedule().
    virtual TimerId schedule(Milliseconds delay, Callback callback) = 0;
    // Forgets a timer that has not fired yet. Unknown or fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // Blocks the calling thread for a short pause (the platform settling after an activation).
    virtual void block(Milliseconds duration) = 0;

    // The real clock, shared by the whole process.
    static Clock &system();
};

// Wall-clock time through Qt timers on the calling thread's event loop.
class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
    TimerId schedule(Milliseconds delay, Callback callback) override;
    void cancel(TimerId id) override;
    void block(Milliseconds duration) override;

private:
    mutable std::mutex m_mutex;
    TimerId m_next = 1;
    std::map<TimerId, QTimer *> m_timers;
};

// Time that moves only when a test says so. advance() fires every timer that falls due, in
// deadline order (equal deadlines in the order they were scheduled), and lets the event loop
// deliver the resumes in between, so a coroutine that sleeps again is woken at the right moment.
class VirtualClock final : public Clock {
public:
    qint64 nowMs() const override;
    TimerId schedule(Milliseconds delay, Callback callback) override;
    void cancel(TimerId id) override;
    // A blocking pause moves time forward and is recorded, but fires nothing by itself.
    void block(Milliseconds duration) override;

    void advance(Milliseconds duration);
    // Delivers pending resumes without moving time.
    static void settle();

    int pendingTimers() const;
    qint64 totalBlockedMs() const;

private:
    mutable std::mutex m_mutex;
    qint64 m_now = 0;
    qint64 m_blocked = 0;
    TimerId m_next = 1;
    // (deadline, id) orders by deadline, then by scheduling order.
    std::map<std::pair<qint64, TimerId>, Callback> m_timers;
};

} // namespace korvane
