#pragma once

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// Runs posted events until nothing is pending (asynchronous deliveries of streams and signals).
void drainEvents();

// Runs the event loop until the predicate holds or the timeout passes; returns the predicate.
bool waitUntil(const std::function<bool()> &predicate,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Waits for the reads on the worker threads and runs their continuations, until none runs: a
// continuation that ran after what it belongs to went would touch what was freed.
void finishWorkerReads();

// Counts the turns of the event loop from its construction on: a zero timer fires only when the
// loop turns, so a long job on the event loop's thread that never gives way leaves the count as it was.
class EventLoopTurns {
public:
    EventLoopTurns();
    EventLoopTurns(const EventLoopTurns &) = delete;
    EventLoopTurns &operator=(const EventLoopTurns &) = delete;

    int count() const { return m_count; }

private:
    QTimer m_timer;
    int m_count = 0;
};

namespace detail {
template<class T>
QCoro::Task<> captureTask(QCoro::Task<T> task, std::optional<T> &value, std::exception_ptr &error, bool &done)
{
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

QCoro::Task<> captureVoidTask(QCoro::Task<> task, std::exception_ptr &error, bool &done);
void runUntilDone(const bool &done);
} // namespace detail

// Runs a task to completion on the event loop and returns its value; an exception of the task is
// rethrown here instead of being lost inside the event loop.
template<class T>
T runTask(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::captureTask(std::move(task), value, error, done);
    detail::runUntilDone(done);
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::captureVoidTask(std::move(task), error, done);
    detail::runUntilDone(done);
    if (error)
        std::rethrow_exception(error);
}
