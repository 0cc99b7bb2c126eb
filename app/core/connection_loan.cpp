/*
 * Keeps one process-wide list of lent connections, guarded by a mutex, with an atomic count beside
 * it so that callers can skip the mutex when nothing is lent. A loan is listed when made, gets its
 * borrower when the worker takes it, and leaves the list in giveBack, which wakes the waiting
 * threads.
 */
#include "core/connection_loan.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace core::connection_loan {

namespace {

struct Lent {
    sqlite3 *db;
    // No thread's id until the worker takes it: then every thread waits.
    std::thread::id borrower;
};

std::atomic<int> lentCount {0};
std::mutex lentMutex;
std::condition_variable returned;
std::vector<Lent> lent;

// The caller must hold lentMutex.
bool isLentElsewhere(sqlite3 *db, std::thread::id self)
{
    for (const Lent &loan : lent) {
        if (loan.db == db && loan.borrower != self)
            return true;
    }
    return false;
}

} // namespace

bool anyLent()
{
    return lentCount.load(std::memory_order_acquire) > 0;
}

bool lentElsewhere(sqlite3 *db)
{
    if (!anyLent())
        return false;
    const std::lock_guard lock(lentMutex);
    return isLentElsewhere(db, std::this_thread::get_id());
}

void waitForReturn(sqlite3 *db)
{
    std::unique_lock lock(lentMutex);
    const std::thread::id self = std::this_thread::get_id();
    returned.wait(lock, [&] { return !isLentElsewhere(db, self); });
}

Loan::Loan(sqlite3 *db) : m_db(db)
{
    const std::lock_guard lock(lentMutex);
    lent.push_back({db, std::thread::id()});
    lentCount.fetch_add(1, std::memory_order_release);
}

Loan::~Loan()
{
    giveBack();
}

void Loan::takeOnThisThread()
{
    const std::lock_guard lock(lentMutex);
    for (Lent &loan : lent) {
        if (loan.db == m_db)
            loan.borrower = std::this_thread::get_id();
    }
}

void Loan::giveBack()
{
    {
        const std::lock_guard lock(lentMutex);
        // The destructor calls this too, so a second call must not lower the count again.
        if (!m_lent)
            return;
        m_lent = false;
        std::erase_if(lent, [this](const Lent &loan) { return loan.db == m_db; });
        lentCount.fetch_sub(1, std::memory_order_release);
    }
    // All are woken because one condition serves every connection; each waiter checks its own
    // again.
    returned.notify_all();
}

} // namespace core::connection_loan
