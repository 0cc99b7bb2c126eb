#pragma once

#include "core/json_utils.h"
#include "features/sync/data/sync_types.h"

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

// The backend file operations the sync needs: the property and lease data sources registered under
// the name "remote" implement them.
class SyncPropertyFiles {
public:
    virtual ~SyncPropertyFiles() = default;
    // Returns the file's public URL.
    virtual QCoro::Task<QString> uploadPropertyFile(QByteArray bytes, QString fileName, QString propertyId)
        = 0;
    virtual QCoro::Task<> deletePropertyFiles(QStringList urls) = 0;
};

class SyncLeaseFiles {
public:
    virtual ~SyncLeaseFiles() = default;
    // fileType: "picture" or "id".
    virtual QCoro::Task<QString> uploadTenantFile(
        QByteArray bytes, QString fileName, QString fileType, QString tenantId)
        = 0;
    virtual QCoro::Task<QString> uploadContractFile(QString contractId, QByteArray bytes, QString fileName)
        = 0;
    virtual QCoro::Task<> deleteTenantFiles(QStringList urls) = 0;
    virtual QCoro::Task<> deleteContractFiles(QStringList urls) = 0;
};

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

    QCoro::Task<SyncBatch> _createSyncBatch();
    static SerializedRequest _serializeRequest(const HttpRequest &request);
    // (entity id, entity type), from the URL alone.
    static std::pair<QString, QString> _extractEntityInfo(const QString &url);
    // "<table>-UPSERT" / "<table>-DELETE" / "<table>-<METHOD>" → operations in batch order.
    static std::map<QString, std::vector<SyncOperation>> _groupOperationsForBatching(const SyncBatch &batch);
    QCoro::Task<bool> _isConnectivityStable();

    // ---- Delete path ----------------------------------------------------------------------------
    QCoro::Task<> _handleFileDeletionsForBatch(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processDeleteBatch(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processHierarchicalDeleteBatchAdaptive(std::vector<SyncOperation> operations);
    static QStringList _sortPropertiesForDeletion(
        const QStringList &ids, const std::map<QString, std::optional<QString>> &parentOf);
    QCoro::Task<> _markOperationsAsComplete(std::vector<SyncOperation> operations);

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

    // ---- Upsert path ----------------------------------------------------------------------------
    QCoro::Task<> _processUpsertBatch(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processStandardUpsertBatchAdaptive(QString table, std::vector<SyncOperation> operations);
    QCoro::Task<> _processHierarchicalUpsertBatch(std::vector<SyncOperation> operations);
    QCoro::Task<> _processSingleEntityIndividually(QString table, QString entityId, SyncOperation operation);
    // Nothing when the entity or a required parent is missing; throws DeferSyncException when the
    // operation must wait.
    QCoro::Task<std::optional<OrderedJson>> _getCompleteLocalModelAsPayload(QString table, QString entityId);

    // ---- Media ----------------------------------------------------------------------------------
    static QString _mediaDeleteKey(const QString &table, const QString &entityId);
    void _stageRemoteFileDeletes(const QString &table, const QString &entityId, const QStringList &urls);
    void _resetPendingRemoteDeletes(const QString &table, const QString &entityId);
    [[noreturn]] static void _deferMediaSync(
        const QString &table, const QString &entityId, const QString &reason);
    QCoro::Task<> _prefetchRemoteFileState(QString table, QStringList entityIds);
    static QStringList _extractUrlsFromRow(const QString &table, const OrderedJson &row);
    QCoro::Task<OrderedJson> _transformPropertyFileUrls(OrderedJson payload, QString propertyId);
    QCoro::Task<OrderedJson> _transformTenantFileUrls(OrderedJson payload, QString tenantId);
    QCoro::Task<OrderedJson> _transformContractFileUrl(OrderedJson payload, QString contractId);
    QCoro::Task<> _finalizeMediaSync(QString table, QString entityId, OrderedJson payload);
    QStringList _captureLocalMediaPaths(const QString &table, const QString &entityId);
    void _updateLocalModelWithRemoteUrls(
        const QString &table, const QString &entityId, const OrderedJson &payload);
    void _deleteCapturedLocalMedia(const QStringList &paths);
    QCoro::Task<> _flushPendingRemoteFileDeletes(QString table, QString entityId);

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
    VadarRepository &m_repository;
    BackendClient &m_mainClient;
    std::unique_ptr<BackendClient> m_storeClient;
    const SessionUserSource &m_session;
    SyncPropertyFiles &m_propertyFiles;
    SyncLeaseFiles &m_leaseFiles;
    Clock &m_clock;
    SyncEngineSettings m_settings;
    std::vector<UnsyncedOperation> m_unsynced;
};

} // namespace store
