#pragma once

#include "core/json_utils.h"
#include "features/sync/data/sync_types.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace store {

class SyncMedia;
class SyncRun;

// The upsert pass of a sync: every queued insert or update of a table goes up as the entity's
// current local row in its backend form, in adaptive batches (properties parent first).
class SyncUpsertPass {
public:
    SyncUpsertPass(SyncRun &run, SyncMedia &media);

    // The table's queued upserts; nothing for an empty list. Throws only what ends the run (a
    // failed prefetch of the remote file state, a stop); an operation that could not be uploaded
    // stays queued and is noted unsynced.
    QCoro::Task<> processUpsertBatch(QString table, std::vector<SyncOperation> operations);

    // What the payload builder found for one entity.
    struct LocalPayload {
        enum class Gap {
            none,
            // No local row: the entity was deleted locally, which queued its own DELETE.
            entityMissing,
            // The row exists but a parent it needs is not stored locally.
            parentMissing,
            // The row could not be read or converted, or the table is unknown.
            unreadable,
        };

        std::optional<core::OrderedJson> payload;
        Gap gap = Gap::none;
        // Why there is no payload.
        QString reason;
    };

private:
    QCoro::Task<> processStandardUpsertBatchAdaptive(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> processHierarchicalUpsertBatch(std::vector<SyncOperation> operations);
    // Throws only SyncStoppedException; an operation that could not be uploaded stays queued and is
    // noted unsynced.
    QCoro::Task<> processSingleEntityIndividually(QString table, QString entityId, SyncOperation operation);
    // No payload when the entity or a required parent is missing or the row cannot be read; throws
    // DeferSyncException when the operation must wait.
    QCoro::Task<LocalPayload> getCompleteLocalModelAsPayload(QString table, QString entityId);
    // getCompleteLocalModelAsPayload's build where it needs no wait: the row was read ahead, each
    // parent it names is stored and its files need no work. Nothing, and nothing taken, otherwise.
    std::optional<LocalPayload> readyLocalPayload(const QString &table, const QString &entityId);
    // The newest operation (highest queue id) of each entity, in the order the entities were first
    // met. The older ones stay queued for a later sync, which uploads the then-current row.
    // The loop turns now and then meanwhile.
    QCoro::Task<std::vector<SyncOperation>> dedupeUpserts(std::vector<SyncOperation> operations);
    // One upload request of payload rows, bounded by the request time-out. Once it is sent, the
    // marks of the batch before are written and the rows of `readAhead` read for the next payload
    // builds. The rows must outlive the call (the caller awaits it at once).
    QCoro::Task<> upsertRows(QString table, const core::OrderedJson &rows, QStringList readAhead = {});

    // A stored row read ahead of its payload build: its backend form and, per parent rule of the
    // table, whether the parent it names was stored (nothing where it names none).
    struct PrefetchedRow {
        core::OrderedJson payload;
        std::vector<std::optional<bool>> parentStored;
    };
    // Reads the ids' rows and their parents' presence in one read transaction, for the payload
    // builds that follow. A failed read leaves the builds to read on their own.
    void prefetchLocalRows(const QString &table, const QStringList &ids);
    // Whether every id's row is read ahead and still holds.
    bool holdsPrefetchedRows(const QString &table, const QStringList &ids);
    // The prefetched row of the entity, once; nothing when none was read or the store was written
    // since, so that a build never uploads an older row than it would read itself.
    std::optional<PrefetchedRow> takePrefetchedRow(const QString &table, const QString &entityId);
    // The same, left in place; null when takePrefetchedRow would give nothing.
    PrefetchedRow *prefetchedRow(const QString &table, const QString &entityId);
    void clearPrefetchedRows();

    SyncRun &m_run;
    SyncMedia &m_media;
    QString m_prefetchedTable;
    // The store connection's change count when the rows were read.
    qint64 m_prefetchedAt = -1;
    std::map<QString, PrefetchedRow> m_prefetchedRows;
};

} // namespace store
