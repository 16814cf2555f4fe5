#pragma once

#include "async/Task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>

namespace korvane::test {

// Runs the event loop until the task has ended, for at most `bound` of real time. Returns
// whether it ended.
template <typename T>
bool waitFor(const Task<T> &task, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(bound);
    while (task.isRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return !task.isRunning();
}

// The task's value after waiting for it; fails the test when it does not end in time.
#define KORVANE_AWAIT(task)                                                                  \
    [&]() -> decltype(auto) {                                                                \
        auto &&korvaneTask = (task);                                                         \
        if (!::korvane::test::waitFor(korvaneTask))                                          \
            qFatal("task did not finish within its bound at %s:%d", __FILE__, __LINE__);    \
        return korvaneTask.result();                                                         \
    }()

// A loopback port that nothing listens on just now, for a server that a test starts later.
// Taken below the kernel's ephemeral range (32768 and up), so the many outgoing connections of
// tests running at the same time can never be handed the same port in between.
quint16 freeListenPort();

// Sends `bytes` as one loopback connection, the way the application sends a plug-in command:
// connect, write everything, close. Waits at most `bound` for each step; false when one failed.
bool sendOverLoopback(quint16 port, const QByteArray &bytes, std::chrono::milliseconds bound);

// The "expires_at" of a plug-in command sent now that the plug-in should still carry out: `after`
// from now on the wall clock, in milliseconds since 1970 (UTC).
qint64 commandExpiry(std::chrono::milliseconds after = std::chrono::minutes(1));

// A memory figure of a process in KiB from /proc/PID/status ("VmRSS", "VmHWM"), or -1.
qint64 processMemoryKiB(qint64 pid, const QByteArray &field);

// The test process's peak resident memory in KiB while `work` runs, above what was resident when
// it began; -1 where the kernel cannot restart the peak (/proc/self/clear_refs), and under the
// address sanitizer, whose quarantine holds freed memory back (hundreds of MB) and so says nothing
// of what the program itself keeps. `work` runs either way.
qint64 peakMemoryGrowthKiB(const std::function<void()> &work);

// Writes `content` to `path`, making missing folders; fails the running test when it cannot.
void writeFile(const QString &path, const QByteArray &content);

// A temporary HOME (and state and config folders inside it) for the life of the object, so a
// test never touches the real home folder.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldState, m_oldConfig;
};

} // namespace korvane::test
