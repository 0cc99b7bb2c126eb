#include "core/bulk_database_cache.h"

#include "core/app_exception.h"
#include "core/database.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/wal_checkpoint.h"

namespace core {

namespace {

qint64 readPragma(Database &db, const QString &pragma)
{
    Statement statement = db.prepare(QStringLiteral("PRAGMA ") + pragma);
    return statement.step() ? statement.columnInt64(0) : 0;
}

// Some pragmas answer with a row even when they set a value; it is read and dropped.
void runPragma(Database &db, const QString &pragma)
{
    Statement statement = db.prepare(QStringLiteral("PRAGMA ") + pragma);
    while (statement.step()) { }
}

} // namespace

QCoro::Task<> BulkDatabaseCache::enter(Database &db)
{
    auto guard = co_await m_lock.acquire();
    if (m_depth > 0 && m_connection != &db)
        throw AppException(QStringLiteral("Bulk cache scopes must share a connection"));
    if (m_depth == 0) {
        const qint64 cacheSize = readPragma(db, QStringLiteral("cache_size"));
        const qint64 pageSize = readPragma(db, QStringLiteral("page_size"));
        // A negative cache_size is in KiB, a positive one in pages.
        const qint64 cacheKiB = cacheSize < 0 ? -cacheSize : cacheSize * pageSize / 1024;
        if (cacheKiB < bulkCacheSizeKiB)
            runPragma(db, QStringLiteral("cache_size=-%1").arg(bulkCacheSizeKiB));
        const qint64 autoCheckpoint = readPragma(db, QStringLiteral("wal_autocheckpoint"));
        if (autoCheckpoint > 0 && autoCheckpoint < bulkAutoCheckpoint)
            runPragma(db, QStringLiteral("wal_autocheckpoint=%1").arg(bulkAutoCheckpoint));
        m_savedCacheSize = cacheSize;
        m_savedAutoCheckpoint = autoCheckpoint;
        m_connection = &db;
    }
    ++m_depth;
}

QCoro::Task<> BulkDatabaseCache::leave(bool actionFailed)
{
    auto guard = co_await m_lock.acquire();
    --m_depth;
    if (m_depth > 0)
        co_return;

    Database &db = *m_connection;
    const qint64 savedCacheSize = m_savedCacheSize.value_or(0);
    const qint64 savedAutoCheckpoint = m_savedAutoCheckpoint.value_or(0);
    m_savedCacheSize.reset();
    m_savedAutoCheckpoint.reset();
    m_connection = nullptr;

    // Every restore is tried; the first failure is the one raised.
    std::exception_ptr failure;
    const auto attempt = [&failure](auto &&step) {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    // The log is copied on a worker, so the window's thread is not held for it. The bulk
    // autocheckpoint stays until then, so that no commit of this thread copies it meanwhile; a
    // scope that enters meanwhile waits for the lock, and so for the settings restored.
    try {
        QCoro::Task<> copying = checkpointFilesOffThread(db);
        co_await std::move(copying);
    } catch (...) {
        failure = std::current_exception();
    }
    attempt([&] { runPragma(db, QStringLiteral("wal_autocheckpoint=%1").arg(savedAutoCheckpoint)); });
    attempt([&] { runPragma(db, QStringLiteral("cache_size=%1").arg(savedCacheSize)); });
    if (!failure)
        co_return;
    if (!actionFailed)
        std::rethrow_exception(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        Logger::log(QStringLiteral("Restoring the database settings after bulk work failed: ")
                + QString::fromUtf8(error.what()),
            LogLevel::warning);
    } catch (...) {
        Logger::log(
            QStringLiteral("Restoring the database settings after bulk work failed."), LogLevel::warning);
    }
}

} // namespace core
