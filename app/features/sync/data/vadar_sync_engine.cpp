#include "features/sync/data/vadar_sync_engine.h"
#include "store/queued_request_url.h"

#include "features/sync/data/sync_passes.h"
#include "features/sync/data/sync_requests.h"

#include "core/app_exception.h"
#include "core/app_lifecycle_handler.h"
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

#include <coroutine>
#include <ranges>
#include <vector>

namespace store {

namespace {

const QString statusOk = QStringLiteral("ok");
const QString statusInternalError = QStringLiteral("internal_error");
const QString statusDeadlineExceeded = QStringLiteral("deadline_exceeded");
const QString statusCancelled = QStringLiteral("cancelled");
constexpr int connectivityAttempts = 3;

using sync_internal::EngineLife;

// A one-shot wake-up for coroutines waiting on the event loop. The waiters are resumed from a posted
// event, never from inside the code that fires, so that code may go on (or finish) first.
struct Wakeup {
    bool fired = false;
    bool posted = false;
    std::vector<std::coroutine_handle<>> waiters;
};

void fire(const std::shared_ptr<Wakeup> &wakeup)
{
    wakeup->fired = true;
    if (wakeup->waiters.empty() || wakeup->posted)
        return;
    wakeup->posted = true;
    auto resume = [wakeup] {
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(wakeup->waiters, {});
        for (std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    };
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
    else
        resume();
}

struct WakeupAwaiter {
    std::shared_ptr<Wakeup> wakeup;

    bool await_ready() const noexcept { return wakeup->fired; }
    void await_suspend(std::coroutine_handle<> waiter) { wakeup->waiters.push_back(waiter); }
    void await_resume() const noexcept { }
};

using sync_internal::breadcrumb;

// The two reads of one connectivity attempt; done at the first failure or when both succeeded.
struct ProbeState {
    int pending = 2;
    std::exception_ptr failure;
    std::shared_ptr<Wakeup> done = std::make_shared<Wakeup>();
};

// Holds the client: a read may outlive the check that started it, and the engine too.
QCoro::Task<> probeTable(std::shared_ptr<BackendClient> client, QString table,
    std::chrono::milliseconds timeout, std::shared_ptr<ProbeState> state)
{
    std::exception_ptr error;
    try {
        TableQuery query = client->from(table);
        query.select(QStringLiteral("*")).limit(1).timeout(timeout);
        QCoro::Task<core::OrderedJson> read = query.fetch();
        (void)co_await std::move(read);
    } catch (...) {
        error = std::current_exception();
    }
    if (state->done->fired)
        co_return;
    if (error) {
        state->failure = error;
        fire(state->done);
    } else if (--state->pending == 0) {
        fire(state->done);
    }
}

bool isTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backendError) {
        return backendError.isTimeout();
    } catch (const TimeoutException &) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isStoppedByUser(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncStoppedException &stop) {
        return stop.reason() == SyncStoppedException::Reason::stoppedByUser;
    } catch (...) {
        return false;
    }
}

QString isoNow(const core::Clock &clock)
{
    return clock.now().toIso8601String();
}

const QString engineClosedMessage = QStringLiteral("Sync stopped: the sync engine was closed.");

} // namespace

// What a run shares between its caller, its body and its time-out.
struct VadarSyncEngine::RunState {
    // Who the run is for and whether its time-out fired; the passes check it before each step.
    std::shared_ptr<RunStop> stop = std::make_shared<RunStop>();
    // Set when the engine was destroyed during the run.
    bool abandoned = false;
    core::AsyncLock::Guard guard;
    std::unique_ptr<core::CrashTransaction> transaction;
    bool transactionFinished = false;
    std::optional<SyncResult> result;
    // The caller's answer is ready.
    std::shared_ptr<Wakeup> finished = std::make_shared<Wakeup>();
    // The body has stopped and released the lock.
    std::shared_ptr<Wakeup> stopped = std::make_shared<Wakeup>();

    void finishTransaction(const QString &status)
    {
        if (transactionFinished || !transaction)
            return;
        transactionFinished = true;
        // Whichever end comes first, a run the engine left behind was cancelled.
        transaction->setStatus(abandoned ? statusCancelled : status);
        transaction->finish();
    }
};

// What the engine shares with its runs. A run's coroutines hold it, so that a run the engine left
// behind goes on with it to its next check and ends there.
struct VadarSyncEngine::Shared {
    Shared(VadarRepository &repository, BackendClient &mainClient, const core::SessionUserSource &session,
        SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles, core::Clock &clock,
        SyncEngineSettings settings)
        : passes(repository, mainClient, session, propertyFiles, leaseFiles, clock, std::move(settings))
    {
    }

    // Declared first, so released last.
    std::shared_ptr<const void> kept;
    SyncPasses passes;
    SyncStats stats;
    // The run that holds the sync lock; null between runs and once the engine is gone.
    std::shared_ptr<RunState> current;
};

VadarSyncEngine::VadarSyncEngine(VadarRepository &repository, BackendClient &mainClient,
    const core::SessionUserSource &session, SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles,
    core::Clock &clock, SyncEngineSettings settings)
    : m_shared(std::make_shared<Shared>(
        repository, mainClient, session, propertyFiles, leaseFiles, clock, std::move(settings)))
{
}

void VadarSyncEngine::keepUntilRunsEnd(std::shared_ptr<const void> dependencies)
{
    m_shared->kept = std::move(dependencies);
}

VadarRepository &VadarSyncEngine::repository()
{
    return m_shared->passes.run.repository();
}

const SyncStats &VadarSyncEngine::syncStats() const
{
    return m_shared->stats;
}

void VadarSyncEngine::stop()
{
    if (m_shared->current)
        m_shared->current->stop->stopRequested = true;
}

bool VadarSyncEngine::isRunActive() const
{
    return m_shared->current != nullptr;
}

const std::vector<UnsyncedOperation> &VadarSyncEngine::unsyncedOperations() const
{
    return m_shared->passes.run.unsynced();
}

QCoro::Task<> VadarSyncEngine::reconcileQueueWithLocalState()
{
    return reconcileQueue(m_shared);
}

QCoro::Task<IntegrityCheckResult> VadarSyncEngine::checkDataIntegrity(QString userId)
{
    return checkIntegrity(m_shared, std::move(userId));
}

QCoro::Task<> VadarSyncEngine::reconcileQueue(std::shared_ptr<Shared> shared)
{
    QCoro::Task<> reconcile = shared->passes.integrity.reconcileQueueWithLocalState();
    co_await std::move(reconcile);
}

QCoro::Task<IntegrityCheckResult> VadarSyncEngine::checkIntegrity(
    std::shared_ptr<Shared> shared, QString userId)
{
    QCoro::Task<IntegrityCheckResult> check = shared->passes.integrity.checkDataIntegrity(std::move(userId));
    IntegrityCheckResult result = co_await std::move(check);
    co_return result;
}

void VadarSyncEngine::clearRunMemory(Shared &shared)
{
    shared.passes.media.clearRemoteFileState();
    shared.passes.deletes.clearGatheredFiles();
}

VadarSyncEngine::~VadarSyncEngine()
{
    m_shared->passes.run.life()->alive = false;
    const std::shared_ptr<RunState> run = std::exchange(m_shared->current, nullptr);
    if (!run)
        return;
    core::Logger::log(QStringLiteral("❌ Sync engine destroyed during a sync run; the run is abandoned"),
        core::LogLevel::error);
    run->stop->cancelled = true;
    run->abandoned = true;
    if (const std::shared_ptr<ConditionalHttpClient> &client = repository().clientPointer())
        client->disableRequests();
    // The body keeps the shared state and the lock until its step under way returns, so that no
    // later run overlaps with it; the callers waiting on the engine are answered now.
    fire(run->stopped);
    fire(run->finished);
}

QCoro::Task<> VadarSyncEngine::waitUntilIdle()
{
    // Only locals are read after a wait: the engine may be gone by then.
    const std::shared_ptr<Shared> shared = m_shared;
    const std::shared_ptr<EngineLife> life = shared->passes.run.life();
    while (life->alive && shared->current) {
        WakeupAwaiter awaitStop {shared->current->stopped};
        co_await awaitStop;
    }
}

QCoro::Task<SyncResult> VadarSyncEngine::syncInBatches(ProgressCallback onProgress)
{
    auto run = std::make_shared<RunState>();
    run->transaction = core::CrashReporter::instance().startTransaction(
        QStringLiteral("syncInBatches"), QStringLiteral("db.sync"));

    // After each wait below, only locals are read until the engine is known to exist.
    const std::shared_ptr<Shared> shared = m_shared;
    SyncRun &passRun = shared->passes.run;
    const std::shared_ptr<EngineLife> life = passRun.life();
    core::AsyncLock::Awaiter acquire = passRun.repository().syncLock.acquire();
    core::AsyncLock::Guard guard = co_await std::move(acquire);
    if (!life->alive) {
        guard.release();
        run->finishTransaction(statusCancelled);
        co_return SyncResult::failure(engineClosedMessage);
    }
    core::Logger::log(QStringLiteral("🔒 Sync lock acquired"), core::LogLevel::debug);
    shared->stats.lastError.reset();
    shared->stats.failedSyncs = 0;
    run->stop->userId = passRun.session().currentUserId();
    run->guard = std::move(guard);
    shared->current = run;
    passRun.begin(run->stop);

    // The body owns the lock: after a time-out the caller gets its answer at once, while the lock
    // stays held until the cancelled body has stopped, so no later run overlaps with it.
    std::unique_ptr<core::ClockTimer> timeout = passRun.clock().start(
        passRun.settings().runTimeout, [run, client = passRun.repository().clientPointer()] {
            if (run->finished->fired)
                return;
            run->stop->cancelled = true;
            if (client)
                client->disableRequests();
            fire(run->finished);
        });
    runBody(shared, run, std::move(onProgress));

    WakeupAwaiter awaitFinish {run->finished};
    co_await awaitFinish;
    timeout.reset();
    if (run->abandoned) {
        run->finishTransaction(statusCancelled);
        co_return SyncResult::failure(engineClosedMessage);
    }
    if (run->result && !run->stop->cancelled)
        co_return *run->result;

    run->finishTransaction(statusDeadlineExceeded);
    core::Logger::log(QStringLiteral("❌ Sync timed out after 5 minutes"), core::LogLevel::error);
    co_return SyncResult::failure(QStringLiteral("Sync operation timed out."));
}

QCoro::Task<> VadarSyncEngine::runBody(
    std::shared_ptr<Shared> shared, std::shared_ptr<RunState> run, ProgressCallback onProgress)
{
    // Every step the run awaits goes through whileAlive: once the engine is destroyed, the step's end
    // stops the run, which then ends here on the shared state it holds.
    QCoro::Task<SyncResult> steps = runSteps(shared, run, std::move(onProgress));
    SyncResult result = co_await std::move(steps);
    clearRunMemory(*shared);
    // No other run over this state can begin before the lock is released below.
    if (shared->current == run)
        shared->current.reset();
    shared->passes.run.end();
    core::Logger::log(QStringLiteral("🔓 Sync lock released"), core::LogLevel::debug);
    run->guard.release();
    fire(run->stopped);
    if (!run->finished->fired) {
        run->result = std::move(result);
        fire(run->finished);
    }
}

QCoro::Task<SyncResult> VadarSyncEngine::runSteps(
    std::shared_ptr<Shared> shared, std::shared_ptr<RunState> run, ProgressCallback onProgress)
{
    SyncRun &passRun = shared->passes.run;
    std::exception_ptr error;
    try {
        if (!run->stop->userId.isEmpty()) {
            // The queued requests go out under the signed-in session: never another user's.
            HttpJobsQueue &queue = passRun.repository().queue();
            const std::optional<QString> owner = queue.ownerId();
            if (owner && *owner != run->stop->userId && queue.count() > 0)
                throw SyncStoppedException(SyncStoppedException::Reason::foreignQueue);
            if (owner != run->stop->userId)
                queue.setOwnerId(run->stop->userId);
        }
        if (!passRun.repository().clientPointer())
            throw core::AppException(QStringLiteral("Cannot sync: clients not initialized."));

        co_await shared->passes.integrity.reconcileQueueWithLocalState();
        passRun.ensureMayStartBatch();

        const QString userId = passRun.session().currentUserId();
        if (!userId.isEmpty()) {
            std::exception_ptr integrityError;
            try {
                (void)co_await shared->passes.integrity.checkDataIntegrity(userId);
            } catch (const SyncStoppedException &) {
                throw;
            } catch (...) {
                integrityError = std::current_exception();
            }
            if (integrityError)
                core::CrashReporter::instance().captureMessage(
                    QStringLiteral("⚠️ Integrity check failed (continuing): ")
                    + syncErrorText(integrityError));
            passRun.ensureMayStartBatch();
        }

        QCoro::Task<SyncBatch> listing = passRun.queuedBatch();
        SyncBatch batch = co_await std::move(listing);
        if (batch.empty()) {
            run->finishTransaction(statusOk);
            co_return SyncResult::success(userId.isEmpty() ? QStringLiteral("Queue empty after pre-flight.")
                                                           : QStringLiteral("No pending operations."));
        }
        core::Logger::log(QStringLiteral("🚀 Starting batch sync for %1 operations...").arg(batch.size()),
            core::LogLevel::info);
        co_return co_await runUploadPhase(shared, run, std::move(batch), std::move(onProgress));
    } catch (...) {
        error = std::current_exception();
    }
    co_return failedRun(*shared, *run, error);
}

QCoro::Task<SyncResult> VadarSyncEngine::runUploadPhase(std::shared_ptr<Shared> shared,
    std::shared_ptr<RunState> run, SyncBatch batch, ProgressCallback onProgress)
{
    SyncRun &passRun = shared->passes.run;
    ConditionalHttpClient &client = passRun.repository().client();
    client.enableSyncMode();
    std::optional<SyncResult> result;
    std::exception_ptr error;
    try {
        const bool stable = co_await isConnectivityStable(shared);
        passRun.ensureMayStartBatch();
        if (!stable)
            throw SocketException(QStringLiteral("Connectivity unstable."));

        // Told as operations leave the queue, and after each group.
        passRun.startProgress(int(batch.size()), std::move(onProgress));
        std::map<QString, std::vector<SyncOperation>> groups = groupOperationsForBatching(std::move(batch));

        // The uploaded rows of every table leave the queue together: after a whole queue went up, that
        // removal empties the queue's table at once instead of deleting row by row.
        passRun.holdAcrossTables(true);
        for (const SyncedTable &table : syncedTables()) {
            const auto group = groups.find(table.table + QStringLiteral("-UPSERT"));
            if (group == groups.end())
                continue;
            passRun.ensureMayStartBatch();
            passRun.startProgressGroup(group->second.size());
            co_await shared->passes.upserts.processUpsertBatch(table.table, std::move(group->second));
            passRun.endProgressGroup();
        }
        passRun.holdAcrossTables(false);
        co_await passRun.flushCompletionsOnWorker();
        for (const SyncedTable &table : syncedTables() | std::views::reverse) {
            const auto group = groups.find(table.table + QStringLiteral("-DELETE"));
            if (group == groups.end())
                continue;
            passRun.ensureMayStartBatch();
            passRun.startProgressGroup(group->second.size());
            co_await shared->passes.deletes.handleFileDeletionsForBatch(table.table, group->second);
            passRun.ensureMayContinue();
            co_await shared->passes.deletes.processDeleteBatch(table.table, group->second);
            passRun.endProgressGroup();
            // A finished table's operations are not needed for the rest of the run.
            groups.erase(group);
        }
        if (run->stop->cancelled)
            throw SyncStoppedException(SyncStoppedException::Reason::cancelled);

        shared->stats.lastSyncAttempt = isoNow(passRun.clock());
        // Only operations still in the queue count; one noted and then finished in the same run does not.
        std::vector<UnsyncedOperation> left;
        for (const UnsyncedOperation &entry : passRun.unsynced()) {
            if (passRun.isStillQueued(entry.operation))
                left.push_back(entry);
        }
        if (left.empty()) {
            ++shared->stats.successfulSyncs;
            run->finishTransaction(statusOk);
            result = SyncResult::success(QStringLiteral("Batch sync finished."));
        } else {
            QStringList entries;
            for (const UnsyncedOperation &entry : left | std::views::take(3))
                entries.append(entry.operation.entityType + QLatin1Char('/') + entry.operation.entityId
                    + QStringLiteral(": ") + entry.reason);
            const QString message = QStringLiteral("Sync incomplete: %1 operations stay queued (%2)")
                                        .arg(left.size())
                                        .arg(entries.join(QStringLiteral("; ")));
            countFailedRun(*shared, message);
            core::Logger::log(QStringLiteral("❌ SYNC_FAILURE: ") + message, core::LogLevel::error, message);
            run->finishTransaction(statusInternalError);
            result = SyncResult::failure(message);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Once the engine is gone, so may be the store and its client (the engine disabled it then).
    if (!passRun.life()->alive)
        std::rethrow_exception(error
                ? error
                : std::make_exception_ptr(SyncStoppedException(SyncStoppedException::Reason::cancelled)));
    client.disableRequests();
    if (error) {
        // What went up before the run stopped leaves the queue all the same.
        passRun.holdAcrossTables(false);
        try {
            passRun.flushCompletions();
        } catch (...) {
            // The rows stay queued and go up again at the next sync; the run's own error is the one told.
        }
        // A stop by the user ends the transaction as cancelled, in failedRun.
        if (!isStoppedByUser(error))
            run->finishTransaction(statusInternalError);
        std::rethrow_exception(error);
    }
    co_return *result;
}

SyncResult VadarSyncEngine::failedRun(Shared &shared, RunState &run, const std::exception_ptr &error)
{
    // A run stopped for the account's sake answers with the stop's own message.
    bool accountChanged = false;
    try {
        std::rethrow_exception(error);
    } catch (const SyncStoppedException &stop) {
        accountChanged = stop.reason() == SyncStoppedException::Reason::accountChanged
            || stop.reason() == SyncStoppedException::Reason::foreignQueue;
    } catch (...) {
    }
    // The caller already has the time-out's answer; a cancelled body changes no statistics.
    if (run.stop->cancelled) {
        run.finishTransaction(statusDeadlineExceeded);
        return SyncResult::failure(QStringLiteral("Sync operation timed out."));
    }
    // Stopped by the user: no failure either; the next sync sends what stayed queued.
    if (isStoppedByUser(error)) {
        run.finishTransaction(statusCancelled);
        core::Logger::log(QStringLiteral("⏹️ Sync stopped by the user"), core::LogLevel::info);
        return SyncResult::stopped(
            SyncStoppedException(SyncStoppedException::Reason::stoppedByUser).message());
    }
    const QString text = syncErrorText(error);
    countFailedRun(shared, text);
    core::Logger::log(QStringLiteral("❌ SYNC_FAILURE: ") + text, core::LogLevel::error, text);
    run.finishTransaction(statusInternalError);
    if (accountChanged)
        return SyncResult::failure(text);
    if (isUnansweredError(error))
        return SyncResult::unanswered(QStringLiteral("Sync failed: ") + text);
    return SyncResult::failure(QStringLiteral("Sync failed: ") + text);
}

void VadarSyncEngine::countFailedRun(Shared &shared, const QString &errorText)
{
    ++shared.stats.failedSyncs;
    shared.stats.lastError = SyncStats::Error {errorText, isoNow(shared.passes.run.clock())};
}

QCoro::Task<bool> VadarSyncEngine::isConnectivityStable(std::shared_ptr<Shared> shared)
{
    SyncRun &passRun = shared->passes.run;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int attempt = 1; attempt <= connectivityAttempts; ++attempt) {
        passRun.ensureMayContinue();
        breadcrumb(
            QStringLiteral("Connectivity check attempt %1/%2...").arg(attempt).arg(connectivityAttempts),
            core::LogLevel::debug);

        auto probe = std::make_shared<ProbeState>();
        probeTable(passRun.sharedStoreClient(), QStringLiteral("tenants"),
            passRun.settings().connectivityTimeout, probe);
        probeTable(passRun.sharedStoreClient(), QStringLiteral("properties"),
            passRun.settings().connectivityTimeout, probe);
        WakeupAwaiter awaitProbe {probe->done};
        co_await awaitProbe;
        // The engine may be gone, or the run stopped, while the reads were under way.
        passRun.ensureMayContinue();

        if (!probe->failure) {
            breadcrumb(QStringLiteral("✅ Connectivity check successful"), core::LogLevel::debug);
            co_return true;
        }
        const QString text = syncErrorText(probe->failure);
        core::CrashReporter::instance().captureMessage(isTimeout(probe->failure)
                ? QStringLiteral("⏰ Connectivity timeout (attempt %1): %2").arg(attempt).arg(text)
                : QStringLiteral("❌ Connectivity check failed (attempt %1): %2").arg(attempt).arg(text));
        if (attempt < connectivityAttempts) {
            const int waitMs = (1 << attempt) * 500 + int(random.bounded(500));
            breadcrumb(QStringLiteral("Waiting %1ms before retry...").arg(waitMs), core::LogLevel::debug);
            QCoro::Task<> pause = passRun.step(passRun.clock().sleep(std::chrono::milliseconds(waitMs)));
            co_await std::move(pause);
        }
    }
    core::Logger::log(QStringLiteral("Connectivity unstable after 3 attempts"), core::LogLevel::error);
    co_return false;
}

} // namespace store
