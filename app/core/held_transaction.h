#pragma once

#include "core/async_lock.h"
#include "core/transaction.h"
#include "core/write_hold.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace core {

class Database;

// A transaction a long job holds open on a connection across turns of the event loop (a restore
// that replaces the workspace, undone whole by a Cancel). Until it has ended, a write on the
// connection from anywhere but the job's ownWrites() is refused with the given message rather than
// joining the transaction and going with its rollback; code that can wait awaits writesAllowed()
// first, and resumes only once the transaction has committed or rolled back.
class HeldTransaction {
public:
    // Begins the transaction.
    HeldTransaction(Database &db, QString refusal);
    HeldTransaction(const HeldTransaction &) = delete;
    HeldTransaction &operator=(const HeldTransaction &) = delete;
    // Rolls the transaction back unless it has been committed, then ends the hold.
    ~HeldTransaction();

    Transaction &transaction() { return *m_transaction; }

    // Runs the job's own statements (no turn of the event loop inside).
    template<class F>
    decltype(auto) ownWrites(F &&body)
    {
        const write_hold::Hold::OwnWrites own(m_hold);
        return std::forward<F>(body)();
    }

    // Ends the hold once the transaction has been committed; the writers that wait resume from the
    // event loop.
    void release();

    // Whether a long job holds the connection's transaction now.
    static bool isHeld(const Database &db);
    // Resumes once no long job holds the connection's transaction; at once when none does. Nothing
    // may turn the event loop between this and the writes it lets through.
    static QCoro::Task<> writesAllowed(Database &db);

private:
    Database &m_db;
    write_hold::Hold m_hold;
    std::shared_ptr<AsyncLock> m_lock;
    AsyncLock::Guard m_guard;
    std::optional<Transaction> m_transaction;
};

} // namespace core
