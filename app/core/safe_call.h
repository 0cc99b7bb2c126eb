#pragma once

#include "core/failure.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <type_traits>

namespace core {

// Makes the Failure that a repository returns for an error its action raised.
using FailureOf = std::function<core::Failure(const std::exception_ptr &)>;

// Every outcome of the action as an either-value: its value, or the Failure failureOf makes of
// whatever it raised.
template<class T>
core::Result<T> safeCall(const std::function<T()> &action, const FailureOf &failureOf)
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
    return core::fail(failureOf(error));
}

// The same for an action that runs as a coroutine.
template<class T>
QCoro::Task<core::Result<T>> safeCall(std::function<QCoro::Task<T>()> action, FailureOf failureOf)
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await action();
            co_return core::Result<void> {};
        } else {
            co_return core::Result<T>(co_await action());
        }
    } catch (...) {
        error = std::current_exception();
    }
    co_return core::fail(failureOf(error));
}

} // namespace core
