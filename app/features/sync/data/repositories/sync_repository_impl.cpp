/*
 * Wraps the store's queue operations and the engine's sync run so that callers get a result
 * instead of an exception. Each operation awaits its task inside a try block and turns what is
 * thrown into a logged failure. A sync is stopped through the engine, whereas a queue rebuild is
 * stopped through a flag that this class shares with the store's control object.
 */
#include "features/sync/data/repositories/sync_repository_impl.h"

#include "core/error_text.h"
#include "core/logger.h"
#include "features/sync/data/vadar_sync_engine.h"
#include "store/vadar_repository.h"

namespace {

// Logs the text and returns it as a server failure, so the log and the caller get the same words.
// The flag adds only the trailing line break to the log entry; the failure's text stays without
// it.
core::Failure loggedFailure(const QString &text, bool withTrace)
{
    // No stack traces in this build; the line break keeps the log's form.
    core::Logger::log(withTrace ? text + QStringLiteral("\n") : text, core::LogLevel::error);
    return core::Failure::server(text);
}

} // namespace

SyncRepositoryImpl::SyncRepositoryImpl(store::VadarRepository &store, store::VadarSyncEngine &engine)
    : m_store(store), m_engine(engine)
{
}

// Maps the engine's result to three endings: finished, stopped, or a failure of the network or
// server kind. What the engine throws, rather than reports, ends as a server failure in the catch
// block.
QCoro::Task<core::Result<SyncEnd>> SyncRepositoryImpl::syncAllToRemote(SyncProgressCallback onProgress)
{
    try {
        auto run = m_engine.syncInBatches([onProgress = std::move(onProgress)](int processed, int total) {
            core::Logger::log(
                QStringLiteral("Sync progress: %1 of %2 operations complete.").arg(processed).arg(total),
                core::LogLevel::debug);
            // The callback may be empty; progress is logged either way.
            if (onProgress)
                onProgress(processed, total);
        });
        const store::SyncResult result = co_await std::move(run);
        if (result.isSuccess()) {
            core::Logger::log(QStringLiteral("Sync process completed successfully."), core::LogLevel::info);
            co_return SyncEnd::finished;
        }
        // Tested before the failure path, so a stop that was asked for is neither logged nor
        // returned as an error.
        if (result.isStopped())
            co_return SyncEnd::stopped;
        core::Logger::log(QStringLiteral("Sync process failed: ") + result.message(), core::LogLevel::error);
        // Without an answer from the backend the screens tell the user so in their own words.
        co_return core::fail(result.isUnanswered() ? core::Failure::network(result.message())
                                                   : core::Failure::server(result.message()));
    } catch (...) {
        co_return core::fail(loggedFailure(QStringLiteral("A critical error occurred while trying to sync: ")
                + core::errorText(std::current_exception()),
            true));
    }
}

void SyncRepositoryImpl::stopSync()
{
    m_engine.stop();
}

QCoro::Task<core::Result<SyncEnd>> SyncRepositoryImpl::repushAllDataToRemote(SyncProgressCallback onProgress)
{
    // Each rebuild has its own flag: a stop asked of one that ended reaches no later one.
    auto stop = std::make_shared<bool>(false);
    // The flag is owned jointly by this member and the control's callback, so it stays valid for
    // the store even when a later rebuild replaces the member.
    m_repushStop = stop;
    store::VadarRepository::RequeueControl control;
    // The store counts in qsizetype and the callback gets int, so the counts must fit an int.
    control.onProgress = [onProgress = std::move(onProgress)](qsizetype done, qsizetype total) {
        if (onProgress)
            onProgress(int(done), int(total));
    };
    control.stopRequested = [stop] { return *stop; };
    // Holds the ending until the flag has been released, so that finished, stopped and failed runs
    // all pass through the same cleanup.
    std::optional<core::Result<SyncEnd>> outcome;
    try {
        core::Logger::log(
            QStringLiteral("Rebuilding offline queue for current user..."), core::LogLevel::info);
        auto requeue = m_store.requeueAllLocalData(std::move(control));
        const store::VadarRepository::RequeueEnd end = co_await std::move(requeue);
        if (end.stopped) {
            outcome = SyncEnd::stopped;
        } else {
            core::Logger::log(QStringLiteral("Queue rebuilt successfully. User can now sync manually."),
                core::LogLevel::info);
            outcome = SyncEnd::finished;
        }
    } catch (...) {
        outcome = core::fail(
            loggedFailure(QStringLiteral("A critical error occurred while rebuilding the queue: ")
                    + core::errorText(std::current_exception()),
                true));
    }
    // Releases the flag only if it is still this run's own. If rebuild A ends after rebuild B has
    // started, the member holds B's flag, and resetting it would leave B out of reach of
    // stopRepush().
    if (m_repushStop == stop)
        m_repushStop.reset();
    co_return std::move(*outcome);
}

void SyncRepositoryImpl::stopRepush()
{
    // With no rebuild under way this does nothing. Otherwise the store sees the request when it
    // next asks stopRequested.
    if (m_repushStop)
        *m_repushStop = true;
}

QCoro::Task<core::Result<void>> SyncRepositoryImpl::clearPendingOperations()
{
    try {
        auto clear = m_store.clearPendingOperations();
        co_await std::move(clear);
        co_return core::Result<void> {};
    } catch (...) {
        co_return core::fail(loggedFailure(QStringLiteral("Failed to clear pending operations: ")
                + core::errorText(std::current_exception()),
            false));
    }
}

QCoro::Task<core::Result<void>> SyncRepositoryImpl::quarantineAndClearQueue(QString userId)
{
    try {
        auto quarantine = m_store.quarantineAndClearQueue(userId);
        co_await std::move(quarantine);
        co_return core::Result<void> {};
    } catch (...) {
        co_return core::fail(loggedFailure(QStringLiteral("Failed to quarantine and clear queue: ")
                + core::errorText(std::current_exception()),
            true));
    }
}

QCoro::Task<core::Result<void>> SyncRepositoryImpl::restoreQuarantinedQueue(QString userId)
{
    try {
        auto restore = m_store.restoreQuarantinedQueue(userId);
        co_await std::move(restore);
        co_return core::Result<void> {};
    } catch (...) {
        co_return core::fail(loggedFailure(QStringLiteral("Failed to restore quarantined queue: ")
                + core::errorText(std::current_exception()),
            true));
    }
}

QCoro::Task<core::Result<bool>> SyncRepositoryImpl::hasPendingSync()
{
    try {
        auto count = m_store.getPendingOperationsCount();
        const auto pending = co_await std::move(count);
        // Reads the same count as getPendingSyncCount(), so the two answers differ only in form.
        co_return pending > 0;
    } catch (...) {
        co_return core::fail(loggedFailure(
            QStringLiteral("Failed to check for pending sync: ") + core::errorText(std::current_exception()),
            false));
    }
}

QCoro::Task<core::Result<int>> SyncRepositoryImpl::getPendingSyncCount()
{
    try {
        auto count = m_store.getPendingOperationsCount();
        const auto pending = co_await std::move(count);
        co_return int(pending);
    } catch (...) {
        co_return core::fail(loggedFailure(
            QStringLiteral("Failed to get pending sync count: ") + core::errorText(std::current_exception()),
            false));
    }
}
