#pragma once

// Helpers shared by the parts of the sync engine; not for use outside app/features/sync/data.

#include "core/log_level.h"
#include "core/transaction.h"
#include "features/sync/data/sync_types.h"
#include "store/statement_cache.h"
#include "store/synced_entities.h"
#include "store/vadar_repository.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace store {

namespace sync_internal {

// A breadcrumb of the "sync" category.
void breadcrumb(const QString &message, core::LogLevel level = core::LogLevel::info);
void report(const QString &message);
// Reported as an exception, with the text also under "log_message".
void reportException(const QString &text);

// The local field that holds the key of a stored model.
template<class M>
QString localKeyField()
{
    static_assert(isSyncedModel<M>, "not a synced model");
    return schemaOf<M>().facts().keyField;
}

// The stored row of M with the key, if there is one.
template<class M>
std::optional<M> findLocal(VadarRepository &repository, const QString &id)
{
    std::vector<M> rows = repository.get<M>(StoreQuery::where(localKeyField<M>(), id).limitedTo(1));
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// "SELECT 1" of the adapter's table where the field equals the one bound value; throws for a field
// the adapter lacks.
QString localRowLookupSql(const StoreAdapterBase &adapter, const QString &field);
// Whether the lookup (localRowLookupSql) finds a row for the id; reads no row. The statement stays
// prepared in `statements` (a cache of the store's connection).
bool hasLocalRow(StatementCache &statements, const QString &lookupSql, const QString &id);

template<class M>
bool existsLocally(StatementCache &statements, const QString &id)
{
    static const QString lookup = localRowLookupSql(localAdapterFor<M>(), localKeyField<M>());
    return hasLocalRow(statements, lookup, id);
}

// One read transaction around a stretch of local lookups that never waits (no co_await while it is
// open): the store's files are locked once for the stretch instead of once per statement. Inside a
// transaction that is already open it adds nothing. Rows removed meanwhile are kept by commit();
// without it they are rolled back.
class LocalReadSnapshot {
public:
    explicit LocalReadSnapshot(core::Database &db);
    void commit();
    // False inside a caller's transaction, which the snapshot joins.
    bool ownsTransaction() const { return m_transaction.has_value(); }

private:
    std::optional<core::Transaction> m_transaction;
};

// Whether the engine of a run still exists; shared with the run's coroutines, which may outlive it.
struct EngineLife {
    bool alive = true;
};

// Awaits a step of the engine (a request, a file transfer, a pause) and hands its outcome back only
// while the engine exists. Once the engine is gone, the step's end stops the run instead
// (SyncStoppedException), so that the run ends on the state it holds.
template<class T>
QCoro::Task<T> whileAlive(std::shared_ptr<EngineLife> life, QCoro::Task<T> step)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await std::move(step));
    } catch (...) {
        error = std::current_exception();
    }
    if (!life->alive)
        throw SyncStoppedException(SyncStoppedException::Reason::cancelled);
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*value);
}

QCoro::Task<> whileAlive(std::shared_ptr<EngineLife> life, QCoro::Task<> step);

} // namespace sync_internal

} // namespace store
