#pragma once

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

// The delete pass of a sync: the queued deletes of a table go up in adaptive batches (properties
// children first), and the files of the deleted records are removed once their rows are gone.
class SyncDeletePass {
public:
    SyncDeletePass(SyncRun &run, SyncMedia &media);

    // Gathers the remote files of the records the operations delete, while their local rows may
    // still be read; they are deleted only once the record's backend row is gone. Never fails.
    QCoro::Task<> handleFileDeletionsForBatch(QString table, std::vector<SyncOperation> operations);
    // Sends the table's queued deletes; an operation that could not be sent stays queued and is
    // noted unsynced.
    QCoro::Task<> processDeleteBatch(QString table, std::vector<SyncOperation> operations);
    // At the end of a run.
    void clearGatheredFiles() { m_filesOfDeletedRecords.clear(); }

private:
    QCoro::Task<> processHierarchicalDeleteBatchAdaptive(std::vector<SyncOperation> operations);
    // Deletes the gathered files of those of the ids whose backend rows are gone; never fails.
    QCoro::Task<> deleteFilesOfDeletedRecords(QString table, QStringList ids);
    // One DELETE of the ids: "eq." for a single delete, else "in.(…)"; bounded by the request time-out.
    QCoro::Task<> sendDelete(QString table, QString keyColumn, QStringList ids, bool single);

    SyncRun &m_run;
    SyncMedia &m_media;
    // Table → entity id → file URLs of records being deleted, waiting for their row delete.
    std::map<QString, std::map<QString, QStringList>> m_filesOfDeletedRecords;
};

// The ids with every child before its parent (parents from the map; an id whose parent is not
// among the ids starts a tree); ids on a cycle follow in their own order.
QStringList sortPropertiesForDeletion(
    const QStringList &ids, const std::map<QString, std::optional<QString>> &parentOf);

} // namespace store
