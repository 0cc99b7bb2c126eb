/*
 * Turns the event loop by hand so that tests can wait for asynchronous work without an application
 * loop running. The task helpers store the outcome of a coroutine in variables of the waiting
 * caller, which spins until done is set.
 */
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

void drainEvents()
{
    // A fixed number of rounds: work posted by one is picked up by the next, and a repeating zero
    // timer cannot keep this going for good.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool waitUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void finishWorkerReads()
{
    // A continuation may start another worker: rounds until one ends with none running.
    for (int round = 0; round < 20; ++round) {
        QThreadPool::globalInstance()->waitForDone(10000);
        drainEvents();
        // At least three rounds run, even when the pool looks idle at once.
        if (round >= 2 && QThreadPool::globalInstance()->activeThreadCount() == 0)
            break;
    }
}

EventLoopTurns::EventLoopTurns()
{
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_count; });
    m_timer.start();
}

namespace detail {

QCoro::Task<> captureVoidTask(QCoro::Task<> task, std::exception_ptr &error, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // Set after a failure too, or runUntilDone() would spin for ever.
    done = true;
}

void runUntilDone(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

} // namespace detail
