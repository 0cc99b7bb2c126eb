/*
 * Lets several coroutines share the outcome of one task. start hands the task to drive, which
 * awaits it, keeps a thrown exception in the shared state, marks the state finished and then
 * resumes the coroutines parked there; wait rethrows the kept error in each of them.
 * pmsJoinOrStart adds a map by key, so that a call joins an operation still under way.
 */
#include "read_model/pms_shared_operation.h"

#include <utility>

namespace pms {

PmsSharedOperation PmsSharedOperation::start(QCoro::Task<> task)
{
    PmsSharedOperation operation;
    operation.m_state = std::make_shared<State>();
    // Runs on by itself; the state keeps the outcome for every waiter.
    drive(operation.m_state, std::move(task));
    return operation;
}

PmsSharedOperation PmsSharedOperation::completed()
{
    PmsSharedOperation operation;
    operation.m_state = std::make_shared<State>();
    operation.m_state->finished = true;
    return operation;
}

QCoro::Task<> PmsSharedOperation::drive(std::shared_ptr<State> state, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    // The list leaves the state before anyone is resumed, since a resumed coroutine runs inside
    // this loop and may wait again; finished is already true, so that wait doesn't park.
    const std::vector<std::coroutine_handle<>> waiters = std::exchange(state->waiters, {});
    for (std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

QCoro::Task<> PmsSharedOperation::wait() const
{
    if (!m_state)
        co_return;
    Awaiter awaiter {m_state};
    co_await awaiter;
}

PmsSharedOperation pmsRunningOperation(const QHash<QString, PmsSharedOperation> &running, const QString &key)
{
    const auto found = running.constFind(key);
    return found != running.constEnd() && !found->isFinished() ? *found : PmsSharedOperation();
}

PmsSharedOperation pmsJoinOrStart(QHash<QString, PmsSharedOperation> &running, const QString &key,
    const std::function<QCoro::Task<>()> &start)
{
    if (const PmsSharedOperation current = pmsRunningOperation(running, key); current.isValid())
        return current;
    const PmsSharedOperation operation = PmsSharedOperation::start(start());
    // A task that never suspended is finished by now and isn't kept; remove also drops a finished
    // operation left under the key.
    if (operation.isFinished())
        running.remove(key);
    else
        running.insert(key, operation);
    return operation;
}

} // namespace pms
