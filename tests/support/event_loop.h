#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

// Runs posted events until nothing is pending (asynchronous deliveries of streams and signals).
void drainEvents();

// Runs the event loop until the predicate holds or the timeout passes; returns the predicate.
bool waitUntil(const std::function<bool()> &predicate,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Runs a task to completion on the event loop and returns its value.
template <class T>
T runTask(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}
inline void runTask(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
