#pragma once

#include "core/date_time.h"
#include "features/sync/data/sync_types.h"
#include "store/models/property.h"

#include <QElapsedTimer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace store {

class SyncRun;
struct HttpJobRow;
namespace sync_internal {
class LocalReadSnapshot;
} // namespace sync_internal

// The queue's integrity check before an upload: queued upserts of vanished records leave the queue,
// local records the backend lacks or holds in an older form are queued again, orphaned properties
// are reported. It only reads the backend; every repair is a local write that lands in the queue.
class SyncIntegrityCheck {
public:
    explicit SyncIntegrityCheck(SyncRun &run);

    // Drops queued upserts of records that no longer exist locally; per-row errors are reported.
    QCoro::Task<> reconcileQueueWithLocalState();
    // Finds and repairs the issues of the signed-in user's data; fails with the error of a check
    // that throws.
    QCoro::Task<IntegrityCheckResult> checkDataIntegrity(QString userId);
    // Repairs each issue as its kind says; an error is reported and the next issue is still tried.
    // Gives the event loop a turn between issues now and then (outside a caller's transaction).
    QCoro::Task<> repairIntegrityIssues(std::vector<IntegrityIssue> issues);

private:
    struct LocalStamp {
        QString key;
        std::optional<core::DateTime> updatedAt;
    };
    // What the checks read of a stored property.
    struct StoredProperty {
        std::optional<QString> propertyId;
        std::optional<QString> parentId;
        std::optional<QString> userId;
        std::optional<core::DateTime> updatedAt;
    };
    struct RemoteComparison {
        std::vector<IntegrityIssue> issues;
        int compared = 0;
    };

    using Snapshot = std::optional<sync_internal::LocalReadSnapshot>;
    // The queue's rows without bodies, oldest first, read a slice at a time in the snapshot's reads;
    // outside a caller's transaction the loop turns between slices once due. A listing during whose
    // turn the queue changed is read again from its start (after a few tries, in one go).
    QCoro::Task<std::vector<HttpJobRow>> listQueue(Snapshot &snapshot, QElapsedTimer &sinceTurn);
    // Ends the snapshot's read, lets the loop turn and starts another read; whether the queue is as
    // the ended read saw it.
    QCoro::Task<bool> turnBetweenReads(Snapshot &snapshot, QElapsedTimer &sinceTurn);
    QCoro::Task<std::vector<IntegrityIssue>> checkQueueIntegrity();
    // A turn of the event loop once the check has held it for the run's turnAfter.
    QCoro::Task<> turnBetweenPieces(QElapsedTimer &sinceTurn);
    // Both read the stored properties the check has read once.
    QCoro::Task<RemoteComparison> detectUnsyncedChanges(
        QString userId, const std::vector<StoredProperty> &properties);
    // Gives the event loop a turn now and then (outside a caller's transaction).
    QCoro::Task<std::vector<IntegrityIssue>> checkRelationshipIntegrity(
        const std::vector<StoredProperty> &properties);
    QCoro::Task<RemoteComparison> compareWithRemote(
        QString entityType, QString table, QString keyColumn, std::vector<LocalStamp> records);
    // Whether a stored record was found and written again.
    bool requeueEntity(const QString &entityType, const QString &entityId);
    void removeStaleDeletion(const QString &entityType, const QString &entityId);
    bool verifyEntityExistsLocally(const QString &table, const QString &entityId);

    SyncRun &m_run;
};

} // namespace store
