#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>

namespace korvane {

namespace detail {

// Whether a coroutine frame still exists. Resumes that wait in the event queue check it first,
// so a frame destroyed in the meantime is never touched.
struct FrameGuard {
    std::atomic<bool> alive{true};
};

// Every coroutine promise of ours derives from this, so an awaitable can find the guard of the
// coroutine that awaits it.
class PromiseBase {
public:
    PromiseBase() : m_guard(std::make_shared<FrameGuard>()) {}
    ~PromiseBase() { m_guard->alive = false; }
    PromiseBase(const PromiseBase &) = delete;
    PromiseBase &operator=(const PromiseBase &) = delete;

    const std::shared_ptr<FrameGuard> &guard() const { return m_guard; }

private:
    std::shared_ptr<FrameGuard> m_guard;
};

// An object living in the calling thread; resumes are posted to it so that they run from that
// thread's event loop.
QObject *threadAnchor();

// Posts `fn` to the event loop that `anchor` belongs to. Does nothing when the anchor is gone.
void post(const QPointer<QObject> &anchor, std::function<void()> fn);

} // namespace detail

// Where a suspended coroutine continues: its handle, the event loop of the thread that
// suspended it, and optionally a context object. Resuming and cancelling are posted, never run
// inside the caller (so never inside a signal emission), and only the first of them counts.
// When the context is gone by the time the resume runs, the coroutine is destroyed instead of
// resumed: it ends quietly without touching the object it belonged to.
class ResumePoint {
public:
    ResumePoint() = default;

    template <typename Promise>
    ResumePoint(std::coroutine_handle<Promise> handle, QObject *context = nullptr)
        : m_handle(handle),
          m_guard(handle.promise().guard()),
          m_anchor(detail::threadAnchor()),
          m_context(context),
          m_hasContext(context != nullptr),
          m_fired(std::make_shared<std::atomic<bool>>(false))
    {
    }

    // Continue the coroutine soon. Returns false when resume() or cancel() already ran.
    bool resume() const { return schedule(false); }
    // End the coroutine soon without running any more of its body.
    bool cancel() const { return schedule(true); }

    bool contextAlive() const { return !m_hasContext || !m_context.isNull(); }

private:
    bool schedule(bool destroyFrame) const;

    std::coroutine_handle<> m_handle;
    std::shared_ptr<detail::FrameGuard> m_guard;
    QPointer<QObject> m_anchor;
    QPointer<QObject> m_context;
    bool m_hasContext = false;
    std::shared_ptr<std::atomic<bool>> m_fired;
};

} // namespace korvane
