#include "core/held_transaction.h"

#include "core/database.h"

#include <QHash>

namespace core {

namespace {

// The holds of this thread's connections (the event loop's), each with the lock its writers wait on.
QHash<const void *, std::shared_ptr<AsyncLock>> &holds()
{
    thread_local QHash<const void *, std::shared_ptr<AsyncLock>> byConnection;
    return byConnection;
}

} // namespace

HeldTransaction::HeldTransaction(Database &db, QString refusal)
    : m_db(db), m_hold(db.handle(), std::move(refusal)), m_lock(std::make_shared<AsyncLock>()),
      m_guard(m_lock->tryAcquire())
{
    ownWrites([&] { m_transaction.emplace(db); });
    holds().insert(db.handle(), m_lock);
}

HeldTransaction::~HeldTransaction()
{
    m_transaction.reset();
    release();
}

void HeldTransaction::release()
{
    if (!m_hold.isHeld())
        return;
    // A hold never ends around a transaction still open: whatever waited would write into it.
    if (m_transaction && m_transaction->isActive())
        m_transaction.reset();
    m_hold.release();
    const auto found = holds().constFind(m_db.handle());
    if (found != holds().constEnd() && found.value() == m_lock)
        holds().erase(found);
    // The first waiter resumes from the event loop, then hands on to the next.
    m_guard.release();
}

bool HeldTransaction::isHeld(const Database &db)
{
    return holds().contains(db.handle());
}

QCoro::Task<> HeldTransaction::writesAllowed(Database &db)
{
    while (true) {
        const auto found = holds().constFind(db.handle());
        if (found == holds().constEnd())
            co_return;
        const std::shared_ptr<AsyncLock> lock = found.value();
        AsyncLock::Awaiter waiting = lock->acquire();
        const AsyncLock::Guard passed = co_await std::move(waiting);
    }
}

} // namespace core
