#pragma once

#include "core/clock.h"

#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ads {

// A timer member that may be cancelled or restarted from inside its own callback: a cancelled
// timer is stopped at once and released on the next turn of the event loop.
class AdTimerSlot {
public:
    AdTimerSlot() = default;
    AdTimerSlot(const AdTimerSlot &) = delete;
    AdTimerSlot &operator=(const AdTimerSlot &) = delete;
    ~AdTimerSlot() { cancel(); }

    void start(core::Clock &clock, std::chrono::milliseconds delay, std::function<void()> callback,
        bool repeating = false)
    {
        cancel();
        m_timer = clock.start(delay, std::move(callback), repeating);
    }
    void cancel()
    {
        if (!m_timer)
            return;
        m_timer->cancel();
        std::shared_ptr<core::ClockTimer> retired(std::move(m_timer));
        QTimer::singleShot(0, [retired] {});
    }
    bool isActive() const { return m_timer && m_timer->isActive(); }

private:
    std::unique_ptr<core::ClockTimer> m_timer;
};

namespace detail {

template<class T>
struct AdWaitState {
    bool finished = false;
    bool timedOut = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void wake()
    {
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
};

template<class T>
QCoro::Task<> adRunInto(std::shared_ptr<AdWaitState<T>> state, QCoro::Task<T> task)
{
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    state->wake();
}

} // namespace detail

// The task's value, or none when it has not finished within the limit; its exception is rethrown.
// A task that finishes after the limit is left to end on its own.
template<class T>
QCoro::Task<std::optional<T>> adAwaitWithin(
    core::Clock &clock, QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::AdWaitState<T>>();
    detail::adRunInto(state, std::move(task));
    if (!state->finished) {
        AdTimerSlot timer;
        timer.start(clock, limit, [state] {
            state->timedOut = true;
            state->wake();
        });
        struct Awaiter {
            detail::AdWaitState<T> *state;
            bool await_ready() const noexcept { return state->finished || state->timedOut; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
            void await_resume() const noexcept { }
        };
        co_await Awaiter {state.get()};
    }
    if (!state->finished)
        co_return std::nullopt;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

// Something several callers may wait for; each waiter resumes once it is done.
class AdCompletion {
public:
    bool isDone() const { return m_done; }
    void finish()
    {
        m_done = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            waiter.resume();
    }
    auto operator co_await()
    {
        struct Awaiter {
            AdCompletion *completion;
            bool await_ready() const noexcept { return completion->m_done; }
            void await_suspend(std::coroutine_handle<> handle) { completion->m_waiters.push_back(handle); }
            void await_resume() const noexcept { }
        };
        return Awaiter {this};
    }

private:
    bool m_done = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// A number in [0, 1); the services take one so that tests can fix the draws.
using AdRandom = std::function<double()>;
AdRandom defaultAdRandom();

// A weighted pick from a pool where each ad is entered `weight` times; none for an empty pool.
template<class Ad>
std::optional<Ad> pickWeightedAd(const QList<Ad> &candidates, const AdRandom &random)
{
    qint64 total = 0;
    for (const Ad &ad : candidates)
        total += std::max<qint64>(0, ad.weight);
    if (total <= 0)
        return std::nullopt;
    qint64 entry = std::min<qint64>(total - 1, qint64(random() * double(total)));
    for (const Ad &ad : candidates) {
        entry -= std::max<qint64>(0, ad.weight);
        if (entry < 0)
            return ad;
    }
    return std::nullopt;
}

} // namespace ads
