#pragma once

#include "core/app_exception.h"
#include "core/async_lock.h"
#include "core/clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace core {

// The one process-wide serial queue of the writes that touch a lease's money or terms (lease writes,
// contract-finance writes, rental-terms saves). Jobs start one after another in the order run() was
// called, each only after the previous one finished or failed, and never inside the call that
// submitted it, so whatever the caller records at submission (the scope signature) comes first.
//
// A job must always finish: one that has not finished after jobBound fails for its caller with
// stuckJobMessage() and the queue moves on, so one hung write cannot block every later write.
// A job must never submit another job and wait for it (both would wait for each other).
// UI thread only.
class ContractFinanceWrites {
public:
    static constexpr std::chrono::milliseconds jobBound {std::chrono::minutes(2)};

    // "Saving took too long and was stopped. Try again."
    static QString stuckJobMessage();

    // The job's value or its very error; a job that throws before returning its task fails the same.
    template<class Job>
    static auto run(Job job) -> std::invoke_result_t<Job>
    {
        using Result = typename ResultOf<std::invoke_result_t<Job>>::type;
        auto outcome = std::make_shared<Outcome<Result>>();
        // The turn is taken inside this call, so the order is the order of the calls.
        auto turn = lock().acquire();
        return runInTurn<Result>(std::move(job), std::move(turn), std::move(outcome));
    }

    // Tests drive the bound with a fake clock; null restores the system clock.
    static void setClockForTesting(Clock *clock);
    // Whether a job is running or waiting.
    static bool isBusy();

private:
    class TimedOut : public AppException {
    public:
        TimedOut() : AppException(stuckJobMessage()) { }
    };

    template<class T>
    struct ResultOf;
    template<class T>
    struct ResultOf<QCoro::Task<T>> {
        using type = T;
    };

    // Where the job's result lands; the queue waits for it or for the bound, whichever comes first.
    struct OutcomeBase {
        std::exception_ptr error;
        bool done = false;
        bool timedOut = false;
        std::coroutine_handle<> waiter;

        // Resumes the waiting queue step from the event loop, once.
        void wake();
    };
    template<class T>
    struct Outcome : OutcomeBase {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    };

    // Holds a plain pointer: the caller keeps the outcome alive across the wait.
    struct OutcomeAwaiter {
        OutcomeBase *outcome;
        bool await_ready() const noexcept { return outcome->done || outcome->timedOut; }
        void await_suspend(std::coroutine_handle<> handle) { outcome->waiter = handle; }
        void await_resume() const noexcept { }
    };

    // Completes on a later turn of the event loop.
    struct NextTurn {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept { }
    };

    static AsyncLock &lock();
    static Clock &clock();
    static std::unique_ptr<ClockTimer> startBound(const std::shared_ptr<OutcomeBase> &outcome);

    template<class T, class Job>
    static QCoro::Task<> runJob(Job job, std::shared_ptr<Outcome<T>> outcome)
    {
        // The task is made apart from the wait, so an error of the job's own call is caught here too.
        std::optional<QCoro::Task<T>> task;
        try {
            task.emplace(job());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        if (task) {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(*task);
                    outcome->value.emplace(true);
                } else {
                    T value = co_await std::move(*task);
                    outcome->value.emplace(std::move(value));
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        }
        outcome->done = true;
        outcome->wake();
    }

    template<class T, class Job>
    static QCoro::Task<T> runInTurn(Job job, AsyncLock::Awaiter turn, std::shared_ptr<Outcome<T>> outcome)
    {
        AsyncLock::Guard guard = co_await std::move(turn);
        // An idle queue grants the turn at once; the job still waits for the submitter's next step.
        co_await NextTurn {};
        {
            const auto bound = startBound(outcome);
            // The job's task runs detached: when the bound fires first it may still finish later.
            runJob<T>(std::move(job), outcome);
            OutcomeAwaiter finished {outcome.get()};
            co_await finished;
        }
        guard.release();
        if (!outcome->done)
            throw TimedOut();
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*outcome->value);
    }
};

} // namespace core
