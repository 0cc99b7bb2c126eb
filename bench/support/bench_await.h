#pragma once

// The value of a task once the event loop has run it to its end; its exception is rethrown.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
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

// The value of the task that start() begins, with the longest gap between the ticks of a 1 ms
// timer from its start to the first turn after its end (how long the event loop, and so the
// painting, was held) raised into maxGapMs. A task runs eagerly up to its first wait: it is begun
// here, once the timer runs.
template<class Start>
auto awaitMeasuringGaps(Start start, double &maxGapMs)
{
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(1);
    bool ticked = false;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        maxGapMs = std::max(maxGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        ticked = true;
    });
    ticker.start();
    sinceTick.start();
    auto value = await(start());
    ticked = false;
    while (!ticked)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return value;
}
