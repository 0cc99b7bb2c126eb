#include "features/sync/data/vadar_sync_engine.h"

#include "features/sync/data/sync_internal.h"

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
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <coroutine>
#include <ranges>

namespace store {

namespace {

const QString statusOk = QStringLiteral("ok");
const QString statusInternalError = QStringLiteral("internal_error");
const QString statusDeadlineExceeded = QStringLiteral("deadline_exceeded");
constexpr int connectivityAttempts = 3;

// A one-shot wake-up for a coroutine waiting on the event loop. The waiter is resumed from a posted
// event, never from inside the code that fires, so that code may go on (or finish) first.
struct Wakeup {
    bool fired = false;
    bool posted = false;
    std::coroutine_handle<> waiter;
};

void fire(const std::shared_ptr<Wakeup> &wakeup)
{
    wakeup->fired = true;
    if (!wakeup->waiter || wakeup->posted)
        return;
    wakeup->posted = true;
    auto resume = [wakeup] {
        if (std::coroutine_handle<> waiter = std::exchange(wakeup->waiter, {}))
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
    void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup->waiter = waiter; }
    void await_resume() const noexcept { }
};

using sync_internal::breadcrumb;

// The two reads of one connectivity attempt; done at the first failure or when both succeeded.
struct ProbeState {
    int pending = 2;
    std::exception_ptr failure;
    std::shared_ptr<Wakeup> done = std::make_shared<Wakeup>();
};

QCoro::Task<> probeTable(TableQuery query, std::shared_ptr<ProbeState> state)
{
    std::exception_ptr error;
    try {
        (void)co_await query.fetch();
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

QString isoNow(const Clock &clock)
{
    return clock.now().toIso8601String();
}

} // namespace

// What a run shares between its caller, its body and its time-out.
struct VadarSyncEngine::RunState {
    // The signed-in user when the lock was taken.
    QString userId;
    // Set when the time-out fired: the body stops at its next step and sends nothing more.
    bool cancelled = false;
    std::unique_ptr<CrashTransaction> transaction;
    bool transactionFinished = false;
    std::optional<SyncResult> result;
    std::shared_ptr<Wakeup> finished = std::make_shared<Wakeup>();

    void finishTransaction(const QString &status)
    {
        if (transactionFinished || !transaction)
            return;
        transactionFinished = true;
        transaction->setStatus(status);
        transaction->finish();
    }
};

QCoro::Task<SyncResult> VadarSyncEngine::syncInBatches(ProgressCallback onProgress)
{
    auto run = std::make_shared<RunState>();
    run->transaction = CrashReporter::instance().startTransaction(
        QStringLiteral("syncInBatches"), QStringLiteral("db.sync"));

    AsyncLock::Awaiter acquire = m_repository.syncLock.acquire();
    AsyncLock::Guard guard = co_await std::move(acquire);
    Logger::log(QStringLiteral("🔒 Sync lock acquired"), LogLevel::debug);
    m_repository.syncStats["lastError"] = nullptr;
    m_repository.syncStats["failedSyncs"] = 0;
    m_unsynced.clear();
    run->userId = m_session.currentUserId();
    m_run = run;

    // The body owns the lock: after a time-out the caller gets its answer at once, while the lock
    // stays held until the cancelled body has stopped, so no later run overlaps with it.
    std::unique_ptr<ClockTimer> timeout
        = m_clock.start(m_settings.runTimeout, [run, client = m_repository.clientPointer()] {
              if (run->finished->fired)
                  return;
              run->cancelled = true;
              if (client)
                  client->disableRequests();
              fire(run->finished);
          });
    _runBody(run, std::move(onProgress), std::move(guard));

    WakeupAwaiter awaitFinish {run->finished};
    co_await awaitFinish;
    timeout.reset();
    if (run->result && !run->cancelled)
        co_return *run->result;

    run->finishTransaction(statusDeadlineExceeded);
    Logger::log(QStringLiteral("❌ Sync timed out after 5 minutes"), LogLevel::error);
    co_return SyncResult::failure(QStringLiteral("Sync operation timed out."));
}

QCoro::Task<> VadarSyncEngine::_runBody(
    std::shared_ptr<RunState> run, ProgressCallback onProgress, AsyncLock::Guard guard)
{
    SyncResult result = co_await _runSteps(run, std::move(onProgress));
    m_repository.remoteFileState.clear();
    m_filesOfDeletedRecords.clear();
    if (m_run == run)
        m_run.reset();
    Logger::log(QStringLiteral("🔓 Sync lock released"), LogLevel::debug);
    guard.release();
    if (!run->finished->fired) {
        run->result = std::move(result);
        fire(run->finished);
    }
}

QCoro::Task<SyncResult> VadarSyncEngine::_runSteps(std::shared_ptr<RunState> run, ProgressCallback onProgress)
{
    std::exception_ptr error;
    try {
        if (!m_repository.clientPointer())
            throw AppException(QStringLiteral("Cannot sync: clients not initialized."));

        co_await reconcileQueueWithLocalState();
        _ensureRunMayContinue();

        const QString userId = m_session.currentUserId();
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
                CrashReporter::instance().captureMessage(
                    QStringLiteral("⚠️ Integrity check failed (continuing): ")
                    + syncErrorText(integrityError));
            _ensureRunMayContinue();
        }

        SyncBatch batch = co_await _createSyncBatch();
        if (batch.empty()) {
            run->finishTransaction(statusOk);
            co_return SyncResult::success(userId.isEmpty() ? QStringLiteral("Queue empty after pre-flight.")
                                                           : QStringLiteral("No pending operations."));
        }
        Logger::log(
            QStringLiteral("🚀 Starting batch sync for %1 operations...").arg(batch.size()), LogLevel::info);
        co_return co_await _runUploadPhase(run, std::move(batch), std::move(onProgress));
    } catch (...) {
        error = std::current_exception();
    }
    co_return _failedRun(*run, error);
}

QCoro::Task<SyncResult> VadarSyncEngine::_runUploadPhase(
    std::shared_ptr<RunState> run, SyncBatch batch, ProgressCallback onProgress)
{
    ConditionalHttpClient &client = m_repository.client();
    client.enableSyncMode();
    std::optional<SyncResult> result;
    std::exception_ptr error;
    try {
        const bool stable = co_await _isConnectivityStable();
        _ensureRunMayContinue();
        if (!stable)
            throw SocketException(QStringLiteral("Connectivity unstable."));

        const int total = int(batch.size());
        int processed = 0;
        const std::map<QString, std::vector<SyncOperation>> groups = _groupOperationsForBatching(batch);
        auto reportProgress = [&](std::size_t groupSize) {
            processed += int(groupSize);
            if (onProgress)
                onProgress(processed, total);
        };

        for (const SyncedTable &table : syncedTables()) {
            const auto group = groups.find(table.table + QStringLiteral("-UPSERT"));
            if (group == groups.end())
                continue;
            _ensureRunMayContinue();
            co_await _processUpsertBatch(table.table, group->second);
            reportProgress(group->second.size());
        }
        for (const SyncedTable &table : syncedTables() | std::views::reverse) {
            const auto group = groups.find(table.table + QStringLiteral("-DELETE"));
            if (group == groups.end())
                continue;
            _ensureRunMayContinue();
            co_await _handleFileDeletionsForBatch(table.table, group->second);
            _ensureRunMayContinue();
            co_await _processDeleteBatch(table.table, group->second);
            reportProgress(group->second.size());
        }
        if (run->cancelled)
            throw SyncStoppedException(SyncStoppedException::Reason::cancelled);

        m_repository.syncStats["lastSyncAttempt"] = toStdString(isoNow(m_clock));
        // Only operations still in the queue count; one noted and then finished in the same run does not.
        QSet<qint64> queued;
        for (const HttpJobRow &row : m_repository.queue().rows())
            queued.insert(row.id);
        std::vector<UnsyncedOperation> left;
        for (const UnsyncedOperation &entry : m_unsynced) {
            if (queued.contains(entry.operation.queueId))
                left.push_back(entry);
        }
        if (left.empty()) {
            m_repository.syncStats["successfulSyncs"]
                = m_repository.syncStats["successfulSyncs"].get<qint64>() + 1;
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
            _countFailedRun(message);
            Logger::log(QStringLiteral("❌ SYNC_FAILURE: ") + message, LogLevel::error, message);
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

SyncResult VadarSyncEngine::_failedRun(RunState &run, const std::exception_ptr &error)
{
    bool accountChanged = false;
    try {
        std::rethrow_exception(error);
    } catch (const SyncStoppedException &stop) {
        accountChanged = stop.reason() == SyncStoppedException::Reason::accountChanged;
    } catch (...) {
    }
    // The caller already has the time-out's answer; a cancelled body changes no statistics.
    if (run.cancelled) {
        run.finishTransaction(statusDeadlineExceeded);
        return SyncResult::failure(QStringLiteral("Sync operation timed out."));
    }
    const QString text = syncErrorText(error);
    _countFailedRun(text);
    Logger::log(QStringLiteral("❌ SYNC_FAILURE: ") + text, LogLevel::error, text);
    run.finishTransaction(statusInternalError);
    if (accountChanged)
        return SyncResult::failure(text);
    return SyncResult::failure(QStringLiteral("Sync failed: ") + text);
}

void VadarSyncEngine::_countFailedRun(const QString &errorText)
{
    OrderedJson &stats = m_repository.syncStats;
    stats["failedSyncs"] = stats["failedSyncs"].get<qint64>() + 1;
    stats["lastError"] = {{"error", toStdString(errorText)}, {"time", toStdString(isoNow(m_clock))}};
}

void VadarSyncEngine::_ensureRunMayContinue() const
{
    if (!m_run)
        return;
    if (m_run->cancelled)
        throw SyncStoppedException(SyncStoppedException::Reason::cancelled);
    if (m_session.currentUserId() != m_run->userId)
        throw SyncStoppedException(SyncStoppedException::Reason::accountChanged);
}

QCoro::Task<SyncBatch> VadarSyncEngine::_createSyncBatch()
{
    SyncBatch batch;
    for (const HttpJobRow &row : m_repository.queue().rows()) {
        const HttpRequest request = HttpJobsQueue::toRequest(row);
        SyncOperation operation;
        operation.queueId = row.id;
        operation.request = _serializeRequest(request);
        std::tie(operation.entityId, operation.entityType) = _extractEntityInfo(operation.request.url);
        operation.method = request.method;
        batch.push_back(std::move(operation));
    }
    co_return batch;
}

SerializedRequest VadarSyncEngine::_serializeRequest(const HttpRequest &request)
{
    SerializedRequest serialized;
    serialized.method = request.method;
    serialized.url = request.url.toString(QUrl::FullyEncoded);
    for (const auto &[name, value] : request.headers)
        serialized.headers[name] = value;
    if (request.encoding == BodyEncoding::utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(request.body);
        serialized.body = decoder.hasError() ? QStringLiteral("[]") : text;
    } else {
        serialized.body = decodeBody(request.body, request.encoding);
    }
    return serialized;
}

std::pair<QString, QString> VadarSyncEngine::_extractEntityInfo(const QString &url)
{
    const QUrl parsed(url);
    const QStringList segments = parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    for (const SyncedTable &table : syncedTables()) {
        if (!segments.contains(table.table))
            continue;
        const std::optional<QString> id = VadarRepository::_extractIdFromQuery(parsed, table.keyColumn);
        return {id.value_or(QStringLiteral("unknown")), table.entityType};
    }
    return {QStringLiteral("unknown"), QStringLiteral("Unknown")};
}

std::map<QString, std::vector<SyncOperation>> VadarSyncEngine::_groupOperationsForBatching(
    const SyncBatch &batch)
{
    std::map<QString, std::vector<SyncOperation>> groups;
    for (const SyncOperation &operation : batch) {
        const std::optional<SyncedTable> table = syncedTableForEntityType(operation.entityType);
        if (!table)
            continue;
        const bool upsert
            = operation.method == QLatin1String("POST") || operation.method == QLatin1String("PATCH");
        const QString kind = upsert ? QStringLiteral("UPSERT") : operation.method;
        groups[table->table + QLatin1Char('-') + kind].push_back(operation);
    }
    return groups;
}

QCoro::Task<bool> VadarSyncEngine::_isConnectivityStable()
{
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int attempt = 1; attempt <= connectivityAttempts; ++attempt) {
        _ensureRunMayContinue();
        breadcrumb(
            QStringLiteral("Connectivity check attempt %1/%2...").arg(attempt).arg(connectivityAttempts),
            LogLevel::debug);

        auto probe = std::make_shared<ProbeState>();
        probeTable(storeClient()
                       .from(QStringLiteral("tenants"))
                       .select(QStringLiteral("*"))
                       .limit(1)
                       .timeout(m_settings.connectivityTimeout),
            probe);
        probeTable(storeClient()
                       .from(QStringLiteral("properties"))
                       .select(QStringLiteral("*"))
                       .limit(1)
                       .timeout(m_settings.connectivityTimeout),
            probe);
        WakeupAwaiter awaitProbe {probe->done};
        co_await awaitProbe;

        if (!probe->failure) {
            breadcrumb(QStringLiteral("✅ Connectivity check successful"), LogLevel::debug);
            co_return true;
        }
        const QString text = syncErrorText(probe->failure);
        CrashReporter::instance().captureMessage(isTimeout(probe->failure)
                ? QStringLiteral("⏰ Connectivity timeout (attempt %1): %2").arg(attempt).arg(text)
                : QStringLiteral("❌ Connectivity check failed (attempt %1): %2").arg(attempt).arg(text));
        if (attempt < connectivityAttempts) {
            const int waitMs = (1 << attempt) * 500 + int(random.bounded(500));
            breadcrumb(QStringLiteral("Waiting %1ms before retry...").arg(waitMs), LogLevel::debug);
            co_await m_clock.sleep(std::chrono::milliseconds(waitMs));
        }
    }
    Logger::log(QStringLiteral("Connectivity unstable after 3 attempts"), LogLevel::error);
    co_return false;
}

} // namespace store
