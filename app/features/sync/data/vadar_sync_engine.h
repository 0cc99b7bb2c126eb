#pragma once

#include "core/async_lock.h"
#include "core/date_time.h"
#include "core/json_utils.h"
#include "features/sync/data/sync_types.h"
#include "features/sync/domain/services/sync_file_services.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class SessionUserSource;

namespace store {

class BackendClient;
class VadarRepository;
struct HttpRequest;
struct HttpJobRow;

namespace sync_internal {
struct EngineLife;
}

struct SyncEngineSettings {
    std::chrono::milliseconds runTimeout {300000};
    std::chrono::milliseconds requestTimeout {30000};
    std::chrono::milliseconds connectivityTimeout {6000};
    // The application's own media folders; local file paths outside them are never read, uploaded
    // or deleted by the sync (a path may come from imported data).
    QStringList mediaFolders;
};

// The manual sync of the offline queue: VadarRepository's sync run with its delete and upsert
// paths, integrity check and media handling. It sits above the store because it builds the upload
// payloads with the feature mappers and moves files through the feature data sources.
//
// Everything runs on the one event loop; syncInBatches holds the repository's syncLock.
//
// The repository, clients, session, data sources and clock must outlive the engine. The engine
// itself should outlive its runs (await waitUntilIdle() before destroying it): a run whose time-out
// fired goes on in the background until its step under way returns. Destroying the engine during a
// run logs an error and abandons the run: the step under way finishes, then the lock is released
// and the run's coroutines are never resumed (their frames are left, not freed).
class VadarSyncEngine {
public:
    VadarSyncEngine(VadarRepository &repository, BackendClient &mainClient, const SessionUserSource &session,
        SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles, Clock &clock,
        SyncEngineSettings settings = {});
    ~VadarSyncEngine();

    VadarSyncEngine(const VadarSyncEngine &) = delete;
    VadarSyncEngine &operator=(const VadarSyncEngine &) = delete;

    using ProgressCallback = std::function<void(int processed, int total)>;

    // ---- Sync run -------------------------------------------------------------------------------
    // The only entry point; never throws.
    QCoro::Task<SyncResult> syncInBatches(ProgressCallback onProgress);
    // Completes once no run of this engine holds the sync lock, also one whose time-out already
    // answered its caller.
    QCoro::Task<> waitUntilIdle();
    bool isRunActive() const { return m_run != nullptr; }

    QCoro::Task<SyncBatch> _createSyncBatch();
    static SerializedRequest _serializeRequest(const HttpRequest &request);
    // (entity id, entity type), from the URL alone: only a URL of the store's backend (same scheme,
    // host and port as its base URL) whose path is exactly the base path + "/rest/v1/<table>" names
    // a synced table; any other is ("unknown", "Unknown").
    std::pair<QString, QString> _extractEntityInfo(const QString &url) const;
    static std::pair<QString, QString> _extractEntityInfo(const QString &url, const QString &baseUrl);
    // "<table>-UPSERT" / "<table>-DELETE" / "<table>-<METHOD>" → operations in batch order.
    static std::map<QString, std::vector<SyncOperation>> _groupOperationsForBatching(const SyncBatch &batch);
    QCoro::Task<bool> _isConnectivityStable();
    // Throws SyncStoppedException when the current run was cancelled by its time-out or the
    // signed-in account changed since the run took the lock. Called after each wait and right
    // before every upsert, delete, media upload and remote file removal; outside a run it does
    // nothing.
    void _ensureRunMayContinue() const;

    // ---- Delete path ----------------------------------------------------------------------------
    QCoro::Task<> _handleFileDeletionsForBatch(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processDeleteBatch(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processHierarchicalDeleteBatchAdaptive(std::vector<SyncOperation> operations);
    static QStringList _sortPropertiesForDeletion(
        const QStringList &ids, const std::map<QString, std::optional<QString>> &parentOf);
    QCoro::Task<> _markOperationsAsComplete(std::vector<SyncOperation> operations);
    // Deletes, through the data sources, the files gathered by _handleFileDeletionsForBatch for
    // those of the ids whose backend rows are gone; never fails.
    QCoro::Task<> _deleteFilesOfDeletedRecords(QString table, QStringList ids);
    // Whether the operation's queue row still exists (a delete may be cancelled during the run).
    bool _isStillQueued(const SyncOperation &operation);

    // ---- Integrity check and reconciliation -----------------------------------------------------
    QCoro::Task<> reconcileQueueWithLocalState();
    QCoro::Task<IntegrityCheckResult> checkDataIntegrity(QString userId);
    QCoro::Task<std::vector<IntegrityIssue>> _checkQueueIntegrity();
    QCoro::Task<std::vector<IntegrityIssue>> _detectUnsyncedChanges(QString userId);
    QCoro::Task<std::vector<IntegrityIssue>> _checkRelationshipIntegrity();
    QCoro::Task<> _repairIntegrityIssues(std::vector<IntegrityIssue> issues);
    QCoro::Task<> _requeueEntity(QString entityType, QString entityId);
    QCoro::Task<> _removeStaleDeletion(QString entityType, QString entityId);
    QCoro::Task<bool> _verifyEntityExistsLocally(QString table, QString entityId);
    // Local records of the last _detectUnsyncedChanges that were compared with a backend answer.
    int _lastComparedEntityCount() const { return m_comparedEntityCount; }

    // ---- Upsert path ----------------------------------------------------------------------------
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

        std::optional<OrderedJson> payload;
        Gap gap = Gap::none;
        // Why there is no payload.
        QString reason;
    };

    QCoro::Task<> _processUpsertBatch(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processStandardUpsertBatchAdaptive(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processHierarchicalUpsertBatch(std::vector<SyncOperation> operations);
    // Throws only SyncStoppedException; an operation that could not be uploaded stays queued and is
    // noted unsynced.
    QCoro::Task<> _processSingleEntityIndividually(QString table, QString entityId, SyncOperation operation);
    // No payload when the entity or a required parent is missing or the row cannot be read; throws
    // DeferSyncException when the operation must wait.
    QCoro::Task<LocalPayload> _getCompleteLocalModelAsPayload(QString table, QString entityId);
    // The newest operation (highest queue id) of each entity, in the order the entities were first
    // met; the older ones are remembered and leave the queue together with the newest.
    std::vector<SyncOperation> _dedupeUpserts(const std::vector<SyncOperation> &operations);
    // Removes the operations from the queue together with the older operations they replaced.
    QCoro::Task<> _completeUpserts(std::vector<SyncOperation> operations);
    void _noteUnsyncedUpsert(const SyncOperation &operation, const QString &reason);
    // One upload request of payload rows, bounded by the request time-out.
    QCoro::Task<> _upsertRows(QString table, OrderedJson rows);

    // ---- Media ----------------------------------------------------------------------------------
    static QString _mediaDeleteKey(const QString &table, const QString &entityId);
    void _stageRemoteFileDeletes(const QString &table, const QString &entityId, const QStringList &urls);
    void _resetPendingRemoteDeletes(const QString &table, const QString &entityId);
    [[noreturn]] static void _deferMediaSync(
        const QString &table, const QString &entityId, const QString &reason);
    QCoro::Task<> _prefetchRemoteFileState(QString table, QStringList entityIds);
    static QStringList _extractUrlsFromRow(const QString &table, const OrderedJson &row);
    // The payload with its local files uploaded and their URLs in place; unchanged for a table
    // without files.
    QCoro::Task<OrderedJson> _transformFileUrls(QString table, OrderedJson payload, QString entityId);
    QCoro::Task<OrderedJson> _transformPropertyFileUrls(OrderedJson payload, QString propertyId);
    QCoro::Task<OrderedJson> _transformTenantFileUrls(OrderedJson payload, QString tenantId);
    QCoro::Task<OrderedJson> _transformContractFileUrl(OrderedJson payload, QString contractId);
    QCoro::Task<> _finalizeMediaSync(QString table, QString entityId, OrderedJson payload);
    QStringList _captureLocalMediaPaths(const QString &table, const QString &entityId);
    void _updateLocalModelWithRemoteUrls(
        const QString &table, const QString &entityId, const OrderedJson &payload);
    void _deleteCapturedLocalMedia(const QStringList &paths);
    QCoro::Task<> _flushPendingRemoteFileDeletes(QString table, QString entityId);
    // The URLs that name files in the entity's own storage folder
    // ("<base>/storage/v1/object/public/<bucket>/<folder>/<entity id>/…"); each other one is
    // reported and left out, so no record's data can have the sync delete another record's files.
    QStringList _ownFileUrls(const QString &table, const QString &entityId, const QStringList &urls) const;

    // Where a local media path points.
    struct LocalMediaFile {
        enum class Place {
            missing,
            // Exists, but outside every media folder: never read or deleted.
            outside,
            inside,
        };

        Place place = Place::missing;
        // The canonical path (symlinks resolved) of a file inside.
        QString canonicalPath;
    };
    LocalMediaFile _locateLocalMedia(const QString &path) const;
    // The bytes of a local file for the payload, or a deferral naming the file: "local " + label +
    // " is missing", "local " + label + " is outside the media folder", failurePrefix + error.
    QByteArray _readLocalMedia(const QString &table, const QString &entityId, const QString &path,
        const QString &label, const QString &failurePrefix) const;
    // Starts the upload once the run may go on and answers its URL; a failed upload defers the
    // record with failurePrefix + the error.
    QCoro::Task<QString> _uploadMediaOrDefer(
        QString table, QString entityId, QString failurePrefix, std::function<QCoro::Task<QString>()> start);

    // ---- Run bookkeeping ------------------------------------------------------------------------
    // Operations of the current run that stay queued because they could not be synced, with why.
    struct UnsyncedOperation {
        SyncOperation operation;
        QString reason;
    };
    const std::vector<UnsyncedOperation> &unsyncedOperations() const { return m_unsynced; }
    void _noteUnsynced(const SyncOperation &operation, const QString &reason);

    VadarRepository &repository() { return m_repository; }
    BackendClient &mainClient() { return m_mainClient; }
    // A backend client whose requests pass through the store's ConditionalHttpClient, so they only
    // leave the machine while the client is in remoteRead or sync mode.
    BackendClient &storeClient() { return *m_storeClient; }
    Clock &clock() { return m_clock; }
    const SyncEngineSettings &settings() const { return m_settings; }

private:
    // ---- Sync run (private) ---------------------------------------------------------------------
    struct RunState;
    QCoro::Task<> _runBody(std::shared_ptr<RunState> run, ProgressCallback onProgress);
    QCoro::Task<SyncResult> _runSteps(std::shared_ptr<RunState> run, ProgressCallback onProgress);
    QCoro::Task<SyncResult> _runUploadPhase(
        std::shared_ptr<RunState> run, SyncBatch batch, ProgressCallback onProgress);
    SyncResult _failedRun(RunState &run, const std::exception_ptr &error);
    void _countFailedRun(const QString &errorText);

    // ---- Delete path (private) ------------------------------------------------------------------
    // One DELETE of the ids: "eq." for a single delete, else "in.(…)"; bounded by the request time-out.
    QCoro::Task<> _sendDelete(QString table, QString keyColumn, QStringList ids, bool single);

    // ---- Integrity check (private) --------------------------------------------------------------
    struct LocalStamp {
        QString key;
        std::optional<DateTime> updatedAt;
    };
    struct RemoteComparison {
        std::vector<IntegrityIssue> issues;
        int compared = 0;
    };
    QCoro::Task<RemoteComparison> _compareWithRemote(
        QString entityType, QString table, QString keyColumn, std::vector<LocalStamp> records);
    // Whether a stored record was found and written again.
    bool _requeueStoredEntity(const QString &entityType, const QString &entityId);

    VadarRepository &m_repository;
    BackendClient &m_mainClient;
    // Shared with the run's requests, which may outlive the engine.
    std::shared_ptr<BackendClient> m_storeClient;
    const SessionUserSource &m_session;
    SyncPropertyFiles &m_propertyFiles;
    SyncLeaseFiles &m_leaseFiles;
    Clock &m_clock;
    SyncEngineSettings m_settings;
    std::vector<UnsyncedOperation> m_unsynced;
    // Queue id of a kept upsert → the older operations of the same entity it replaced.
    std::map<qint64, std::vector<SyncOperation>> m_supersededUpserts;
    // What a payload's file columns were built from, by media delete key: the columns before the
    // transform and the local files it uploaded (path → URL). Finalisation writes URLs only over
    // values the user did not change meanwhile, and deletes only files that were uploaded.
    struct PreparedMedia {
        OrderedJson sourceColumns = OrderedJson::object();
        std::map<QString, QString> uploadedFiles;
    };
    std::map<QString, PreparedMedia> m_preparedMedia;
    // The run that holds the sync lock; null between runs.
    std::shared_ptr<RunState> m_run;
    // Table → entity id → file URLs of records being deleted, waiting for their row delete.
    std::map<QString, std::map<QString, QStringList>> m_filesOfDeletedRecords;
    int m_comparedEntityCount = 0;
    // Shared with the steps a run awaits (see whileAlive), which may outlive the engine.
    std::shared_ptr<sync_internal::EngineLife> m_life;
};

} // namespace store
