#pragma once

#include "async/Clock.h"
#include "async/Resume.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>

namespace korvane {

// co_await sleepFor(this, clock, 100ms): resumes after the delay. When `context` is destroyed in
// the meantime, the coroutine ends without running further.
class SleepAwaitable {
public:
    SleepAwaitable(QObject *context, Clock &clock, Milliseconds delay)
        : m_context(context), m_clock(clock), m_delay(delay)
    {
    }

    bool await_ready() const noexcept { return false; }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> handle)
    {
        ResumePoint point(handle, m_context);
        m_clock.schedule(m_delay, [point]() { point.resume(); });
    }
    void await_resume() const noexcept {}

private:
    QObject *m_context;
    Clock &m_clock;
    Milliseconds m_delay;
};

inline SleepAwaitable sleepFor(QObject *context, Clock &clock, Milliseconds delay)
{
    return SleepAwaitable(context, clock, delay);
}

namespace detail {

template <typename Signal>
struct SignalTraits;

template <typename Class, typename... Args>
struct SignalTraits<void (Class::*)(Args...)> {
    using Sender = Class;
    using Values = std::tuple<std::decay_t<Args>...>;
};

} // namespace detail

// co_await signalOrTimeout(this, clock, sender, &Sender::signal, timeout): the signal's
// arguments, or nothing when the timeout passed first or the sender was destroyed. A timeout of
// nullopt waits without bound. The wait ends quietly when `context` is destroyed.
template <typename Signal>
class SignalAwaitable {
public:
    using Sender = typename detail::SignalTraits<Signal>::Sender;
    using Values = typename detail::SignalTraits<Signal>::Values;

    SignalAwaitable(QObject *context, Clock &clock, const Sender *sender, Signal signal,
                    std::optional<Milliseconds> timeout)
        : m_context(context), m_clock(clock), m_sender(const_cast<Sender *>(sender)), m_signal(signal),
          m_timeout(timeout), m_shared(std::make_shared<Shared>())
    {
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> handle)
    {
        auto shared = m_shared;
        // The sender may emit from another thread while the connections are still being made;
        // finish() waits for the set-up so it never sees a half-written connection or timer.
        std::lock_guard setUp(shared->mutex);
        shared->point = ResumePoint(handle, m_context);
        // The lambdas run inside the emitting call; they only record and post. Only the first of
        // them resumes, and the signal's values are in place before it does.
        shared->fired = QObject::connect(m_sender.data(), m_signal, detail::threadAnchor(),
                                         [shared](auto &&...args) {
                                             if (!shared->finish())
                                                 return;
                                             shared->values.emplace(std::forward<decltype(args)>(args)...);
                                             shared->resume();
                                         },
                                         Qt::DirectConnection);
        shared->gone = QObject::connect(m_sender.data(), &QObject::destroyed, detail::threadAnchor(),
                                        [shared]() {
                                            if (shared->finish())
                                                shared->resume();
                                        },
                                        Qt::DirectConnection);
        if (m_context) {
            shared->contextGone = QObject::connect(m_context, &QObject::destroyed, detail::threadAnchor(),
                                                   [shared]() {
                                                       shared->finish();
                                                       shared->point.cancel();
                                                   },
                                                   Qt::DirectConnection);
        }
        if (m_timeout) {
            shared->timer = m_clock.schedule(*m_timeout, [shared]() {
                if (shared->finish())
                    shared->resume();
            });
            shared->clock = &m_clock;
        }
    }

    std::optional<Values> await_resume() { return std::move(m_shared->values); }

private:
    struct Shared {
        std::mutex mutex;
        std::atomic<bool> done{false};
        ResumePoint point;
        std::optional<Values> values;
        QMetaObject::Connection fired, gone, contextGone;
        Clock *clock = nullptr;
        Clock::TimerId timer = 0;

        // True for the first of the signal, the timeout and the sender's end.
        bool finish()
        {
            if (done.exchange(true))
                return false;
            std::lock_guard lock(mutex);
            QObject::disconnect(fired);
            QObject::disconnect(gone);
            QObject::disconnect(contextGone);
            if (clock)
                clock->cancel(timer);
            return true;
        }
        void resume() { point.resume(); }
    };

    QObject *m_context;
    Clock &m_clock;
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::optional<Milliseconds> m_timeout;
    std::shared_ptr<Shared> m_shared;
};

template <typename Sender, typename Signal>
SignalAwaitable<Signal> signalOrTimeout(QObject *context, Clock &clock, const Sender *sender, Signal signal,
                                        std::optional<Milliseconds> timeout)
{
    return SignalAwaitable<Signal>(context, clock, sender, signal, timeout);
}

// co_await replyFinished(this, clock, reply, timeout): resumes when the reply has finished.
// When the timeout passes first the reply is aborted (it then reports OperationCanceledError).
class ReplyAwaitable {
public:
    ReplyAwaitable(QObject *context, Clock &clock, QNetworkReply *reply, std::optional<Milliseconds> timeout)
        : m_reply(reply), m_inner(context, clock, reply, &QNetworkReply::finished, timeout)
    {
    }

    bool await_ready() const noexcept { return m_reply.isNull() || m_reply->isFinished(); }
    template <typename Promise>
    void await_suspend(std::coroutine_handle<Promise> handle)
    {
        m_inner.await_suspend(handle);
    }
    // True when the reply finished by itself, false after a time-out (the reply was aborted).
    bool await_resume()
    {
        const bool finished = m_inner.await_resume().has_value() || m_reply.isNull() || m_reply->isFinished();
        if (!finished && m_reply)
            m_reply->abort();
        return finished;
    }

private:
    QPointer<QNetworkReply> m_reply;
    SignalAwaitable<void (QNetworkReply::*)()> m_inner;
};

inline ReplyAwaitable replyFinished(QObject *context, Clock &clock, QNetworkReply *reply,
                                    std::optional<Milliseconds> timeout = std::nullopt)
{
    return ReplyAwaitable(context, clock, reply, timeout);
}

} // namespace korvane
