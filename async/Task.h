#pragma once

#include "async/Resume.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace korvane {

// Thrown by Task::result() when the coroutine was ended before it produced a result (its
// context object died while it waited).
class TaskCancelled : public std::runtime_error {
public:
    TaskCancelled() : std::runtime_error("task was cancelled") {}
};

namespace detail {

enum class TaskPhase { Running, Done, Cancelled };

// What a coroutine and its Task share. The coroutine frame owns itself and is destroyed when the
// body ends; the Task only holds this state, so dropping a Task never ends a running coroutine.
template <typename T>
struct TaskState {
    std::mutex mutex;
    TaskPhase phase = TaskPhase::Running;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::optional<ResumePoint> awaiter;

    // With the mutex held: throws unless the task finished with a value.
    void throwUnlessValue() const
    {
        if (phase == TaskPhase::Cancelled)
            throw TaskCancelled();
        if (phase != TaskPhase::Done)
            throw std::logic_error("Task::result() on a task that is still running");
        if (error)
            std::rethrow_exception(error);
    }

    // Called once, when the frame goes away: finished (a value or an error was recorded) or
    // destroyed early. The awaiter, if any, is resumed or ended accordingly.
    void settle(bool finished)
    {
        std::optional<ResumePoint> next;
        {
            std::lock_guard lock(mutex);
            phase = finished ? TaskPhase::Done : TaskPhase::Cancelled;
            next.swap(awaiter);
        }
        if (next) {
            if (finished)
                next->resume();
            else
                next->cancel();
        }
    }
};

template <typename T>
class TaskPromiseCommon : public PromiseBase {
public:
    TaskPromiseCommon() : m_state(std::make_shared<TaskState<T>>()) {}
    ~TaskPromiseCommon() { m_state->settle(m_finished); }

    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept
    {
        std::lock_guard lock(m_state->mutex);
        m_state->error = std::current_exception();
        m_finished = true;
    }

    const std::shared_ptr<TaskState<T>> &state() const { return m_state; }

protected:
    std::shared_ptr<TaskState<T>> m_state;
    bool m_finished = false;
};

} // namespace detail

// The result of an asynchronous operation written as a C++20 coroutine.
//
// GCC 12 miscompiles two coroutine forms, so neither appears in this code base: a co_await inside
// && or || (or ?:), and a braced temporary inside a co_await expression (it is destroyed twice).
// Put what is awaited, and its result, in named locals, one co_await per statement.
//
// The coroutine starts at once and runs until its first suspension. Whoever holds the Task may
// await it once (co_await from another coroutine of ours) or look at it from plain code
// (isDone(), result()). The awaiting coroutine is resumed from its own thread's event loop.
template <typename T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::TaskPromiseCommon<T> {
        Task get_return_object() { return Task(this->m_state); }
        template <typename U>
        void return_value(U &&v)
        {
            std::lock_guard lock(this->m_state->mutex);
            this->m_state->value.emplace(std::forward<U>(v));
            this->m_finished = true;
        }
    };

    Task() = default;

    bool isValid() const { return m_state != nullptr; }
    bool isDone() const { return phase() == detail::TaskPhase::Done; }
    bool isCancelled() const { return phase() == detail::TaskPhase::Cancelled; }
    bool isRunning() const { return phase() == detail::TaskPhase::Running; }

    // The value, or the coroutine's exception rethrown. Only once isDone() or isCancelled().
    T result()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->throwUnlessValue();
        if constexpr (std::is_copy_constructible_v<T>)
            return *m_state->value;
        else
            return std::move(*m_state->value);
    }

    auto operator co_await() { return Awaiter{m_state}; }

private:
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : m_state(std::move(state)) {}

    detail::TaskPhase phase() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->phase;
    }

    struct Awaiter {
        std::shared_ptr<detail::TaskState<T>> state;

        // Only a finished task continues the awaiter at once; a cancelled one has no result to
        // hand over, so await_suspend ends the awaiter instead.
        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->phase == detail::TaskPhase::Done;
        }
        template <typename Promise>
        bool await_suspend(std::coroutine_handle<Promise> handle)
        {
            std::lock_guard lock(state->mutex);
            if (state->phase != detail::TaskPhase::Running) {
                if (state->phase == detail::TaskPhase::Cancelled) {
                    // The awaited work ended early: the awaiter ends too.
                    ResumePoint(handle).cancel();
                    return true;
                }
                return false;
            }
            if (state->awaiter)
                throw std::logic_error("a Task can be awaited only once");
            state->awaiter.emplace(handle);
            return true;
        }
        T await_resume()
        {
            std::lock_guard lock(state->mutex);
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return std::move(*state->value);
        }
    };

    std::shared_ptr<detail::TaskState<T>> m_state;
};

template <>
struct Task<void>::promise_type : detail::TaskPromiseCommon<void> {
    Task get_return_object() { return Task(this->m_state); }
    void return_void()
    {
        std::lock_guard lock(this->m_state->mutex);
        this->m_finished = true;
    }
};

template <>
inline void Task<void>::result()
{
    std::lock_guard lock(m_state->mutex);
    m_state->throwUnlessValue();
}

} // namespace korvane
