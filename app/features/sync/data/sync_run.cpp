#include "features/sync/data/sync_run.h"

#include "core/app_lifecycle_handler.h"
#include "core/database.h"
#include "core/event_loop_turn.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "core/worker_commit.h"
#include "features/sync/data/sync_requests.h"
#include "store/backend_client.h"
#include "store/http_jobs_queue.h"
#include "store/queued_request_url.h"
#include "store/vadar_repository.h"

#include <QUrl>

#include <algorithm>

namespace store {

SyncRun::SyncRun(VadarRepository &repository, BackendClient &mainClient,
    const core::SessionUserSource &session, SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles,
    core::Clock &clock, SyncEngineSettings settings)
    : m_repository(repository), m_statements(repository.database()), m_mainClient(mainClient),
      m_storeClient(std::make_shared<BackendClient>(repository.client(),
          BackendSettings {
              repository.baseUrl(), repository.client().publicKey(), settings.requestTimeout, true},
          clock)),
      m_session(session), m_propertyFiles(propertyFiles), m_leaseFiles(leaseFiles), m_clock(clock),
      m_settings(std::move(settings)), m_life(std::make_shared<sync_internal::EngineLife>())
{
}

SyncRun::~SyncRun() = default;

void SyncRun::begin(std::shared_ptr<const RunStop> stop)
{
    m_stop = std::move(stop);
    m_unsynced.clear();
    m_unsyncedIndex.clear();
    m_queuedEntities.clear();
    m_heldRemovals = 0;
    m_heldMarks.clear();
    m_holdAcrossTables = false;
    // What an earlier run marked as uploaded and left queued (the engine was closed during it).
    (void)m_repository.queue().removeMarkedSent();
    m_listedRows.reset();
    startProgress(0, {});
}

void SyncRun::end()
{
    m_stop.reset();
    m_listedRows.reset();
    m_onProgress = {};
}

void SyncRun::startProgress(int total, ProgressCallback onProgress)
{
    m_processed = 0;
    m_groupEnd = 0;
    m_reported = -1;
    m_total = total;
    m_onProgress = std::move(onProgress);
}

void SyncRun::startProgressGroup(std::size_t size)
{
    m_groupEnd = std::min(m_total, m_processed + int(size));
}

void SyncRun::endProgressGroup()
{
    m_processed = m_groupEnd;
    reportProgress();
}

void SyncRun::advanceProgress(std::size_t operations)
{
    if (operations == 0 || m_processed >= m_groupEnd)
        return;
    m_processed = std::min(m_groupEnd, m_processed + int(operations));
    reportProgress();
}

void SyncRun::reportProgress()
{
    // A run whose caller already has its answer (time-out, closed engine) tells nothing more.
    if (!m_onProgress || m_processed == m_reported || !m_life->alive || (m_stop && m_stop->cancelled))
        return;
    m_reported = m_processed;
    m_onProgress(m_processed, m_total);
}

void SyncRun::keepListedQueue(ListedQueue listed)
{
    m_listedRows.reset();
    // Inside a caller's transaction the listing may yet be rolled back.
    if (m_repository.database().inTransaction())
        return;
    const std::optional<HttpJobsQueue::ChangeMark> mark = m_repository.queue().listingMark();
    if (!mark)
        return;
    m_listedRows = std::move(listed);
    m_listedAt = *mark;
}

const SyncRun::ListedQueue *SyncRun::keptListedQueue()
{
    if (!m_listedRows)
        return nullptr;
    if (m_repository.queue().currentMark() != m_listedAt) {
        m_listedRows.reset();
        return nullptr;
    }
    return &*m_listedRows;
}

std::optional<SyncRun::ListedQueue> SyncRun::takeListedQueue()
{
    if (!keptListedQueue())
        return std::nullopt;
    return std::exchange(m_listedRows, std::nullopt);
}

void SyncRun::passOverWritesOutsideQueue(qint64 changesBefore)
{
    // Only when nothing else was written between the listing and these writes.
    if (m_listedRows && m_listedAt.connectionChanges == changesBefore)
        m_listedAt.connectionChanges = m_repository.database().totalChanges();
}

void SyncRun::ensureMayContinue() const
{
    if (!m_life->alive)
        throw SyncStoppedException(SyncStoppedException::Reason::cancelled);
    if (!m_stop)
        return;
    if (m_stop->cancelled)
        throw SyncStoppedException(SyncStoppedException::Reason::cancelled);
    if (m_session.currentUserId() != m_stop->userId)
        throw SyncStoppedException(SyncStoppedException::Reason::accountChanged);
}

void SyncRun::ensureMayStartBatch() const
{
    ensureMayContinue();
    if (m_stop && m_stop->stopRequested)
        throw SyncStoppedException(SyncStoppedException::Reason::stoppedByUser);
}

bool SyncRun::turnIsDue(const QElapsedTimer &sinceTurn) const
{
    return std::chrono::nanoseconds(sinceTurn.nsecsElapsed()) >= m_settings.turnAfter;
}

QCoro::Task<> SyncRun::letEventLoopTurn(QElapsedTimer &sinceTurn)
{
    QCoro::Task<> turn = step(core::letEventLoopTurn());
    co_await std::move(turn);
    ensureMayContinue();
    sinceTurn.restart();
}

void SyncRun::noteUnsynced(const SyncOperation &operation, const QString &reason)
{
    if (const auto known = m_unsyncedIndex.find(operation.queueId); known != m_unsyncedIndex.end()) {
        m_unsynced[known->second].reason = reason;
        return;
    }
    m_unsyncedIndex.emplace(operation.queueId, m_unsynced.size());
    m_unsynced.push_back({operation, reason});
}

namespace {

std::vector<qint64> queueIdsOf(const std::vector<SyncOperation> &operations)
{
    std::vector<qint64> ids;
    ids.reserve(operations.size());
    for (const SyncOperation &operation : operations)
        ids.push_back(operation.queueId);
    return ids;
}

} // namespace

void SyncRun::complete(const std::vector<SyncOperation> &operations)
{
    // The store may be gone with the engine: the rows stay queued (the marked ones are removed when
    // the store is next opened).
    if (!m_life->alive)
        return;
    writeHeldMarks();
    if (operations.empty() && std::exchange(m_heldRemovals, 0) == 0)
        return;
    m_heldRemovals = 0;
    // Together: a removal that fails leaves every row of the list queued (the marked ones marked).
    HttpJobsQueue &queue = m_repository.queue();
    core::Savepoint together(m_repository.database(), QStringLiteral("sync_complete"));
    queue.markSent(queueIdsOf(operations));
    (void)queue.removeMarkedSent();
    together.release();
    advanceProgress(operations.size());
}

void SyncRun::completeLater(const std::vector<SyncOperation> &operations)
{
    // Marked at once, in its own commit: an upload the backend took is not sent again, whatever
    // happens to the program before the rows are removed.
    if (!m_life->alive)
        return;
    m_repository.queue().markSent(queueIdsOf(operations));
    m_heldRemovals += operations.size();
    advanceProgress(operations.size());
}

void SyncRun::completeAfterNextSend(const std::vector<SyncOperation> &operations)
{
    m_heldMarks.insert(m_heldMarks.end(), operations.begin(), operations.end());
}

void SyncRun::writeHeldMarks()
{
    if (m_heldMarks.empty())
        return;
    completeLater(m_heldMarks);
    m_heldMarks.clear();
}

void SyncRun::flushCompletions()
{
    complete({});
}

QCoro::Task<> SyncRun::flushCompletionsOnWorker()
{
    core::Database &db = m_repository.database();
    // A caller's transaction commits the removal itself.
    if (!m_life->alive || db.inTransaction()) {
        flushCompletions();
        co_return;
    }
    const bool marking = !m_heldMarks.empty();
    writeHeldMarks();
    if (std::exchange(m_heldRemovals, 0) == 0)
        co_return;
    // The marks' synced commit and the removal hold the loop one after the other otherwise.
    if (marking) {
        QCoro::Task<> turn = step(core::letEventLoopTurn());
        co_await std::move(turn);
    }
    if (db.inTransaction()) {
        core::Savepoint together(db, QStringLiteral("sync_complete"));
        (void)m_repository.queue().removeMarkedSent();
        together.release();
        co_return;
    }
    // After a whole queue went up: the queue emptied on the worker that commits, so that the pages
    // freed are not written on this thread.
    bool removedWhole = false;
    {
        std::exception_ptr failure;
        {
            core::Transaction transaction(db);
            try {
                std::function<std::optional<qint64>()> removeWhole
                    = m_repository.queue().wholeSentQueueRemoval();
                QCoro::Task<> committing = core::commitOnWorker(
                    transaction, [&removedWhole, removeWhole] { removedWhole = removeWhole().has_value(); });
                co_await std::move(committing);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        m_repository.ownTransactionEnded();
        if (failure)
            std::rethrow_exception(failure);
    }
    if (removedWhole)
        co_return;
    QCoro::Task<> removing = m_repository.inOneTransactionCommittedOnWorker(
        [this] { (void)m_repository.queue().removeMarkedSent(); });
    co_await std::move(removing);
}

void SyncRun::finishTable()
{
    writeHeldMarks();
    if (!m_holdAcrossTables)
        flushCompletions();
}

bool SyncRun::isStillQueued(const SyncOperation &operation)
{
    flushCompletions();
    return m_repository.queue().containsRow(operation.queueId);
}

QString SyncRun::baseUrl() const
{
    return m_repository.baseUrl();
}

const SyncRun::QueuedEntity &SyncRun::queuedEntity(const HttpJobRow &row)
{
    // Row ids may be used again once the queue was emptied: the URL must match too.
    if (const auto known = m_queuedEntities.find(row.id);
        known != m_queuedEntities.end() && known->second.url == row.url)
        return known->second;
    if (!m_entityNames)
        m_entityNames.emplace(m_repository.baseUrl());
    QueuedEntity entity = queuedEntityOf(row, *m_entityNames);
    return m_queuedEntities.insert_or_assign(row.id, std::move(entity)).first->second;
}

QCoro::Task<SyncBatch> SyncRun::queuedBatch()
{
    // The passes send the records' current local rows and read no queued body or header: the rows
    // are listed without them.
    std::optional<ListedQueue> listed = takeListedQueue();
    std::vector<HttpJobRow> rows
        = listed ? std::move(listed->rows) : m_repository.queue().rowsWithoutBodies();
    std::unordered_set<qint64> present = listed ? std::move(listed->present) : std::unordered_set<qint64>();
    listed.reset();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    SyncBatch batch;
    batch.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (index > 0 && turnIsDue(sinceTurn)) {
            QCoro::Task<> turn = letEventLoopTurn(sinceTurn);
            co_await std::move(turn);
        }
        batch.push_back(syncOperationOfListedRow(rows[index], queuedEntity(rows[index])));
    }
    // Nothing names queued rows after the batch is read. An entry per queued row in each.
    QCoro::Task<> releasing = releaseGivingWay(
        sinceTurn, std::move(rows), std::move(present), std::exchange(m_queuedEntities, {}));
    co_await std::move(releasing);
    co_return batch;
}

} // namespace store
