#pragma once

#include "core/async_lock.h"
#include "core/broadcast.h"
#include "core/bulk_database_cache.h"
#include "core/sql_batch.h"
#include "read_model/pms_page_sizer.h"
#include "read_model/pms_shared_operation.h"
#include "read_model/rows/pms_projection_progress.h"
#include "read_model/rows/pms_sql.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace store {
class VadarRepository;
}

namespace core {
class Database;
}
class QTimer;
namespace core {
class HeldTransaction;
class Transaction;
} // namespace core

namespace pms {

class PmsDueProjectionCalendarCache;

// One row of the projection queue as read back.
struct PmsQueueRow {
    qint64 queueId = 0;
    QString queueKey;
    QString entityType;
    std::optional<QString> entityId;
    std::optional<QString> ownerId;
    std::optional<QString> propertyId;
    std::optional<QString> relatedPropertyId;
};

// At most 32 rows (or limit, when smaller): the oldest of the whole queue, or, with paused owners,
// those of the one unpaused owner whose oldest row is oldest.
std::vector<PmsQueueRow> readProjectionQueueBatch(
    core::Database &db, const QStringList &pausedOwnerIds, int limit = 32);

// Keeps the read-model tables in step with the store: installs them, drains the trigger-fed queue
// on a timer in time-boxed batches, brings owners' projections into existence and answers the
// immediate refresh calls of the writers. Everything runs on the one event loop.
// A "Property" row on the parent chains of a projection batch: its parent id and name, by id.
struct PmsChainNode {
    std::optional<QString> parent;
    std::optional<QString> name;
};
using PmsChainNodes = QHash<QString, PmsChainNode>;

class PmsProjectionService {
public:
    static constexpr int pumpIntervalMs = 750;
    static constexpr int batchesPerTick = 4;
    static constexpr int batchSize = 32;
    static constexpr int tickBudgetMs = 80;
    // The work between two hand-backs of the event loop while an owner is rebuilt after a bulk
    // change: about a frame. Smaller pages cost more in all (a commit each).
    static constexpr double bulkPageBudgetMs = 16;
    // Rows an immediate refresh projects with their rollups in one step; more are paged.
    static constexpr qsizetype refreshPageMost = 200;

    explicit PmsProjectionService(store::VadarRepository &repository);
    ~PmsProjectionService();
    PmsProjectionService(const PmsProjectionService &) = delete;
    PmsProjectionService &operator=(const PmsProjectionService &) = delete;

    // Installation and the pump.
    QCoro::Task<> ensureInstalled();
    QCoro::Task<core::Database *> database();
    // Starts a drain; completes at once while installing or while another drain runs.
    QCoro::Task<> drainQueue();
    QCoro::Task<> refreshNow(QString ownerId);
    core::Stream<PmsProjectionProgress> progress() const { return m_progressController.stream(); }
    core::Stream<QSet<QString>> propertyUpdates() const { return m_propertyUpdatesController.stream(); }
    bool ftsAvailable() const { return m_ftsAvailable; }
    bool supportsAllocationColumns() const { return m_supportsAllocationColumns; }
    // The longest drain so far: its work in milliseconds, without the waits that hand the event
    // loop back.
    double longestDrainMs() const { return m_longestDrainMs; }
    // The same in the processor time of the drain's thread.
    double longestDrainCpuMs() const { return m_longestDrainCpuMs; }
    // The longest stretch of an owner's backfill between two hand-backs of the event loop.
    double longestBackfillTickMs() const { return m_longestBackfillTickMs; }
    // The budget of the rebuild's pages after a bulk change; 0 gives the least pages.
    void setBulkPageBudgetMs(double budget) { m_bulkPageBudgetMs = budget; }
    // Whether a drain, backfill, readiness check, refresh or paused action is still running; the
    // service must not be destroyed before it is idle.
    bool hasRunningWork() const;

    // Owner lifecycle.
    void scheduleOwner(const QString &ownerId);
    bool isOwnerScheduled(const QString &ownerId) const { return m_scheduledOwners.contains(ownerId); }
    QCoro::Task<> ensureOwnerReady(QString ownerId);

    // Import and pause hooks.
    template<class T>
    QCoro::Task<T> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<T>()> action);
    QCoro::Task<> markImportPending(QString ownerId);
    QCoro::Task<> rebuildOwnerAfterImport(QString ownerId, std::function<void(int, int)> onProgress = {},
        std::function<void(const QString &)> onStage = {});

    // Moves and deletions.
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId);
    QCoro::Task<> deletePropertyWithLiveCounts(
        std::function<QCoro::Task<>()> deleteAction, QString ownerId, QString propertyId);
    static QCoro::Task<> coalescePropertyDeletions(std::function<QCoro::Task<>()> action);

    // Due terms.
    QCoro::Task<> ensureReminderReady(QString ownerId);
    QCoro::Task<> rebuildDueTermsForCalendar(QString ownerId);

    // Immediate refresh entry points.
    QCoro::Task<> refreshLeaseRowsNow(QStringList contractIds, QString ownerId, QStringList propertyIds);
    QCoro::Task<> refreshPaymentRowsNow(QStringList contractIds, QString ownerId, QStringList propertyIds);
    QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds);
    QCoro::Task<> refreshPropertyLogRowsNow(QString ownerId, QStringList propertyIds);
    QCoro::Task<> refreshPropertyMetadataNow(QString ownerId, QStringList propertyIds);
    // Whether the read model is installed, so that projectCreatedWithin can write.
    QCoro::Task<bool> canProjectWithinHeldWrites();
    // The read rows of properties just inserted inside the writer's held transaction with the
    // store's triggers off, their search documents and the rollups of every property among or
    // above them, in pages with the event loop turning between them; they commit or roll back with
    // the properties. On a failure the properties are queued for the drain, as the triggers would
    // have queued them, and the failure is rethrown.
    QCoro::Task<> projectCreatedWithin(core::HeldTransaction &held, QString ownerId, QStringList propertyIds);

    // The reconciles that a running coalescePropertyDeletions defers.
    struct DeletionBatch;

private:
    // Installation and drain.
    QCoro::Task<> install();
    void startQueuePump();
    QCoro::Task<> runDrain();
    QCoro::Task<> drainBatch(
        core::Database &db, const std::vector<PmsQueueRow> &rows, QSet<QString> &changed);
    // drainBatch, or row by row when one of the rows failed before.
    QCoro::Task<> drainRows(core::Database &db, const std::vector<PmsQueueRow> &rows, QSet<QString> &changed);
    QCoro::Task<> runRefresh(QString ownerId);
    void publishChanged(const QSet<QString> &owners);
    core::AsyncLock &ownerLock(const QString &ownerId);
    // The reused statements of the connection the service works on.
    pms::StatementCache &statements(core::Database &db);
    qint64 mutationEpochFor(const QString &ownerId) const;
    void raiseMutationEpoch(const QString &ownerId);
    bool isPaused(const QString &ownerId) const { return m_pausedOwners.contains(ownerId); }
    QCoro::Task<> projectPropertyIds(
        core::Database &db, QString ownerId, QStringList ids, bool rebuildRollups = true);

    // Owner lifecycle.
    QCoro::Task<> runEnsureOwnerReady(QString ownerId);
    PmsSharedOperation startBackfill(const QString &ownerId);
    QCoro::Task<> backfillOwner(QString ownerId);
    QCoro::Task<> backfillOwnerPages(QString ownerId);
    // Counts the work since stretch started as one backfill tick, checkpoints the log off the
    // thread, hands the event loop back and starts the next stretch.
    QCoro::Task<> endBackfillTick(QElapsedTimer &stretch);
    // The same inside a held transaction that the steps write into: only the hand-back.
    QCoro::Task<> endHeldTick(QElapsedTimer &stretch);
    // Projects the ids in pages sized to about a frame of work (at most pageMost), the event loop
    // turning after each, then rebuilds the rollups of every property among or above them once,
    // in slices. With a held transaction the steps are its own writes.
    QCoro::Task<> projectInPages(core::Database &db, QString ownerId, QStringList ids, qsizetype pageMost,
        core::HeldTransaction *held);
    // Copies the log's committed pages into the store file on a worker with a connection of its
    // own, so that no commit of the event loop's thread does it; one at a time.
    void checkpointLogOffThread();
    PmsSharedOperation startDueBackfill(const QString &ownerId, bool allowPaused = false,
        PmsPageSizer pages = PmsPageSizer::fixed(80), bool resetCheckpoint = false);
    QCoro::Task<> runDueBackfill(QString ownerId, bool allowPaused, PmsPageSizer pages, bool resetCheckpoint);
    QCoro::Task<> backfillDueTerms(QString ownerId, bool allowPaused, PmsPageSizer pages);
    QCoro::Task<> rebuildAllRollups(
        core::Database &db, QString ownerId, qint64 total, PmsPageSizer pages = PmsPageSizer::fixed(300));
    void rebuildImportedRollups(core::Database &db, const QString &ownerId, const QStringList &propertyIds);
    void markOwnerReadyEmpty(core::Database &db, const QString &ownerId);
    void clearOwnerProjection(core::Database &db, const QString &ownerId);
    void pruneOwnerOrphans(core::Database &db, const QString &ownerId);
    void pruneOwnerOrphansInTransaction(core::Database &db, const QString &ownerId);
    // The same deletions in slices of the tables' own order, each its own transaction, the event loop
    // turning between them; the repair mark is written after the last.
    QCoro::Task<> pruneOwnerOrphansGivingWay(core::Database &db, QString ownerId, PmsPageSizer sizes);
    // One table's orphans of an owner: the rows matching `orphan`, which names the owner ?1; the
    // slices range over `key` of `from` (the table, with the index that orders it), by owner where
    // `ownerKeyed`.
    struct OrphanSweep {
        QString table;
        QString key;
        QString from;
        QString orphan;
        bool ownerKeyed;
    };
    std::vector<OrphanSweep> orphanSweeps() const;
    void markOrphansRepaired(core::Database &db, const QString &ownerId);
    std::vector<std::pair<qint64, QString>> nextPropertyIds(
        core::Database &db, qint64 after, int limit, const QString &ownerId);
    void writeMeta(core::Database &db, const QString &key, const QString &value);
    qint64 readIntMeta(core::Database &db, const QString &key);
    void emitProgress(
        const QString &ownerId, qint64 processed, qint64 total, bool running, const QString &stage);

    // Import.
    QCoro::Task<> runRebuildOwnerAfterImport(QString ownerId, std::function<void(int, int)> onProgress,
        std::function<void(const QString &)> onStage);
    QCoro::Task<> recoverImport(core::Database &db, QString ownerId);
    QCoro::Task<> recoverImportInScope(core::Database &db, QString ownerId);
    QCoro::Task<> waitForOwnerWork(QString ownerId);
    void releasePause(const QString &ownerId);

    // Property projection.
    QCoro::Task<> projectPropertyIdsUnlocked(
        core::Database &db, QString ownerId, QStringList ids, bool rebuildRollups = true);
    // The same, which never waits: one savepoint, inside the caller's transaction when one is open.
    void projectPropertyIdsNow(
        core::Database &db, const QString &ownerId, QStringList ids, bool rebuildRollups);
    // The writes of projectPropertyIdsUnlocked, inside its savepoint; nothing in it waits.
    void writePropertyProjection(core::Database &db, const QString &ownerId, const QStringList &ids,
        bool rebuildRollups, qint64 epoch, const QElapsedTimer &stopwatch);
    // When the ids had no ancestor rows yet, the chain rows read for them are handed to walked.
    void rebuildClosureForDescendants(
        core::Database &db, const QString &ownerId, const QStringList &ids, PmsChainNodes *walked = nullptr);
    std::vector<core::SqlRow> readPropertyProjectionRows(
        core::Database &db, const QString &ownerId, const QStringList &ids);
    QStringList ancestorIdsForDescendants(core::Database &db, const QString &ownerId, const QStringList &ids);
    void refreshSearchRows(core::Database &db, const QString &ownerId, const QStringList &ids);
    // The ids less those whose search columns kept their values and whose document exists.
    QStringList withoutCurrentSearchDocuments(core::Database &db, const QString &ownerId,
        const QStringList &ids, const QSet<QString> &searchUnchanged);
    // Only the documents under identity row ids up to rowidsUpTo (all of them by default).
    void deleteSearchDocuments(core::Database &db, const QString &ownerId, const QStringList &ids,
        qint64 rowidsUpTo = std::numeric_limits<qint64>::max());

    // Rollups.
    void rebuildRollups(core::Database &db, const QString &ownerId, const QStringList &ids);
    // Writes what select gives for the ids (?3 on) of the owner (?1) at the time ?2, in one statement.
    void writeRollupRows(
        core::Database &db, const QString &ownerId, const QString &select, const QStringList &ids);

    // Moves and deletions.
    QCoro::Task<> refreshMovedSubtree(core::Database &db, QString ownerId, QString propertyId);
    void deleteProjectedProperty(core::Database &db, const QString &ownerId, const QString &propertyId);
    QCoro::Task<> runReconcile(QStringList propertyIds, QString ownerId);

    // Logs and latest payments.
    QCoro::Task<> refreshPropertyLogs(core::Database &db, QString ownerId, QStringList ids);
    void refreshPropertyLogsInPlace(core::Database &db, const QString &ownerId, const QStringList &chunk,
        const QStringList &ancestors, qint64 chunkEpoch);
    QCoro::Task<> refreshLatestPayments(core::Database &db, QString ownerId, QStringList ids);
    void refreshLatestPaymentsUnlocked(core::Database &db, const QString &ownerId, const QStringList &ids);

    // Due terms.
    QCoro::Task<> projectDueTermsForContracts(core::Database &db, QString ownerId, QStringList contractIds,
        std::shared_ptr<PmsDueProjectionCalendarCache> cache = nullptr);
    void projectDueTermsForContractsUnlocked(core::Database &db, const QString &ownerId,
        const QStringList &contractIds, PmsDueProjectionCalendarCache &cache);
    QCoro::Task<> runEnsureReminderReady(QString ownerId);

    store::VadarRepository &m_repository;
    core::Broadcast<PmsProjectionProgress> m_progressController;
    core::Broadcast<QSet<QString>> m_propertyUpdatesController;
    QSet<QString> m_scheduledOwners;
    QHash<QString, PmsSharedOperation> m_backfills;
    QHash<QString, PmsSharedOperation> m_dueBackfills;
    QHash<QString, PmsSharedOperation> m_reminderReadiness;
    QHash<QString, PmsSharedOperation> m_refreshes;
    QSet<QString> m_readyOwners;
    QSet<QString> m_reminderReadyOwners;
    QHash<QString, PmsSharedOperation> m_ownerReadiness;
    QHash<QString, int> m_pausedOwners;
    QElapsedTimer m_liveCountClock;
    QHash<QString, qint64> m_liveCountEmits;
    QSet<QString> m_importingOwners;
    core::BulkDatabaseCache m_bulkCache;
    QHash<QString, qint64> m_mutationEpochs;
    std::map<QString, std::unique_ptr<core::AsyncLock>> m_ownerLocks;
    core::Database *m_database = nullptr;
    std::unique_ptr<QTimer> m_pumpTimer;
    bool m_ftsAvailable = false;
    bool m_supportsAllocationColumns = false;
    bool m_installing = false;
    PmsSharedOperation m_drain;
    PmsSharedOperation m_logCheckpoint;
    PmsSharedOperation m_installation;
    // Failed attempts per queue row: a batch that failed is retried row by row, and a row that
    // fails on its own three times leaves the queue so that it cannot stall the rows behind it.
    QHash<qint64, int> m_queueRowFailures;
    double m_longestDrainMs = 0;
    double m_longestDrainCpuMs = 0;
    double m_longestBackfillTickMs = 0;
    double m_bulkPageBudgetMs = bulkPageBudgetMs;
    // Recent drain cost per queue row in milliseconds (0 until measured): a batch is cut short so
    // that it still ends within the tick's time box.
    double m_drainRowCostMs = 0;
    std::unique_ptr<pms::StatementCache> m_statements;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

template<class T>
QCoro::Task<T> PmsProjectionService::withOwnerWorkPaused(
    QString ownerId, std::function<QCoro::Task<T>()> action)
{
    co_await ensureInstalled();
    const bool wasPaused = m_pausedOwners.contains(ownerId);
    m_pausedOwners[ownerId] += 1;
    m_readyOwners.remove(ownerId);
    m_reminderReadyOwners.remove(ownerId);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            if (!wasPaused)
                co_await waitForOwnerWork(ownerId);
            co_await m_bulkCache.use(*m_database, action);
        } catch (...) {
            failure = std::current_exception();
        }
        releasePause(ownerId);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            if (!wasPaused)
                co_await waitForOwnerWork(ownerId);
            result.emplace(co_await m_bulkCache.use(*m_database, action));
        } catch (...) {
            failure = std::current_exception();
        }
        releasePause(ownerId);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

} // namespace pms
