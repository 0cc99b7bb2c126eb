/*
 * Holds the parts of the write queue that do not depend on a job's type: the shared lock, the
 * clock, the time bound and the wake-up through the event loop.
 */
#include "core/contract_finance_writes.h"

#include "core/crash_reporter.h"
#include "core/log_level.h"
#include "core/logger.h"

#include <QMetaObject>
#include <QObject>

namespace core {

namespace {

Clock *testClock = nullptr;

QObject &wakeContext()
{
    static QObject context;
    return context;
}

} // namespace

QString ContractFinanceWrites::stuckJobMessage()
{
    return QStringLiteral("Saving took too long and was stopped. Try again.");
}

void ContractFinanceWrites::setClockForTesting(Clock *clock)
{
    testClock = clock;
}

bool ContractFinanceWrites::isBusy()
{
    return lock().isLocked();
}

AsyncLock &ContractFinanceWrites::lock()
{
    static AsyncLock chain;
    return chain;
}

Clock &ContractFinanceWrites::clock()
{
    return testClock ? *testClock : Clock::system();
}

void ContractFinanceWrites::OutcomeBase::wake()
{
    // The handle is cleared first, so when the bound has already woken the queue, the job's late
    // finish finds none and resumes nothing. A job that finishes before the queue waits also finds
    // none.
    const auto handle = std::exchange(waiter, {});
    if (handle)
        QMetaObject::invokeMethod(
            &wakeContext(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void ContractFinanceWrites::NextTurn::await_suspend(std::coroutine_handle<> handle)
{
    QMetaObject::invokeMethod(
        &wakeContext(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

std::unique_ptr<ClockTimer> ContractFinanceWrites::startBound(const std::shared_ptr<OutcomeBase> &outcome)
{
    const std::weak_ptr<OutcomeBase> weak = outcome;
    return clock().start(jobBound, [weak] {
        // Marking the outcome does not stop the job; it lets the queue go on. An outcome already
        // finished or gone is left alone.
        const auto pending = weak.lock();
        if (!pending || pending->done)
            return;
        pending->timedOut = true;
        Logger::log(QStringLiteral("A queued lease write did not finish within %1 s; later writes go on.")
                        .arg(std::chrono::duration_cast<std::chrono::seconds>(jobBound).count()),
            LogLevel::error);
        pending->wake();
    });
}

} // namespace core
