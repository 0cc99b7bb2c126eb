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
// event, never from inside the code that fires, so that code may go on (or finish) first. With a
// life, the waiters are engine coroutines: they are not resumed once the engine is gone, and the
// lock of the run it left behind is released instead.
struct Wakeup {
    bool fired = false;
    bool posted = false;
    std::vector<std::coroutine_handle<>> waiters;
    std::shared_ptr<EngineLife> life;
};

void fire(const std::shared_ptr<Wakeup> &wakeup)
{
    wakeup->fired = true;
    if (wakeup->waiters.empty() || wakeup->posted)
        return;
    wakeup->posted = true;
    auto resume = [wakeup] {
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(wakeup->waiters, {});
        if (wakeup->life && !wakeup->life->alive) {
            wakeup->life->abandonedLock.release();
            return;
        }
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
using sync_internal::whileAlive;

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
        transaction->setStatus(status);
        transaction->finish();
    }
};

VadarSyncEngine::VadarSyncEngine(VadarRepository &repository, BackendClient &mainClient,
    const core::SessionUserSource &session, SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles,
    core::Clock &clock, SyncEngineSettings settings)
    : m_passes(std::make_unique<SyncPasses>(
        repository, mainClient, session, propertyFiles, leaseFiles, clock, std::move(settings)))
{
}

VadarRepository &VadarSyncEngine::repository()
{
    return m_passes->run.repository();
}

const std::vector<UnsyncedOperation> &VadarSyncEngine::unsyncedOperations() const
{
    return m_passes->run.unsynced();
}

QCoro::Task<> VadarSyncEngine::reconcileQueueWithLocalState()
{
    return m_passes->integrity.reconcileQueueWithLocalState();
}

QCoro::Task<IntegrityCheckResult> VadarSyncEngine::checkDataIntegrity(QString userId)
{
    return m_passes->integrity.checkDataIntegrity(std::move(userId));
}

void VadarSyncEngine::clearRunMemory()
{
    m_passes->media.clearRemoteFileState();
    m_passes->deletes.clearGatheredFiles();
}

VadarSyncEngine::~VadarSyncEngine()
{
    m_passes->run.life()->alive = false;
    if (!m_current)
        return;
    core::Logger::log(
        QStringLiteral("❌ Sync engine destroyed during a sync run; the run is abandoned"), core::LogLevel::error);
    const std::shared_ptr<RunState> run = std::exchange(m_current, nullptr);
    run->stop->cancelled = true;
    run->abandoned = true;
    if (const std::shared_ptr<ConditionalHttpClient> &client = m_passes->run.repository().clientPointer())
        client->disableRequests();
    clearRunMemory();
    // Released when the step under way returns, so that no later run overlaps with it.
    m_passes->run.life()->abandonedLock = std::move(run->guard);
    fire(run->stopped);
    fire(run->finished);
}

QCoro::Task<> VadarSyncEngine::waitUntilIdle()
{
    // Only locals are read after a wait: the engine may be gone by then.
    const std::shared_ptr<EngineLife> life = m_passes->run.life();
    while (life->alive && m_current) {
        WakeupAwaiter awaitStop {m_current->stopped};
        co_await awaitStop;
    }
}

QCoro::Task<SyncResult> VadarSyncEngine::syncInBatches(ProgressCallback onProgress)
{
    auto run = std::make_shared<RunState>();
    run->transaction = core::CrashReporter::instance().startTransaction(
        QStringLiteral("syncInBatches"), QStringLiteral("db.sync"));

    // After each wait below, only locals are read until the engine is known to exist.
    const std::shared_ptr<EngineLife> life = m_passes->run.life();
    core::AsyncLock::Awaiter acquire = m_passes->run.repository().syncLock.acquire();
    core::AsyncLock::Guard guard = co_await std::move(acquire);
    if (!life->alive) {
        guard.release();
        run->finishTransaction(statusCancelled);
        co_return SyncResult::failure(engineClosedMessage);
    }
    core::Logger::log(QStringLiteral("🔒 Sync lock acquired"), core::LogLevel::debug);
    m_stats.lastError.reset();
    m_stats.failedSyncs = 0;
    run->stop->userId = m_passes->run.session().currentUserId();
    run->guard = std::move(guard);
    m_current = run;
    m_passes->run.begin(run->stop);

    // The body owns the lock: after a time-out the caller gets its answer at once, while the lock
    // stays held until the cancelled body has stopped, so no later run overlaps with it.
    std::unique_ptr<core::ClockTimer> timeout = m_passes->run.clock().start(
        m_passes->run.settings().runTimeout, [run, client = m_passes->run.repository().clientPointer()] {
            if (run->finished->fired)
                return;
            run->stop->cancelled = true;
            if (client)
                client->disableRequests();
            fire(run->finished);
        });
    runBody(run, std::move(onProgress));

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

QCoro::Task<> VadarSyncEngine::runBody(std::shared_ptr<RunState> run, ProgressCallback onProgress)
{
    // Every step the run awaits goes through whileAlive: once the engine is destroyed, nothing below
    // runs again.
    QCoro::Task<SyncResult> steps = runSteps(run, std::move(onProgress));
    SyncResult result = co_await std::move(steps);
    clearRunMemory();
    if (m_current == run) {
        m_current.reset();
        m_passes->run.end();
    }
    core::Logger::log(QStringLiteral("🔓 Sync lock released"), core::LogLevel::debug);
    run->guard.release();
    fire(run->stopped);
    if (!run->finished->fired) {
        run->result = std::move(result);
        fire(run->finished);
    }
}

QCoro::Task<SyncResult> VadarSyncEngine::runSteps(std::shared_ptr<RunState> run, ProgressCallback onProgress)
{
    std::exception_ptr error;
    try {
        if (!run->stop->userId.isEmpty()) {
            // The queued requests go out under the signed-in session: never another user's.
            HttpJobsQueue &queue = m_passes->run.repository().queue();
            const std::optional<QString> owner = queue.ownerId();
            if (owner && *owner != run->stop->userId && queue.count() > 0)
                throw SyncStoppedException(SyncStoppedException::Reason::foreignQueue);
            if (owner != run->stop->userId)
                queue.setOwnerId(run->stop->userId);
        }
        if (!m_passes->run.repository().clientPointer())
            throw core::AppException(QStringLiteral("Cannot sync: clients not initialized."));

        co_await reconcileQueueWithLocalState();
        m_passes->run.ensureMayContinue();

        const QString userId = m_passes->run.session().currentUserId();
        if (!userId.isEmpty()) {
            std::exception_ptr integrityError;
            try {
                (void)co_await checkDataIntegrity(userId);
            } catch (const SyncStoppedException &) {
                throw;
            } catch (...) {
                integrityError = std::current_exception();
            }
            if (integrityError)
                core::CrashReporter::instance().captureMessage(
                    QStringLiteral("⚠️ Integrity check failed (continuing): ")
                    + syncErrorText(integrityError));
            m_passes->run.ensureMayContinue();
        }

        SyncBatch batch = m_passes->run.queuedBatch();
        if (batch.empty()) {
            run->finishTransaction(statusOk);
            co_return SyncResult::success(userId.isEmpty() ? QStringLiteral("Queue empty after pre-flight.")
                                                           : QStringLiteral("No pending operations."));
        }
        core::Logger::log(
            QStringLiteral("🚀 Starting batch sync for %1 operations...").arg(batch.size()), core::LogLevel::info);
        co_return co_await runUploadPhase(run, std::move(batch), std::move(onProgress));
    } catch (...) {
        error = std::current_exception();
    }
    co_return failedRun(*run, error);
}

QCoro::Task<SyncResult> VadarSyncEngine::runUploadPhase(
    std::shared_ptr<RunState> run, SyncBatch batch, ProgressCallback onProgress)
{
    ConditionalHttpClient &client = m_passes->run.repository().client();
    client.enableSyncMode();
    std::optional<SyncResult> result;
    std::exception_ptr error;
    try {
        const bool stable = co_await isConnectivityStable();
        m_passes->run.ensureMayContinue();
        if (!stable)
            throw SocketException(QStringLiteral("Connectivity unstable."));

        const int total = int(batch.size());
        int processed = 0;
        std::map<QString, std::vector<SyncOperation>> groups = groupOperationsForBatching(std::move(batch));
        auto reportProgress = [&](std::size_t groupSize) {
            processed += int(groupSize);
            if (onProgress)
                onProgress(processed, total);
        };

        for (const SyncedTable &table : syncedTables()) {
            const auto group = groups.find(table.table + QStringLiteral("-UPSERT"));
            if (group == groups.end())
                continue;
            m_passes->run.ensureMayContinue();
            const std::size_t size = group->second.size();
            co_await m_passes->upserts.processUpsertBatch(table.table, std::move(group->second));
            reportProgress(size);
        }
        for (const SyncedTable &table : syncedTables() | std::views::reverse) {
            const auto group = groups.find(table.table + QStringLiteral("-DELETE"));
            if (group == groups.end())
                continue;
            m_passes->run.ensureMayContinue();
            co_await m_passes->deletes.handleFileDeletionsForBatch(table.table, group->second);
            m_passes->run.ensureMayContinue();
            co_await m_passes->deletes.processDeleteBatch(table.table, group->second);
            reportProgress(group->second.size());
        }
        if (run->stop->cancelled)
            throw SyncStoppedException(SyncStoppedException::Reason::cancelled);

        m_stats.lastSyncAttempt = isoNow(m_passes->run.clock());
        // Only operations still in the queue count; one noted and then finished in the same run does not.
        std::vector<UnsyncedOperation> left;
        for (const UnsyncedOperation &entry : m_passes->run.unsynced()) {
            if (m_passes->run.isStillQueued(entry.operation))
                left.push_back(entry);
        }
        if (left.empty()) {
            ++m_stats.successfulSyncs;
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
            countFailedRun(message);
            core::Logger::log(QStringLiteral("❌ SYNC_FAILURE: ") + message, core::LogLevel::error, message);
            run->finishTransaction(statusInternalError);
            result = SyncResult::failure(message);
        }
    } catch (...) {
        error = std::current_exception();
    }
    client.disableRequests();
    if (error) {
        run->finishTransaction(statusInternalError);
        std::rethrow_exception(error);
    }
    co_return *result;
}

SyncResult VadarSyncEngine::failedRun(RunState &run, const std::exception_ptr &error)
{
    // A run stopped for the account's sake answers with the stop's own message.
    bool accountChanged = false;
    try {
        std::rethrow_exception(error);
    } catch (const SyncStoppedException &stop) {
        accountChanged = stop.reason() != SyncStoppedException::Reason::cancelled;
    } catch (...) {
    }
    // The caller already has the time-out's answer; a cancelled body changes no statistics.
    if (run.stop->cancelled) {
        run.finishTransaction(statusDeadlineExceeded);
        return SyncResult::failure(QStringLiteral("Sync operation timed out."));
    }
    const QString text = syncErrorText(error);
    countFailedRun(text);
    core::Logger::log(QStringLiteral("❌ SYNC_FAILURE: ") + text, core::LogLevel::error, text);
    run.finishTransaction(statusInternalError);
    if (accountChanged)
        return SyncResult::failure(text);
    return SyncResult::failure(QStringLiteral("Sync failed: ") + text);
}

void VadarSyncEngine::countFailedRun(const QString &errorText)
{
    ++m_stats.failedSyncs;
    m_stats.lastError = SyncStats::Error {errorText, isoNow(m_passes->run.clock())};
}

QCoro::Task<bool> VadarSyncEngine::isConnectivityStable()
{
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int attempt = 1; attempt <= connectivityAttempts; ++attempt) {
        m_passes->run.ensureMayContinue();
        breadcrumb(
            QStringLiteral("Connectivity check attempt %1/%2...").arg(attempt).arg(connectivityAttempts),
            core::LogLevel::debug);

        auto probe = std::make_shared<ProbeState>();
        probe->done->life = m_passes->run.life();
        probeTable(m_passes->run.sharedStoreClient(), QStringLiteral("tenants"),
            m_passes->run.settings().connectivityTimeout, probe);
        probeTable(m_passes->run.sharedStoreClient(), QStringLiteral("properties"),
            m_passes->run.settings().connectivityTimeout, probe);
        WakeupAwaiter awaitProbe {probe->done};
        co_await awaitProbe;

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
            QCoro::Task<> pause
                = m_passes->run.step(m_passes->run.clock().sleep(std::chrono::milliseconds(waitMs)));
            co_await std::move(pause);
        }
    }
    core::Logger::log(QStringLiteral("Connectivity unstable after 3 attempts"), core::LogLevel::error);
    co_return false;
}

} // namespace store
