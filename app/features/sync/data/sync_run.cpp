#include "features/sync/data/vadar_sync_engine.h"
#include "store/http_request.h"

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
        QCoro::Task<OrderedJson> read = query.fetch();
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

QString isoNow(const Clock &clock)
{
    return clock.now().toIso8601String();
}

const QString engineClosedMessage = QStringLiteral("Sync stopped: the sync engine was closed.");

} // namespace

// What a run shares between its caller, its body and its time-out.
struct VadarSyncEngine::RunState {
    // The signed-in user when the lock was taken.
    QString userId;
    // Set when the time-out fired: the body stops at its next step and sends nothing more.
    bool cancelled = false;
    // Set when the engine was destroyed during the run.
    bool abandoned = false;
    AsyncLock::Guard guard;
    std::unique_ptr<CrashTransaction> transaction;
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

VadarSyncEngine::~VadarSyncEngine()
{
    m_life->alive = false;
    if (!m_run)
        return;
    Logger::log(
        QStringLiteral("❌ Sync engine destroyed during a sync run; the run is abandoned"), LogLevel::error);
    const std::shared_ptr<RunState> run = std::exchange(m_run, nullptr);
    run->cancelled = true;
    run->abandoned = true;
    if (const std::shared_ptr<ConditionalHttpClient> &client = m_repository.clientPointer())
        client->disableRequests();
    m_repository.remoteFileState.clear();
    // Released when the step under way returns, so that no later run overlaps with it.
    m_life->abandonedLock = std::move(run->guard);
    fire(run->stopped);
    fire(run->finished);
}

QCoro::Task<> VadarSyncEngine::waitUntilIdle()
{
    // Only locals are read after a wait: the engine may be gone by then.
    const std::shared_ptr<EngineLife> life = m_life;
    while (life->alive && m_run) {
        WakeupAwaiter awaitStop {m_run->stopped};
        co_await awaitStop;
    }
}

QCoro::Task<SyncResult> VadarSyncEngine::syncInBatches(ProgressCallback onProgress)
{
    auto run = std::make_shared<RunState>();
    run->transaction = CrashReporter::instance().startTransaction(
        QStringLiteral("syncInBatches"), QStringLiteral("db.sync"));

    // After each wait below, only locals are read until the engine is known to exist.
    const std::shared_ptr<EngineLife> life = m_life;
    AsyncLock::Awaiter acquire = m_repository.syncLock.acquire();
    AsyncLock::Guard guard = co_await std::move(acquire);
    if (!life->alive) {
        guard.release();
        run->finishTransaction(statusCancelled);
        co_return SyncResult::failure(engineClosedMessage);
    }
    Logger::log(QStringLiteral("🔒 Sync lock acquired"), LogLevel::debug);
    m_repository.syncStats["lastError"] = nullptr;
    m_repository.syncStats["failedSyncs"] = 0;
    m_unsynced.clear();
    run->userId = m_session.currentUserId();
    run->guard = std::move(guard);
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
    _runBody(run, std::move(onProgress));

    WakeupAwaiter awaitFinish {run->finished};
    co_await awaitFinish;
    timeout.reset();
    if (run->abandoned) {
        run->finishTransaction(statusCancelled);
        co_return SyncResult::failure(engineClosedMessage);
    }
    if (run->result && !run->cancelled)
        co_return *run->result;

    run->finishTransaction(statusDeadlineExceeded);
    Logger::log(QStringLiteral("❌ Sync timed out after 5 minutes"), LogLevel::error);
    co_return SyncResult::failure(QStringLiteral("Sync operation timed out."));
}

QCoro::Task<> VadarSyncEngine::_runBody(std::shared_ptr<RunState> run, ProgressCallback onProgress)
{
    // Every step the run awaits goes through whileAlive: once the engine is destroyed, nothing below
    // runs again.
    QCoro::Task<SyncResult> steps = _runSteps(run, std::move(onProgress));
    SyncResult result = co_await std::move(steps);
    m_repository.remoteFileState.clear();
    m_filesOfDeletedRecords.clear();
    if (m_run == run)
        m_run.reset();
    Logger::log(QStringLiteral("🔓 Sync lock released"), LogLevel::debug);
    run->guard.release();
    fire(run->stopped);
    if (!run->finished->fired) {
        run->result = std::move(result);
        fire(run->finished);
    }
}

QCoro::Task<SyncResult> VadarSyncEngine::_runSteps(std::shared_ptr<RunState> run, ProgressCallback onProgress)
{
    std::exception_ptr error;
    try {
        if (!run->userId.isEmpty()) {
            // The queued requests go out under the signed-in session: never another user's.
            HttpJobsQueue &queue = m_repository.queue();
            const std::optional<QString> owner = queue.ownerId();
            if (owner && *owner != run->userId && queue.count() > 0)
                throw SyncStoppedException(SyncStoppedException::Reason::foreignQueue);
            if (owner != run->userId)
                queue.setOwnerId(run->userId);
        }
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
    // A run stopped for the account's sake answers with the stop's own message.
    bool accountChanged = false;
    try {
        std::rethrow_exception(error);
    } catch (const SyncStoppedException &stop) {
        accountChanged = stop.reason() != SyncStoppedException::Reason::cancelled;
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

std::pair<QString, QString> VadarSyncEngine::_extractEntityInfo(const QString &url) const
{
    return _extractEntityInfo(url, m_repository.baseUrl());
}

std::pair<QString, QString> VadarSyncEngine::_extractEntityInfo(const QString &url, const QString &baseUrl)
{
    const std::pair<QString, QString> unknown {QStringLiteral("unknown"), QStringLiteral("Unknown")};
    const QUrl parsed(url, QUrl::StrictMode);
    const QUrl base(baseUrl, QUrl::StrictMode);
    if (!parsed.isValid() || !base.isValid() || parsed.scheme().isEmpty() || parsed.scheme() != base.scheme()
        || parsed.host() != base.host() || store::effectivePort(parsed) != store::effectivePort(base)
        || parsed.userInfo() != base.userInfo())
        return unknown;

    // Segments are decoded one by one, so that an encoded "/" never splits one.
    auto segmentsOf = [](const QUrl &address) {
        QStringList segments = address.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        for (QString &segment : segments)
            segment = QUrl::fromPercentEncoding(segment.toUtf8());
        return segments;
    };
    QStringList expected = segmentsOf(base);
    while (!expected.isEmpty() && expected.back().isEmpty())
        expected.removeLast();
    if (expected.isEmpty())
        expected.append(QString());
    expected << QStringLiteral("rest") << QStringLiteral("v1");
    const QStringList segments = segmentsOf(parsed);
    if (segments.size() != expected.size() + 1 || segments.mid(0, expected.size()) != expected)
        return unknown;

    const std::optional<SyncedTable> table = syncedTableForName(segments.back());
    if (!table)
        return unknown;
    const std::optional<QString> id = requestKeyValue(parsed, table->keyColumn);
    return {id.value_or(QStringLiteral("unknown")), table->entityType};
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
        probe->done->life = m_life;
        probeTable(m_storeClient, QStringLiteral("tenants"), m_settings.connectivityTimeout, probe);
        probeTable(m_storeClient, QStringLiteral("properties"), m_settings.connectivityTimeout, probe);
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
            QCoro::Task<> pause = whileAlive(m_life, m_clock.sleep(std::chrono::milliseconds(waitMs)));
            co_await std::move(pause);
        }
    }
    Logger::log(QStringLiteral("Connectivity unstable after 3 attempts"), LogLevel::error);
    co_return false;
}

} // namespace store
