#pragma once

// The value of a task once the event loop has run it to its end; its exception is rethrown.

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

template<class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto run = [](QCoro::Task<T> inner, std::optional<T> *out, std::exception_ptr *failure,
                   bool *finished) -> QCoro::Task<> {
        try {
            out->emplace(co_await std::move(inner));
        } catch (...) {
            *failure = std::current_exception();
        }
        *finished = true;
    };
    auto wrapper = run(std::move(task), &value, &error, &done);
    while (!done) {
        // Without a time limit: processEvents with one drops WaitForMoreEvents and spins.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void await(QCoro::Task<> task)
{
    await([](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    }(std::move(task)));
}
