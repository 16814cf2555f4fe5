#include "async/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace korvane {

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

qint64 SystemClock::nowMs() const
{
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

Clock::TimerId SystemClock::schedule(Milliseconds delay, Callback callback)
{
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_next++;
        m_timers.emplace(id, timer);
    }
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, callback = std::move(callback)]() {
        {
            std::lock_guard lock(m_mutex);
            if (m_timers.erase(id) == 0)
                return; // cancelled while the timeout was on its way
        }
        timer->deleteLater();
        callback();
    });
    timer->start(std::max<qint64>(0, delay.count()));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    QTimer *timer = nullptr;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        timer = it->second;
        m_timers.erase(it);
    }
    timer->deleteLater();
}

void SystemClock::block(Milliseconds duration)
{
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, duration.count())));
}

qint64 VirtualClock::nowMs() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

Clock::TimerId VirtualClock::schedule(Milliseconds delay, Callback callback)
{
    std::lock_guard lock(m_mutex);
    const TimerId id = m_next++;
    m_timers.emplace(std::make_pair(m_now + std::max<qint64>(0, delay.count()), id), std::move(callback));
    return id;
}

void VirtualClock::cancel(TimerId id)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->first.second == id) {
            m_timers.erase(it);
            return;
        }
    }
}

void VirtualClock::block(Milliseconds duration)
{
    std::lock_guard lock(m_mutex);
    m_now += duration.count();
    m_blocked += duration.count();
}

void VirtualClock::settle()
{
    // Resumes are posted events; a resumed coroutine may post more, so run until quiet.
    QEventLoop loop;
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        if (!loop.processEvents(QEventLoop::AllEvents))
            break;
    }
}

void VirtualClock::advance(Milliseconds duration)
{
    qint64 target;
    {
        std::lock_guard lock(m_mutex);
        target = m_now + duration.count();
    }
    settle();
    for (;;) {
        Callback due;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_timers.begin();
            if (it == m_timers.end() || it->first.first > target)
                break;
            m_now = std::max(m_now, it->first.first);
            due = std::move(it->second);
            m_timers.erase(it);
        }
        due();
        settle();
    }
    {
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, target);
    }
    settle();
}

int VirtualClock::pendingTimers() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_timers.size());
}

qint64 VirtualClock::totalBlockedMs() const
{
    std::lock_guard lock(m_mutex);
    return m_blocked;
}

} // namespace korvane
