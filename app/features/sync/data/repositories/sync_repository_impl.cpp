#include "features/sync/data/repositories/sync_repository_impl.h"

#include "core/error_text.h"
#include "core/logger.h"
#include "features/sync/data/vadar_sync_engine.h"
#include "store/vadar_repository.h"

namespace {

Failure loggedFailure(const QString &text, bool withTrace)
{
    // No stack traces in this build; the line break keeps the log's form.
    Logger::log(withTrace ? text + QStringLiteral("\n") : text, LogLevel::error);
    return Failure::server(text);
}

} // namespace

SyncRepositoryImpl::SyncRepositoryImpl(store::VadarRepository &store, store::VadarSyncEngine &engine)
    : m_store(store), m_engine(engine)
{
}

QCoro::Task<Result<void>> SyncRepositoryImpl::syncAllToRemote()
{
    try {
        auto run = m_engine.syncInBatches([](int processed, int total) {
            Logger::log(
                QStringLiteral("Sync progress: %1 of %2 operations complete.").arg(processed).arg(total),
                LogLevel::debug);
        });
        const store::SyncResult result = co_await std::move(run);
        if (result.isSuccess()) {
            Logger::log(QStringLiteral("Sync process completed successfully."), LogLevel::info);
            co_return Result<void> {};
        }
        Logger::log(QStringLiteral("Sync process failed: ") + result.message(), LogLevel::error);
        co_return fail(Failure::server(result.message()));
    } catch (...) {
        co_return fail(loggedFailure(QStringLiteral("A critical error occurred while trying to sync: ")
                + errorText(std::current_exception()),
            true));
    }
}

QCoro::Task<Result<void>> SyncRepositoryImpl::repushAllDataToRemote()
{
    try {
        Logger::log(QStringLiteral("Rebuilding offline queue for current user..."), LogLevel::info);
        auto requeue = m_store.requeueAllLocalData();
        co_await std::move(requeue);
        Logger::log(
            QStringLiteral("Queue rebuilt successfully. User can now sync manually."), LogLevel::info);
        co_return Result<void> {};
    } catch (...) {
        co_return fail(loggedFailure(QStringLiteral("A critical error occurred while rebuilding the queue: ")
                + errorText(std::current_exception()),
            true));
    }
}

QCoro::Task<Result<void>> SyncRepositoryImpl::clearPendingOperations()
{
    try {
        auto clear = m_store.clearPendingOperations();
        co_await std::move(clear);
        co_return Result<void> {};
    } catch (...) {
        co_return fail(loggedFailure(
            QStringLiteral("Failed to clear pending operations: ") + errorText(std::current_exception()),
            false));
    }
}

QCoro::Task<Result<void>> SyncRepositoryImpl::quarantineAndClearQueue(QString userId)
{
    try {
        auto quarantine = m_store.quarantineAndClearQueue(userId);
        co_await std::move(quarantine);
        co_return Result<void> {};
    } catch (...) {
        co_return fail(loggedFailure(
            QStringLiteral("Failed to quarantine and clear queue: ") + errorText(std::current_exception()),
            true));
    }
}

QCoro::Task<Result<void>> SyncRepositoryImpl::restoreQuarantinedQueue(QString userId)
{
    try {
        auto restore = m_store.restoreQuarantinedQueue(userId);
        co_await std::move(restore);
        co_return Result<void> {};
    } catch (...) {
        co_return fail(loggedFailure(
            QStringLiteral("Failed to restore quarantined queue: ") + errorText(std::current_exception()),
            true));
    }
}

QCoro::Task<Result<bool>> SyncRepositoryImpl::hasPendingSync()
{
    try {
        auto count = m_store.getPendingOperationsCount();
        const auto pending = co_await std::move(count);
        co_return pending > 0;
    } catch (...) {
        co_return fail(loggedFailure(
            QStringLiteral("Failed to check for pending sync: ") + errorText(std::current_exception()),
            false));
    }
}

QCoro::Task<Result<int>> SyncRepositoryImpl::getPendingSyncCount()
{
    try {
        auto count = m_store.getPendingOperationsCount();
        const auto pending = co_await std::move(count);
        co_return int(pending);
    } catch (...) {
        co_return fail(loggedFailure(
            QStringLiteral("Failed to get pending sync count: ") + errorText(std::current_exception()),
            false));
    }
}
