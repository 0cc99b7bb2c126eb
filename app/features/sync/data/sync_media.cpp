// Media of the sync: local files of properties, tenants and contracts go to the file storage while
// their payload is built, their URLs replace the local paths, and files no longer referenced are
// removed after the entity's row was uploaded.

#include "features/sync/data/sync_media.h"

#include "features/sync/data/sync_run.h"

#include "features/sync/data/sync_internal.h"

#include "core/crash_reporter.h"
#include "core/logger.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "store/backend_client.h"
#include "store/models/contract.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace store {

namespace {

using sync_internal::findLocal;
using sync_internal::whileAlive;

// The tables whose records own files. hasFiles and the branches below compare against these names,
// and a table that matches none of them passes through the transform and the finalizing untouched.
const QString propertiesTable = QStringLiteral("properties");
const QString tenantsTable = QStringLiteral("tenants");
const QString contractsTable = QStringLiteral("lease_contracts");
const std::string pictureUrlsColumn = "property_picture_urls";
const std::string contractUrlColumn = "government_contract_url";

// Ties a tenant column to its kind of file. The kind is handed to the upload, names the file in
// error texts and is the folder name by which a backend URL is matched to its column.
struct TenantFileColumn {
    std::string column;
    QString fileType;
};

// The order and the number of entries are relied on elsewhere: sentAsRead takes entries 0 and 1,
// urlColumns requests the columns in this order, and extractUrlsFromRow reads two columns for a
// tenant. A further entry needs changes there too.
const std::array<TenantFileColumn, 2> &tenantFileColumns()
{
    static const std::array<TenantFileColumn, 2> columns {
        TenantFileColumn {"tenant_picture_url", QStringLiteral("picture")},
        TenantFileColumn {"tenant_id_url", QStringLiteral("id")},
    };
    return columns;
}

// A list built here rather than from braces: GCC 12 miscompiles initializer lists in coroutines.
QStringList onlyUrl(const QString &url)
{
    QStringList urls;
    urls.append(url);
    return urls;
}

bool isRemoteUrl(const QString &value)
{
    // The prefix alone decides. Whatever does not start with "http" is treated as the path of a
    // local file, so "/media/a.jpg" would be read and uploaded.
    return value.startsWith(QLatin1String("http"));
}

bool isLocalPath(const std::optional<QString> &value)
{
    return value && !value->isEmpty() && !isRemoteUrl(*value);
}

// The texts of a JSON array, other values passed over; empty for anything but an array.
QStringList textsOf(const core::OrderedJson *array)
{
    QStringList texts;
    if (!array || !array->is_array())
        return texts;
    for (const core::OrderedJson &entry : *array) {
        if (entry.is_string())
            texts.append(core::fromStdString(entry.get_ref<const std::string &>()));
    }
    return texts;
}

std::optional<QString> textOf(const core::OrderedJson &object, const std::string &key)
{
    return core::jsonString(object, key);
}

core::OrderedJson toJsonArray(const QStringList &texts)
{
    core::OrderedJson array = core::OrderedJson::array();
    for (const QString &text : texts)
        array.push_back(core::toStdString(text));
    return array;
}

// Whether the payload holds each file column of the table exactly as the local row had it.
bool sentAsRead(const QString &table, const core::OrderedJson &sourceColumns, const core::OrderedJson &payload)
{
    std::vector<std::string> columns;
    if (table == propertiesTable)
        columns = {pictureUrlsColumn};
    else if (table == tenantsTable)
        columns = {tenantFileColumns()[0].column, tenantFileColumns()[1].column};
    else if (table == contractsTable)
        columns = {contractUrlColumn};
    for (const std::string &column : columns) {
        // Presence has to match as well as value: a column that was absent locally and was filled
        // from the backend's URL counts as changed, so the local row is then updated. The values
        // are compared only when both sides hold the key.
        const bool read = sourceColumns.contains(column);
        if (read != payload.contains(column) || (read && sourceColumns[column] != payload[column]))
            return false;
    }
    return true;
}

bool hasFiles(const QString &table)
{
    return table == propertiesTable || table == tenantsTable || table == contractsTable;
}

bool isRemoteText(const std::string &text)
{
    // Has to give the same verdict as isRemoteUrl. leavesFilesAsTheyAre decides with this one
    // whether a transform is needed at all, and the transforms decide with the other what to
    // upload.
    return text.starts_with("http");
}

// Whether a text file column names no local file: absent, without value, not a text, the empty text
// or a remote URL.
bool namesNoLocalFile(const core::OrderedJson &payload, const std::string &column)
{
    const auto found = payload.find(column);
    if (found == payload.end() || !found->is_string())
        return true;
    const std::string &text = found->get_ref<const std::string &>();
    return text.empty() || isRemoteText(text);
}

// The local value with the files uploaded for the payload swapped for their URLs.
std::optional<QString> withUploadedUrl(
    const std::optional<QString> &value, const std::map<QString, QString> &uploaded)
{
    if (!value)
        return value;
    // A path that was not uploaded with this payload comes back unchanged, which is how a file
    // picked during the sync stays in the row.
    const auto found = uploaded.find(*value);
    return found == uploaded.end() ? value : std::optional<QString>(found->second);
}

} // namespace

SyncMedia::SyncMedia(SyncRun &run) : m_run(run) { }

void SyncMedia::clearRemoteFileState()
{
    // Forgets only what the backend was seen to hold. Without an entry for a record, the
    // transforms find no URL of an old file, so they neither stage a delete nor fill an absent
    // column.
    m_remoteFileState.clear();
}

QString SyncMedia::mediaDeleteKey(const QString &table, const QString &entityId)
{
    // The table is part of the key so that equal ids of two tables stay apart: id 42 gives
    // "properties::42" and "tenants::42".
    return table + QStringLiteral("::") + entityId;
}

void SyncMedia::stageRemoteFileDeletes(const QString &table, const QString &entityId, const QStringList &urls)
{
    // Staging only remembers the URLs; nothing is removed until finalizeMediaSync flushes the
    // list. Repeated calls for a record add up, as when both files of a tenant were replaced, and
    // a URL already listed is not added twice. Empty texts and local paths are dropped, and no
    // entry is created when nothing remains.
    QStringList staged;
    for (const QString &url : urls) {
        if (!url.isEmpty() && isRemoteUrl(url) && !staged.contains(url))
            staged.append(url);
    }
    if (staged.isEmpty())
        return;
    QStringList &list = m_pendingRemoteFileDeletes[mediaDeleteKey(table, entityId)];
    for (const QString &url : staged) {
        if (!list.contains(url))
            list.append(url);
    }
}

void SyncMedia::resetPendingRemoteDeletes(const QString &table, const QString &entityId)
{
    // Each transform calls this first. Otherwise URLs staged by an earlier attempt at the same
    // record, which may be in use again by now, would be deleted after this upload.
    m_pendingRemoteFileDeletes.erase(mediaDeleteKey(table, entityId));
}

void SyncMedia::deferMediaSync(const QString &table, const QString &entityId, const QString &reason)
{
    // Never returns. readLocalMedia and uploadMediaOrDefer rely on that: the code after a call
    // runs only when the failure did not happen.
    throw DeferSyncException(QStringLiteral("Media sync deferred for ") + table + QLatin1Char('/') + entityId
            + QStringLiteral(": ") + reason,
        table + QLatin1Char('/') + entityId + QStringLiteral(" media"));
}

// Reads which files the backend holds for a batch of records, so that the transforms can tell
// replaced files from current ones. It has to run before the batch's payloads are built, because
// it also drops what earlier builds prepared. A record the backend does not return gets no entry
// and is treated as having no files there.
QCoro::Task<> SyncMedia::prefetchRemoteFileState(QString table, QStringList entityIds)
{
    m_remoteFileState.clear();
    m_preparedMedia.clear();
    if (entityIds.isEmpty())
        co_return;
    m_remoteFileState.reserve(std::size_t(entityIds.size()));
    // An unknown table, or one without file columns, ends here with the state cleared and no
    // request made.
    const EntityFacts *facts = syncedEntityForTable(table);
    if (!facts || facts->fileColumns.isEmpty())
        co_return;
    const QString key = facts->keyColumn;
    const QString columns = key + QStringLiteral(", ") + facts->fileColumns.join(QStringLiteral(", "));
    // The key, then the columns the URLs are taken from, read without the whole answer's document.
    std::vector<std::string> members = urlColumns(table);
    // The key has to be member 0: the loop below takes the id from there, and extractUrlsFromRow
    // starts reading at member 1.
    members.insert(members.begin(), core::toStdString(key));

    std::exception_ptr failure;
    try {
        TableQuery read = m_run.mainClient().from(table);
        read.select(columns);
        read.timeout(m_run.settings().requestTimeout);
        // One read asks for every id; it is cut only where a request line would grow too long.
        for (const QStringList &run : read.keyRunsWithinRequestLine(key, entityIds)) {
            const std::vector<FilterValue> ids(run.begin(), run.end());
            TableQuery query = read;
            query.in(key, ids);
            QCoro::Task<AnswerRows> fetched = m_run.step(query.fetchMembers(members));
            const AnswerRows rows = co_await std::move(fetched);
            for (qsizetype row = 0; row < rows.size(); ++row) {
                // An entry is written even when the row holds no URLs; its empty list has the same
                // effect as no entry.
                if (const AnswerRows::Member &id = rows.member(row, 0);
                    id.kind == AnswerRows::Member::Kind::text)
                    m_remoteFileState[id.text] = extractUrlsFromRow(table, rows, row);
            }
        }
        core::Logger::log(QStringLiteral("✅ Prefetched file state for %1 entities").arg(m_remoteFileState.size()));
    } catch (const SyncStoppedException &) {
        // A stop has to reach the caller as it is. In the general handler it would turn into the
        // runtime error below and look like a failed read.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = syncErrorText(failure);
        core::Logger::log(
            QStringLiteral("❌ Failed to prefetch remote file state: ") + error, core::LogLevel::error, error);
        // The batch does not go on without the state. An empty state would pass for "no files on
        // the backend": replaced files would never be staged for removal, and a tenant or contract
        // column absent locally would not be filled with its current URL.
        throw std::runtime_error("Sync Aborted: Could not verify remote file state.");
    }
}

std::vector<std::string> SyncMedia::urlColumns(const QString &table)
{
    std::vector<std::string> columns;
    if (table == propertiesTable) {
        columns.push_back(pictureUrlsColumn);
    } else if (table == tenantsTable) {
        for (const TenantFileColumn &file : tenantFileColumns())
            columns.push_back(file.column);
    } else if (table == contractsTable) {
        columns.push_back(contractUrlColumn);
    }
    // The order is a contract with extractUrlsFromRow, which addresses these columns by position
    // after the key. A table without files gives an empty list.
    return columns;
}

QStringList SyncMedia::extractUrlsFromRow(const QString &table, const AnswerRows &rows, qsizetype row)
{
    using Kind = AnswerRows::Member::Kind;
    // The columns of urlColumns(table), after the key.
    if (table == propertiesTable) {
        const AnswerRows::Member &pictures = rows.member(row, 1);
        return pictures.kind == Kind::array ? pictures.texts : QStringList();
    }
    QStringList urls;
    const qsizetype columns = table == tenantsTable ? 2 : table == contractsTable ? 1 : 0;
    // Members without a remote URL are skipped, so the position in the result does not tell the
    // column: a tenant with only an id document gives a list of one. transformTenantFileUrls
    // therefore matches by the folder in the URL.
    for (qsizetype column = 1; column <= columns; ++column) {
        if (const AnswerRows::Member &url = rows.member(row, column);
            url.kind == Kind::text && isRemoteUrl(url.text))
            urls.append(url.text);
    }
    return urls;
}

SyncMedia::LocalMediaFile SyncMedia::locateLocalMedia(const QString &path) const
{
    // Existence is settled first, because only an existing file has a canonical path to compare
    // with the media folders. An empty path, a directory and a dangling link all count as missing.
    // The canonical path is filled in only for a file inside the folders, so callers have to look
    // at the place before using it.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.canonicalFilePath().isEmpty())
        return {LocalMediaFile::Place::missing, {}};
    const QString inside = store::StorePaths::canonicalFileInside(path, m_run.settings().mediaFolders);
    if (inside.isEmpty())
        return {LocalMediaFile::Place::outside, {}};
    return {LocalMediaFile::Place::inside, inside};
}

QByteArray SyncMedia::readLocalMedia(const QString &table, const QString &entityId, const QString &path,
    const QString &label, const QString &failurePrefix) const
{
    // Every failure here defers the record instead of returning empty bytes, which would otherwise
    // be uploaded as the file's content.
    const LocalMediaFile file = locateLocalMedia(path);
    if (file.place == LocalMediaFile::Place::missing)
        deferMediaSync(table, entityId, QStringLiteral("local ") + label + QStringLiteral(" is missing"));
    if (file.place == LocalMediaFile::Place::outside)
        deferMediaSync(table, entityId,
            QStringLiteral("local ") + label + QStringLiteral(" is outside the media folder"));
    // The resolved path is read, so a link swapped in after the check cannot lead elsewhere.
    QFile source(file.canonicalPath);
    if (!source.open(QIODevice::ReadOnly))
        deferMediaSync(table, entityId, failurePrefix + source.errorString());
    QByteArray bytes = source.readAll();
    // readAll has no failure result of its own; a read that breaks off just returns fewer bytes.
    // Without this check a truncated file would go up and the whole local one could be removed
    // afterwards.
    if (source.error() != QFileDevice::NoError)
        deferMediaSync(table, entityId, failurePrefix + source.errorString());
    return bytes;
}

bool SyncMedia::leavesFilesAsTheyAre(
    const QString &table, const QString &entityId, const core::OrderedJson &payload) const
{
    if (!hasFiles(table))
        return true;
    if (!payload.is_object())
        return false;
    // With files on the backend the full transform is needed even if the payload names no local
    // file: one of them may have been dropped locally and has to be staged for removal, or may
    // have to fill an absent column.
    if (const auto remote = m_remoteFileState.find(entityId);
        remote != m_remoteFileState.end() && !remote->second.isEmpty())
        return false;
    if (table == propertiesTable) {
        // The transform writes the column back as the list of its texts.
        const auto pictures = payload.find(pictureUrlsColumn);
        if (pictures == payload.end() || !pictures->is_array())
            return false;
        // An empty list passes, since there is nothing to upload. A list with a number in it does
        // not, because the transform would drop that entry, and neither does one with a local
        // path.
        return std::ranges::all_of(*pictures, [](const core::OrderedJson &entry) {
            return entry.is_string() && isRemoteText(entry.get_ref<const std::string &>());
        });
    }
    if (table == tenantsTable) {
        return std::ranges::all_of(tenantFileColumns(),
            [&payload](const TenantFileColumn &file) { return namesNoLocalFile(payload, file.column); });
    }
    return namesNoLocalFile(payload, contractUrlColumn);
}

void SyncMedia::keepFilesAsTheyAre(const QString &table, const QString &entityId)
{
    // With both maps empty there is nothing to forget, and the key need not be built. Otherwise
    // leftovers of an earlier build of this record go, so that needsFinalizing does not take them
    // for work of this one.
    if (!hasFiles(table) || (m_pendingRemoteFileDeletes.empty() && m_preparedMedia.empty()))
        return;
    const QString key = mediaDeleteKey(table, entityId);
    m_pendingRemoteFileDeletes.erase(key);
    m_preparedMedia.erase(key);
}

bool SyncMedia::needsFinalizing(
    const QString &table, const QString &entityId, const core::OrderedJson &payload) const
{
    if (!hasFiles(table))
        return false;
    // The maps are asked before the payload. After a transform the payload holds URLs in place of
    // paths and can look like one that needed no work, although the local row still has to be
    // updated and old files removed.
    if (!m_preparedMedia.empty() || !m_pendingRemoteFileDeletes.empty()) {
        const QString key = mediaDeleteKey(table, entityId);
        if (m_preparedMedia.contains(key) || m_pendingRemoteFileDeletes.contains(key))
            return true;
    }
    // Built by keepFilesAsTheyAre: the local row keeps whatever it holds now.
    return !leavesFilesAsTheyAre(table, entityId, payload);
}

QCoro::Task<core::OrderedJson> SyncMedia::transformFileUrls(QString table, core::OrderedJson payload, QString entityId)
{
    // The short way skips the upload machinery for records whose files need nothing, and clears
    // what an earlier build left behind.
    if (leavesFilesAsTheyAre(table, entityId, payload)) {
        keepFilesAsTheyAre(table, entityId);
        co_return payload;
    }
    // The last branch can only be a contract: tables without files have already returned above.
    QCoro::Task<core::OrderedJson> transformed = table == propertiesTable
        ? transformPropertyFileUrls(std::move(payload), std::move(entityId))
        : table == tenantsTable ? transformTenantFileUrls(std::move(payload), std::move(entityId))
                                : transformContractFileUrl(std::move(payload), std::move(entityId));
    co_return co_await std::move(transformed);
}

QCoro::Task<QString> SyncMedia::uploadMediaOrDefer(
    QString table, QString entityId, QString failurePrefix, std::function<QCoro::Task<QString>()> start)
{
    // Checked before the upload is started, so a run that has to stop does not send another file.
    m_run.ensureMayContinue();
    std::optional<QString> uploadError;
    QString url;
    try {
        // start() is called inside the try, so an upload that fails before its first wait defers
        // the record just like one that fails later. A stop passes through unchanged, because
        // deferring would let the run carry on with the next record.
        QCoro::Task<QString> upload = m_run.step(start());
        url = co_await std::move(upload);
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        uploadError = syncErrorText(std::current_exception());
    }
    if (uploadError)
        deferMediaSync(table, entityId, failurePrefix + *uploadError);
    co_return url;
}

// Keeps the order of the pictures while swapping paths for URLs. Say the row lists [U1, /m/a.jpg]
// and the backend [U1, U2]: U2 is staged for removal, a.jpg goes up and returns U3, and the
// payload leaves with [U1, U3].
QCoro::Task<core::OrderedJson> SyncMedia::transformPropertyFileUrls(core::OrderedJson payload, QString propertyId)
{
    const QString key = mediaDeleteKey(propertiesTable, propertyId);
    resetPendingRemoteDeletes(propertiesTable, propertyId);
    const QStringList current = textsOf(core::jsonArray(payload, pictureUrlsColumn));
    // A fresh entry discards the uploads noted by an earlier attempt. The column is saved before
    // it is overwritten; updateLocalModelWithRemoteUrls compares the row with it to notice edits
    // made during the sync.
    m_preparedMedia[key] = {};
    m_preparedMedia[key].sourceColumns[pictureUrlsColumn] = toJsonArray(current);

    QStringList kept;
    for (const QString &entry : current) {
        if (isRemoteUrl(entry))
            kept.append(entry);
    }
    QStringList dropped;
    if (const auto remote = m_remoteFileState.find(propertyId); remote != m_remoteFileState.end()) {
        for (const QString &url : remote->second) {
            if (!kept.contains(url))
                dropped.append(url);
        }
    }
    // Only staged at this point. If an upload below defers the record, the backend row still names
    // these files, and the next build of the record discards the list and works it out again.
    stageRemoteFileDeletes(propertiesTable, propertyId, dropped);

    const QString failurePrefix = QStringLiteral("property upload failed: ");
    QStringList urls;
    for (const QString &entry : current) {
        if (isRemoteUrl(entry)) {
            urls.append(entry);
            continue;
        }
        QByteArray bytes = readLocalMedia(
            propertiesTable, propertyId, entry, QStringLiteral("property image"), failurePrefix);
        // The closure owns the bytes, the name and the id, and uploadMediaOrDefer keeps it in its
        // own parameter until the upload has ended, so whatever the upload refers to stays valid
        // across the waits.
        auto upload = uploadMediaOrDefer(propertiesTable, propertyId, failurePrefix,
            [this, bytes = std::move(bytes), name = QFileInfo(entry).fileName(), propertyId] {
                return m_run.propertyFiles().uploadPropertyFile(bytes, name, propertyId);
            });
        const QString url = co_await std::move(upload);
        // finalizeMediaSync deletes a local file only if its path is noted here, and an edited
        // local row gets its URLs from this map.
        m_preparedMedia[key].uploadedFiles[entry] = url;
        urls.append(url);
    }
    payload[pictureUrlsColumn] = toJsonArray(urls);
    co_return payload;
}

// Handles the two file columns independently, each with four outcomes: absent keeps the backend's
// file, null clears it, a URL is sent as it is, and a path is uploaded. A failure in the second
// column defers the whole record, even if the first file already went up.
QCoro::Task<core::OrderedJson> SyncMedia::transformTenantFileUrls(core::OrderedJson payload, QString tenantId)
{
    const QString key = mediaDeleteKey(tenantsTable, tenantId);
    resetPendingRemoteDeletes(tenantsTable, tenantId);
    m_preparedMedia[key] = {};
    QStringList remote;
    if (const auto found = m_remoteFileState.find(tenantId); found != m_remoteFileState.end())
        remote = found->second;

    for (const TenantFileColumn &file : tenantFileColumns()) {
        if (payload.contains(file.column))
            m_preparedMedia[key].sourceColumns[file.column] = payload[file.column];

        std::optional<QString> remoteUrl;
        // Decoded first, since the separators may be escaped: "tenants%2F7%2Fid%2Fscan.png"
        // contains "/id/" only after decoding. The first URL that matches is taken as the column's
        // current file.
        const QString segment = QLatin1Char('/') + file.fileType + QLatin1Char('/');
        for (const QString &url : remote) {
            if (QUrl::fromPercentEncoding(url.toUtf8()).contains(segment)) {
                remoteUrl = url;
                break;
            }
        }

        // Absent is not the same as null. The backend's URL is put into the payload, so the column
        // goes up with the file it already has; nothing is staged.
        if (!payload.contains(file.column)) {
            if (remoteUrl)
                payload[file.column] = core::toStdString(*remoteUrl);
            continue;
        }
        const core::OrderedJson &value = payload[file.column];
        if (value.is_null()) {
            // Cleared locally: the upload clears the backend column, and its file goes.
            if (remoteUrl)
                stageRemoteFileDeletes(tenantsTable, tenantId, onlyUrl(*remoteUrl));
            continue;
        }
        if (!value.is_string())
            continue;
        const QString text = core::fromStdString(value.get_ref<const std::string &>());
        if (isRemoteUrl(text)) {
            if (remoteUrl && *remoteUrl != text)
                stageRemoteFileDeletes(tenantsTable, tenantId, onlyUrl(*remoteUrl));
            continue;
        }
        // An empty text goes up as it stands, and the backend's file is not staged for removal.
        if (text.isEmpty())
            continue;

        const QString failurePrefix = file.fileType + QStringLiteral(" upload failed: ");
        QByteArray bytes = readLocalMedia(
            tenantsTable, tenantId, text, file.fileType + QStringLiteral(" file"), failurePrefix);
        auto upload = uploadMediaOrDefer(tenantsTable, tenantId, failurePrefix,
            [this, bytes = std::move(bytes), name = QFileInfo(text).fileName(), type = file.fileType,
                tenantId] { return m_run.leaseFiles().uploadTenantFile(bytes, name, type, tenantId); });
        const QString url = co_await std::move(upload);
        m_preparedMedia[key].uploadedFiles[text] = url;
        payload[file.column] = core::toStdString(url);
        // The old file is staged only now that its replacement is up. If the storage returned the
        // same URL, the new file sits in the old one's place, and deleting it would lose the
        // upload.
        if (remoteUrl && *remoteUrl != url)
            stageRemoteFileDeletes(tenantsTable, tenantId, onlyUrl(*remoteUrl));
    }
    co_return payload;
}

QCoro::Task<core::OrderedJson> SyncMedia::transformContractFileUrl(core::OrderedJson payload, QString contractId)
{
    const QString key = mediaDeleteKey(contractsTable, contractId);
    resetPendingRemoteDeletes(contractsTable, contractId);
    m_preparedMedia[key] = {};
    std::optional<QString> remoteUrl;
    // A contract has a single file column, so the first URL is the only one.
    if (const auto found = m_remoteFileState.find(contractId);
        found != m_remoteFileState.end() && !found->second.isEmpty())
        remoteUrl = found->second.front();

    if (payload.contains(contractUrlColumn))
        m_preparedMedia[key].sourceColumns[contractUrlColumn] = payload[contractUrlColumn];
    const std::optional<QString> value = textOf(payload, contractUrlColumn);
    // The payload itself is asked for null, because an absent column has to take the other way,
    // down to the last step, where the backend's document is kept. Null means cleared: it is sent,
    // and the old file is staged.
    if (payload.contains(contractUrlColumn) && payload[contractUrlColumn].is_null()) {
        if (remoteUrl)
            stageRemoteFileDeletes(contractsTable, contractId, onlyUrl(*remoteUrl));
        co_return payload;
    }
    if (value && isRemoteUrl(*value)) {
        if (remoteUrl && *remoteUrl != *value)
            stageRemoteFileDeletes(contractsTable, contractId, onlyUrl(*remoteUrl));
        co_return payload;
    }
    // Only a local path gets here, as URLs have returned above. The file is read in full before
    // the upload starts, so a missing or unreadable one defers the contract without any request.
    if (value && !value->isEmpty()) {
        const QString failurePrefix = QStringLiteral("contract upload failed: ");
        QByteArray bytes = readLocalMedia(
            contractsTable, contractId, *value, QStringLiteral("contract file"), failurePrefix);
        auto upload = uploadMediaOrDefer(contractsTable, contractId, failurePrefix,
            [this, contractId, bytes = std::move(bytes), name = QFileInfo(*value).fileName()] {
                return m_run.leaseFiles().uploadContractFile(contractId, bytes, name);
            });
        const QString url = co_await std::move(upload);
        m_preparedMedia[key].uploadedFiles[*value] = url;
        payload[contractUrlColumn] = core::toStdString(url);
        if (remoteUrl && *remoteUrl != url)
            stageRemoteFileDeletes(contractsTable, contractId, onlyUrl(*remoteUrl));
        co_return payload;
    }
    // Absent, the empty text or another kind of value: the backend's current document stays.
    if (remoteUrl)
        payload[contractUrlColumn] = core::toStdString(*remoteUrl);
    co_return payload;
}

// Brings the local row and both file stores in line with an uploaded payload. The payload is held
// by reference and is read only before the first co_await; code added after a wait should not use
// it.
QCoro::Task<> SyncMedia::finalizeMediaSync(QString table, QString entityId, const core::OrderedJson &payload)
{
    if (!needsFinalizing(table, entityId, payload))
        co_return;
    const QString key = mediaDeleteKey(table, entityId);
    // Nothing uploaded and the file columns sent as they were read: the local row stays as it is.
    if (const auto prepared = m_preparedMedia.find(key); prepared != m_preparedMedia.end()
        && prepared->second.uploadedFiles.empty()
        && sentAsRead(table, prepared->second.sourceColumns, payload)) {
        // The staged deletes are still flushed: a picture removed from the list leaves the rest
        // exactly as read, yet its backend file has to go.
        m_preparedMedia.erase(prepared);
        co_await flushPendingRemoteFileDeletes(table, entityId);
        co_return;
    }
    // The order of these steps matters. The paths are captured before the update replaces them
    // with URLs, and the local files go only after it, because deleteCapturedLocalMedia keeps
    // every file that a row still names.
    const QStringList captured = captureLocalMediaPaths(table, entityId);
    updateLocalModelWithRemoteUrls(table, entityId, payload);

    // Only files that went up with this payload are removed: a path the user picked while the
    // sync ran was never uploaded.
    QStringList uploaded;
    if (const auto prepared = m_preparedMedia.find(key); prepared != m_preparedMedia.end()) {
        for (const QString &path : captured) {
            if (prepared->second.uploadedFiles.contains(path))
                uploaded.append(path);
        }
    }
    m_preparedMedia.erase(key);
    deleteCapturedLocalMedia(uploaded);
    co_await flushPendingRemoteFileDeletes(table, entityId);
}

QStringList SyncMedia::captureLocalMediaPaths(const QString &table, const QString &entityId)
{
    QStringList paths;
    if (table == propertiesTable) {
        // Reads the row as it is now, not as it was when the payload was built. A vanished row
        // gives no paths; the update that follows then throws.
        if (const std::optional<Property> row = findLocal<Property>(m_run.repository(), entityId)) {
            for (const QString &entry : row->propertyPictureUrls.value_or(QStringList())) {
                if (isLocalPath(entry))
                    paths.append(entry);
            }
        }
    } else if (table == tenantsTable) {
        if (const std::optional<Tenant> row = findLocal<Tenant>(m_run.repository(), entityId)) {
            for (const std::optional<QString> &value : {row->tenantPictureUrl, row->tenantIdUrl}) {
                if (isLocalPath(value))
                    paths.append(*value);
            }
        }
    } else if (table == contractsTable) {
        if (const std::optional<Contract> row = findLocal<Contract>(m_run.repository(), entityId);
            row && isLocalPath(row->governmentContractUrl))
            paths.append(*row->governmentContractUrl);
    }
    return paths;
}

void SyncMedia::updateLocalModelWithRemoteUrls(
    const QString &table, const QString &entityId, const core::OrderedJson &payload)
{
    // The payload's values replace the local ones they were built from. A value the user changed
    // while the sync ran is kept, with the files uploaded for the payload swapped for their URLs, so
    // that the newer change goes up at the next sync. Only the file columns are written: the row
    // keeps its updatedAt, which still matches the uploaded row.
    const auto prepared = m_preparedMedia.find(mediaDeleteKey(table, entityId));
    const PreparedMedia *media = prepared == m_preparedMedia.end() ? nullptr : &prepared->second;
    const std::map<QString, QString> noUploads;
    const std::map<QString, QString> &uploaded = media ? media->uploadedFiles : noUploads;
    // Without a note of the build there is nothing to compare with, so every value counts as
    // unchanged and the payload's value is taken.
    const auto unchanged = [media](const std::string &column, const std::optional<QString> &local) {
        return !media || local == core::jsonString(media->sourceColumns, column);
    };
    // The copy rule of the data models: a payload value without text keeps the local value.
    const auto merged = [&](const std::string &column, const std::optional<QString> &local) {
        // Say "/m/a.jpg" was read and went up as U1. If the row still holds that path, it receives
        // U1 from the payload. If the user has since picked "/m/b.jpg", that path is not among the
        // uploads and stays for the next sync.
        if (!unchanged(column, local))
            return withUploadedUrl(local, uploaded);
        const std::optional<QString> sent = core::jsonString(payload, column);
        return sent ? sent : local;
    };

    if (table == propertiesTable) {
        std::optional<Property> row = findLocal<Property>(m_run.repository(), entityId);
        // Thrown before any file is deleted, locally or on the backend. The tenant and contract
        // branches do the same.
        if (!row)
            throw std::runtime_error(
                (QStringLiteral("Local property ") + entityId + QStringLiteral(" disappeared during sync."))
                    .toStdString());
        const QStringList local = row->propertyPictureUrls.value_or(QStringList());
        QStringList pictures;
        // The lists are compared with their order, so mere reordering during the sync also counts
        // as an edit and keeps the user's order.
        if (!media || local == textsOf(core::jsonArray(media->sourceColumns, pictureUrlsColumn))) {
            pictures = textsOf(core::jsonArray(payload, pictureUrlsColumn));
        } else {
            // For example, the payload was built from [/m/a.jpg] and the user then added /m/b.jpg:
            // the row becomes [U1, /m/b.jpg], and only the second picture is left to upload.
            for (const QString &entry : local)
                pictures.append(withUploadedUrl(entry, uploaded).value_or(entry));
        }
        // Saves a write when nothing changed. A row without any list differs from an empty list,
        // so it is written once with the empty one.
        if (row->propertyPictureUrls == std::optional<QStringList>(pictures))
            return;
        row->propertyPictureUrls = pictures;
        m_run.repository().upsertLocalOnly(std::move(*row));
    } else if (table == tenantsTable) {
        std::optional<Tenant> row = findLocal<Tenant>(m_run.repository(), entityId);
        if (!row)
            throw std::runtime_error(
                (QStringLiteral("Local tenant ") + entityId + QStringLiteral(" disappeared during sync."))
                    .toStdString());
        const Tenant before = *row;
        row->tenantPictureUrl = merged("tenant_picture_url", row->tenantPictureUrl);
        row->tenantIdUrl = merged("tenant_id_url", row->tenantIdUrl);
        if (*row == before)
            return;
        // Written only locally: this change is the result of a sync and must not queue another
        // upload of the same row.
        m_run.repository().upsertLocalOnly(std::move(*row));
    } else if (table == contractsTable) {
        std::optional<Contract> row = findLocal<Contract>(m_run.repository(), entityId);
        if (!row)
            throw std::runtime_error(
                (QStringLiteral("Local contract ") + entityId + QStringLiteral(" disappeared during sync."))
                    .toStdString());
        const std::optional<QString> before = row->governmentContractUrl;
        row->governmentContractUrl = merged(contractUrlColumn, row->governmentContractUrl);
        if (row->governmentContractUrl == before)
            return;
        m_run.repository().upsertLocalOnly(std::move(*row));
    }
}

void SyncMedia::deleteCapturedLocalMedia(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // A file another record still references (the same picture picked twice) stays until no row
    // points at it any more.
    QStringList referenced;
    auto addLocal = [&referenced](const std::optional<QString> &value) {
        if (isLocalPath(value))
            referenced.append(*value);
    };
    // All rows of the three tables are read, including the record just updated. Its own row
    // protects a file only if it still names the path after the update.
    for (const Property &row : m_run.repository().get<Property>()) {
        for (const QString &entry : row.propertyPictureUrls.value_or(QStringList()))
            addLocal(entry);
    }
    for (const Tenant &row : m_run.repository().get<Tenant>()) {
        addLocal(row.tenantPictureUrl);
        addLocal(row.tenantIdUrl);
    }
    for (const Contract &row : m_run.repository().get<Contract>())
        addLocal(row.governmentContractUrl);
    QSet<QString> referencedFiles;
    for (const QString &value : referenced) {
        // Both spellings are kept, the stored one and the resolved one, so that two records
        // reaching the same file by different paths, one of them through a link, are seen to share
        // it.
        referencedFiles.insert(value);
        if (const QString canonical = QFileInfo(value).canonicalFilePath(); !canonical.isEmpty())
            referencedFiles.insert(canonical);
    }

    QStringList seen;
    for (const QString &path : paths) {
        if (seen.contains(path))
            continue;
        seen.append(path);
        const LocalMediaFile file = locateLocalMedia(path);
        if (file.place == LocalMediaFile::Place::missing)
            continue;
        // Tested before the place, so a file that is still in use is passed over silently even
        // when it lies outside the media folders.
        if (referencedFiles.contains(path)
            || (file.place == LocalMediaFile::Place::inside && referencedFiles.contains(file.canonicalPath)))
            continue;
        if (file.place == LocalMediaFile::Place::outside) {
            core::CrashReporter::instance().captureMessage(QStringLiteral("Local media cleanup skipped for ") + path
                + QStringLiteral(": outside the media folder"));
            continue;
        }
        // Removes the resolved path, the same one that was just compared with the references. A
        // failure is only reported, since the row already points at the uploaded copy.
        QFile local(file.canonicalPath);
        if (!local.remove())
            core::CrashReporter::instance().captureMessage(QStringLiteral("Local media cleanup skipped for ") + path
                + QStringLiteral(": ") + local.errorString());
    }
}

QCoro::Task<> SyncMedia::flushPendingRemoteFileDeletes(QString table, QString entityId)
{
    const auto found = m_pendingRemoteFileDeletes.find(mediaDeleteKey(table, entityId));
    if (found == m_pendingRemoteFileDeletes.end())
        co_return;
    const QStringList urls = ownFileUrls(table, entityId, found->second);
    // The list is taken out before the first wait, so the iterator is not used across it and each
    // staged list is tried once.
    m_pendingRemoteFileDeletes.erase(found);
    if (urls.isEmpty())
        co_return;
    m_run.ensureMayContinue();
    std::exception_ptr failure;
    try {
        co_await deleteRemoteFiles(table, urls);
    } catch (const SyncStoppedException &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed removal is reported and does not fail the record, whose row is already uploaded.
    // Only a stop of the run goes on to the caller.
    if (failure)
        core::CrashReporter::instance().captureMessage(QStringLiteral("Deferred remote media cleanup failed for ")
            + table + QLatin1Char('/') + entityId + QStringLiteral(": ") + syncErrorText(failure));
}

QCoro::Task<> SyncMedia::deleteRemoteFiles(QString table, QStringList urls)
{
    // Expects URLs that have passed ownFileUrls; no ownership check is made here. A table without
    // files does nothing.
    if (table == propertiesTable) {
        QCoro::Task<> removal = m_run.step(m_run.propertyFiles().deletePropertyFiles(urls));
        co_await std::move(removal);
    } else if (table == tenantsTable) {
        QCoro::Task<> removal = m_run.step(m_run.leaseFiles().deleteTenantFiles(urls));
        co_await std::move(removal);
    } else if (table == contractsTable) {
        QCoro::Task<> removal = m_run.step(m_run.leaseFiles().deleteContractFiles(urls));
        co_await std::move(removal);
    }
}

// Narrows a delete list to the record's own storage folder. The URLs come from a backend column,
// which may name a file of another record or one stored elsewhere, and such a file must survive.
// Skipped URLs are reported, repeated ones are kept once, and a table without files gives an empty
// list, which ends the flush without a request.
QStringList SyncMedia::ownFileUrls(
    const QString &table, const QString &entityId, const QStringList &urls) const
{
    QString bucket;
    QString folder;
    if (table == propertiesTable) {
        bucket = properties::PropertyRemoteDataSourceImpl::bucket();
        folder = QStringLiteral("properties");
    } else if (table == tenantsTable) {
        bucket = lease::LeaseRemoteDataSourceImpl::tenantBucket();
        folder = QStringLiteral("tenants");
    } else if (table == contractsTable) {
        bucket = lease::LeaseRemoteDataSourceImpl::contractBucket();
        folder = QStringLiteral("contracts");
    } else {
        return {};
    }
    QStringList own;
    for (const QString &url : urls) {
        if (properties::isEntityFolderUrl(url, m_run.mainClient().baseUrl(), bucket, folder, entityId)) {
            if (!own.contains(url))
                own.append(url);
        } else {
            core::CrashReporter::instance().captureMessage(QStringLiteral("⚠️ Remote file delete skipped for ")
                + table + QLatin1Char('/') + entityId + QStringLiteral(": ") + url
                + QStringLiteral(" is not in the record's storage folder"));
        }
    }
    return own;
}

} // namespace store
