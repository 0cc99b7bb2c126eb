#pragma once

#include "core/json_utils.h"
#include "store/answer_rows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace store {

class SyncRun;

// Media of the sync: local files of properties, tenants and contracts go to the file storage while
// their payload is built, their URLs replace the local paths, and files no longer referenced are
// removed after the entity's row was uploaded.
class SyncMedia {
public:
    explicit SyncMedia(SyncRun &run);

    // Reads the file columns of the entities' backend rows (one read for the table, in as few
    // requests as the length of a request line allows); fails with
    // "Sync Aborted: Could not verify remote file state." when they cannot be read.
    QCoro::Task<> prefetchRemoteFileState(QString table, QStringList entityIds);
    // The payload with its local files uploaded and their URLs in place; unchanged for a table
    // without files. Throws DeferSyncException when a file cannot be read or uploaded.
    QCoro::Task<core::OrderedJson> transformFileUrls(QString table, core::OrderedJson payload, QString entityId);
    // Whether the payload's files need no work: no file column names a local file or holds what
    // transformFileUrls would rewrite, and the entity's backend row names no file. Such a payload goes
    // up as it is; keepFilesAsTheyAre then stands for its transform, and its finalisation has nothing
    // to do.
    bool leavesFilesAsTheyAre(
        const QString &table, const QString &entityId, const core::OrderedJson &payload) const;
    // The transform of a payload that leavesFilesAsTheyAre: what an earlier build of the entity
    // staged or prepared is dropped, the payload stays as it is.
    void keepFilesAsTheyAre(const QString &table, const QString &entityId);
    // Whether finalizeMediaSync has anything to do for the uploaded payload.
    bool needsFinalizing(
        const QString &table, const QString &entityId, const core::OrderedJson &payload) const;
    // After the payload's row went up: the local row takes the URLs, uploaded local files and the
    // remote files the row no longer names are removed.
    // The payload must outlive the call (the caller awaits it at once).
    QCoro::Task<> finalizeMediaSync(QString table, QString entityId, const core::OrderedJson &payload);
    // The URLs that name files in the entity's own storage folder
    // ("<base>/storage/v1/object/public/<bucket>/<folder>/<entity id>/…"); each other one is
    // reported and left out, so no record's data can have the sync delete another record's files.
    QStringList ownFileUrls(const QString &table, const QString &entityId, const QStringList &urls) const;
    // Deletes the files through the data source of the table's files.
    QCoro::Task<> deleteRemoteFiles(QString table, QStringList urls);
    // At the end of a run.
    void clearRemoteFileState();

private:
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

    // What a payload's file columns were built from: the columns before the transform and the
    // local files it uploaded (path → URL). Finalisation writes URLs only over values the user did
    // not change meanwhile, and deletes only files that were uploaded.
    struct PreparedMedia {
        core::OrderedJson sourceColumns = core::OrderedJson::object();
        std::map<QString, QString> uploadedFiles;
    };

    static QString mediaDeleteKey(const QString &table, const QString &entityId);
    // Keeps the distinct remote URLs among the given ones for deletion after the entity's upload.
    void stageRemoteFileDeletes(const QString &table, const QString &entityId, const QStringList &urls);
    void resetPendingRemoteDeletes(const QString &table, const QString &entityId);
    [[noreturn]] static void deferMediaSync(
        const QString &table, const QString &entityId, const QString &reason);
    // The backend columns a row's remote file URLs are taken from.
    static std::vector<std::string> urlColumns(const QString &table);
    // The remote URLs of a row read with the key and urlColumns(table).
    static QStringList extractUrlsFromRow(const QString &table, const AnswerRows &rows, qsizetype row);
    QCoro::Task<core::OrderedJson> transformPropertyFileUrls(core::OrderedJson payload, QString propertyId);
    QCoro::Task<core::OrderedJson> transformTenantFileUrls(core::OrderedJson payload, QString tenantId);
    QCoro::Task<core::OrderedJson> transformContractFileUrl(core::OrderedJson payload, QString contractId);
    QStringList captureLocalMediaPaths(const QString &table, const QString &entityId);
    void updateLocalModelWithRemoteUrls(
        const QString &table, const QString &entityId, const core::OrderedJson &payload);
    void deleteCapturedLocalMedia(const QStringList &paths);
    QCoro::Task<> flushPendingRemoteFileDeletes(QString table, QString entityId);
    LocalMediaFile locateLocalMedia(const QString &path) const;
    // The bytes of a local file for the payload, or a deferral naming the file: "local " + label +
    // " is missing", "local " + label + " is outside the media folder", failurePrefix + error.
    QByteArray readLocalMedia(const QString &table, const QString &entityId, const QString &path,
        const QString &label, const QString &failurePrefix) const;
    // Starts the upload once the run may go on and answers its URL; a failed upload defers the
    // record with failurePrefix + the error.
    QCoro::Task<QString> uploadMediaOrDefer(
        QString table, QString entityId, QString failurePrefix, std::function<QCoro::Task<QString>()> start);

    SyncRun &m_run;
    // Entity id → the remote file URLs of its backend row, for the table being synced; looked up for
    // every uploaded row.
    std::unordered_map<QString, QStringList> m_remoteFileState;
    // Media delete key (table + "::" + entity id) → remote file URLs staged for deletion.
    std::map<QString, QStringList> m_pendingRemoteFileDeletes;
    // By media delete key.
    std::map<QString, PreparedMedia> m_preparedMedia;
};

} // namespace store
