#pragma once

#include "core/async_lock.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace core {

class Database;

// Runs long bulk jobs with a larger page cache and rarer WAL checkpoints, and puts the
// connection's settings back afterwards. Scopes nest and may overlap; the outermost one changes
// the settings and restores them, and all of them must use the same connection. When the
// outermost one ends, a passive checkpoint copies the logs into the files on a worker while the
// event loop turns, and only then are the settings put back.
class BulkDatabaseCache {
public:
    static constexpr qint64 bulkCacheSizeKiB = 65536;
    static constexpr qint64 bulkAutoCheckpoint = 16384;

    // Runs the action (returning a QCoro::Task) inside a bulk scope and returns its result. The
    // settings are restored before the result or the action's error is passed on. A failure while
    // restoring is raised when the action succeeded; when both fail the action's error wins.
    template<class Action>
    std::invoke_result_t<Action &> use(Database &db, Action action)
    {
        using Value = typename std::invoke_result_t<Action &>::value_type;
        co_await enter(db);
        std::exception_ptr failure;
        if constexpr (std::is_void_v<Value>) {
            try {
                co_await action();
            } catch (...) {
                failure = std::current_exception();
            }
            co_await leave(failure != nullptr);
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<Value> result;
            try {
                result.emplace(co_await action());
            } catch (...) {
                failure = std::current_exception();
            }
            co_await leave(failure != nullptr);
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*result);
        }
    }

    int depth() const { return m_depth; }

private:
    QCoro::Task<> enter(Database &db);
    QCoro::Task<> leave(bool actionFailed);

    AsyncLock m_lock;
    int m_depth = 0;
    std::optional<qint64> m_savedCacheSize;
    std::optional<qint64> m_savedAutoCheckpoint;
    Database *m_connection = nullptr;
};

} // namespace core
