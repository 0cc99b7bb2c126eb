/*
 * Keeps a process-wide list of connections whose writes are refused for now, and throws
 * SQLITE_BUSY when such a write is checked. A Hold enters its connection on construction and
 * release() takes it out; the check functions look the connection up. One mutex guards the list,
 * and the atomic count beside it spares the lock while nothing is held. The checks copy the
 * refusal text under the lock and throw after letting it go.
 */
#include "core/write_hold.h"

#include "core/sqlite_error.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace core::write_hold {

namespace {

struct Held {
    sqlite3 *db;
    QString refusal;
    // The job's own statements run while above 0.
    int ownWrites = 0;
};

std::atomic<int> heldCount {0};
std::mutex heldMutex;
std::vector<Held> held;

// Under heldMutex.
const Held *refusing(sqlite3 *db)
{
    for (const Held &entry : held) {
        if (entry.db == db && entry.ownWrites == 0)
            return &entry;
    }
    return nullptr;
}

[[noreturn]] void refuse(const QString &refusal, const QString &sql)
{
    throw SqliteError(SQLITE_BUSY, refusal, sql);
}

} // namespace

bool anyHeld()
{
    return heldCount.load(std::memory_order_acquire) > 0;
}

bool refusesWrites(sqlite3 *db)
{
    if (!anyHeld())
        return false;
    const std::lock_guard lock(heldMutex);
    return refusing(db) != nullptr;
}

void checkStatement(sqlite3_stmt *stmt)
{
    // A null statement passes, and so does a read: only a statement that can write goes on to the
    // lookup.
    if (!stmt || sqlite3_stmt_readonly(stmt))
        return;
    QString refusal;
    {
        const std::lock_guard lock(heldMutex);
        const Held *entry = refusing(sqlite3_db_handle(stmt));
        if (!entry)
            return;
        refusal = entry->refusal;
    }
    refuse(refusal, QString::fromUtf8(sqlite3_sql(stmt)));
}

void checkConnection(sqlite3 *db, const QString &sql)
{
    QString refusal;
    {
        const std::lock_guard lock(heldMutex);
        const Held *entry = refusing(db);
        if (!entry)
            return;
        refusal = entry->refusal;
    }
    refuse(refusal, sql);
}

Hold::Hold(sqlite3 *db, QString refusal) : m_db(db)
{
    const std::lock_guard lock(heldMutex);
    held.push_back({db, std::move(refusal)});
    heldCount.fetch_add(1, std::memory_order_release);
}

Hold::~Hold()
{
    release();
}

void Hold::release()
{
    const std::lock_guard lock(heldMutex);
    // A second call must do nothing: commitOnWorker releases once on the worker and once after it,
    // and the destructor calls this too. Without the flag heldCount would drop twice.
    if (!m_held)
        return;
    m_held = false;
    for (auto at = held.begin(); at != held.end(); ++at) {
        if (at->db == m_db) {
            held.erase(at);
            break;
        }
    }
    heldCount.fetch_sub(1, std::memory_order_release);
}

Hold::OwnWrites::OwnWrites(Hold &hold) : m_hold(hold)
{
    const std::lock_guard lock(heldMutex);
    // Raises each entry of this connection, since refusing() would still stop at a second one left
    // at 0.
    for (Held &entry : held) {
        if (entry.db == m_hold.m_db)
            ++entry.ownWrites;
    }
}

Hold::OwnWrites::~OwnWrites()
{
    const std::lock_guard lock(heldMutex);
    for (Held &entry : held) {
        if (entry.db == m_hold.m_db)
            --entry.ownWrites;
    }
}

} // namespace core::write_hold
