#pragma once

#include "core/failure.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <type_traits>

namespace core {

// Makes the Failure that a repository returns for an error its action raised.
using FailureOf = std::function<Failure(const std::exception_ptr &)>;

// Every outcome of the action as an either-value: its value, or the Failure failureOf makes of
// whatever it raised.
template<class T>
Result<T> safeCall(const std::function<T()> &action, const FailureOf &failureOf)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            action();
            return {};
        } else {
            return action();
        }
    } catch (...) {
        error = std::current_exception();
    }
    return fail(failureOf(error));
}

// The same for an action that runs as a coroutine.
template<class T>
QCoro::Task<Result<T>> safeCall(std::function<QCoro::Task<T>()> action, FailureOf failureOf)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await action();
            co_return Result<void> {};
        } else {
            co_return Result<T>(co_await action());
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return fail(failureOf(error));
}

} // namespace core
