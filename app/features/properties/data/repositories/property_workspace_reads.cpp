// The workspace's property reads and the refresh of the local store from the backend.

#include "core/crash_reporter.h"
#include "core/floor_sorting_utils.h"
#include "core/held_transaction.h"
#include "core/logger.h"
#include "core/statement.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/data/repositories/queued_work_ids.h"
#include "features/properties/data/repositories/refreshed_row.h"
#include "features/properties/data/repositories/storage_download_names.h"
#include "features/properties/data/repositories/workspace_access.h"
#include "features/properties/domain/property_error.h"
#include "features/properties/models/property_log_model.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace properties {

namespace {

// The fields the floor and room sort reads, with the model's place in the list.
struct WorkspaceSortEntry {
    QString propertyId;
    QString propertyName;
    std::optional<QString> parentId;
    QString propertyType;
    size_t index = 0;
};

// Sorts light entries instead of whole models and finds each model again by its index. If the sort
// returns the entries of indexes 1 and 0, the result is models[1], then models[0].
std::vector<Property> sortedForWorkspaceDisplay(const std::vector<PropertyModel> &models)
{
    std::vector<WorkspaceSortEntry> entries;
    entries.reserve(models.size());
    for (size_t i = 0; i < models.size(); ++i) {
        const PropertyModel &model = models[i];
        entries.push_back({model.propertyId.value_or(QString()), model.propertyName, model.parentId,
            model.propertyType.value_or(QString()), i});
    }
    std::vector<Property> sorted;
    sorted.reserve(models.size());
    for (const WorkspaceSortEntry &entry : core::FloorSortingUtils::sortPropertiesWithHierarchyLogic(entries))
        sorted.push_back(models[entry.index]);
    return sorted;
}

// A user without a role counts as landlord, as in createPropertyNow, and so reads without the
// filter by grants.
bool isLandlordUser(const core::User &user)
{
    return user.role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
}

} // namespace

QCoro::Task<core::Result<std::vector<Property>>> PropertyRepositoryImpl::getPropertiesByUserId(
    core::User currentUser, bool fromRemote)
{
    return safeCall<std::vector<Property>>(
        [this, currentUser = std::move(currentUser), fromRemote]() mutable {
            return readWorkspaceNow(std::move(currentUser), fromRemote);
        });
}

// Finds whose properties to read, takes them from the backend or the local store, and sorts both
// results the same way.
QCoro::Task<std::vector<Property>> PropertyRepositoryImpl::readWorkspaceNow(
    core::User currentUser, bool fromRemote)
{
    QString dataOwner = currentUser.userId;
    if (!isLandlordUser(currentUser)) {
        // A team member's rows are stored under the workspace owner, whom createdBy names. A blank
        // value stops the read, since a query for an empty owner would look like an empty
        // workspace.
        dataOwner = currentUser.createdBy.value_or(QString()).trimmed();
        if (dataOwner.isEmpty())
            throw PropertyError::state(
                QStringLiteral("The team member's workspace owner is unknown; properties cannot be read."));
    }
    std::vector<PropertyModel> models;
    if (fromRemote)
        models = co_await refreshWorkspaceFromRemote(currentUser, dataOwner);
    else
        models = readLocalWorkspace(currentUser, dataOwner);
    co_return sortedForWorkspaceDisplay(models);
}

std::vector<PropertyModel> PropertyRepositoryImpl::readLocalWorkspace(
    const core::User &user, const QString &dataOwner)
{
    // Unset means no filter, as for a landlord; an empty set means that nothing is granted, and
    // the read ends before the query.
    std::optional<QSet<QString>> accessible;
    if (!isLandlordUser(user)) {
        accessible = resolveAccessiblePropertyIds(user.userId);
        if (accessible->isEmpty())
            return {};
    }
    std::vector<PropertyModel> models;
    for (const store::Property &row :
        m_store.get<store::Property>(store::StoreQuery::where(QStringLiteral("userId"), dataOwner))) {
        // Under the filter a row without an id is dropped, as it can match no grant; a landlord
        // still gets it.
        if (accessible && (!row.propertyId || !accessible->contains(*row.propertyId)))
            continue;
        models.push_back(StorePropertyMapper::toModel(row));
    }
    return models;
}

QSet<QString> PropertyRepositoryImpl::resolveAccessiblePropertyIds(const QString &userId)
{
    // The qualified name is needed: unqualified, it would find this one-argument member instead of
    // the free function. Without a workspace owner in the session an empty string is passed on.
    return properties::resolveAccessiblePropertyIds(
        m_store, m_session.workspaceOwnerId().value_or(QString()), userId);
}

// Fetches the owner's properties, narrows them to a team member's grants, decides which local rows
// win, downloads pictures, and then writes the backend's copies and purges. Queued work is read
// twice, before and after the downloads, because the user can go on editing while this coroutine
// waits.
QCoro::Task<std::vector<PropertyModel>> PropertyRepositoryImpl::refreshWorkspaceFromRemote(
    core::User user, QString dataOwner)
{
    if (!m_remote)
        throw PropertyError::state(QStringLiteral("No backend is configured for the property refresh."));
    const bool landlord = isLandlordUser(user);
    std::vector<PropertyModel> remote = co_await m_remote->getPropertiesByUserId(dataOwner);
    if (!landlord) {
        const QStringList granted = co_await m_remote->getUserPropertyAccess(user.userId);
        std::vector<PropertyModel> kept;
        // Without grants the kept list stays empty, which leads to the purge below.
        if (!granted.isEmpty()) {
            const QSet<QString> visible = visibleWorkspaceIds(granted, remote);
            for (const PropertyModel &model : remote) {
                if (model.propertyId && visible.contains(*model.propertyId))
                    kept.push_back(model);
            }
        }
        remote = std::move(kept);
        if (remote.empty()) {
            core::Logger::log(QStringLiteral("Remote sync indicates invited user ") + user.userId
                + QStringLiteral(" has no accessible properties. Purging all locally cached accessible "
                                 "properties for this user."));
            // Returns before the log refresh and purgeDeletedProperties. This covers team members
            // alone: a landlord's empty list runs on to the general purge.
            co_await purgeLocalAccessiblePropertiesForInvitedUser(user.userId);
            co_return std::vector<PropertyModel> {};
        }
    }
    // Models whose id cannot name a local folder are left out: they would never be stored safely.
    std::vector<PropertyModel> usable;
    QStringList ids;
    for (const PropertyModel &model : remote) {
        // The store's check for user ids is applied to the property id here, because that id
        // becomes a folder name in downloadPropertyFiles. Models without an id pass and get no
        // folder.
        if (model.propertyId && !store::VadarRepository::isQuarantineUserId(*model.propertyId)) {
            core::Logger::log(
                QStringLiteral("Skipped a backend property whose id cannot name a local folder: ")
                    + *model.propertyId,
                core::LogLevel::warning);
            continue;
        }
        usable.push_back(model);
        if (model.propertyId)
            ids.append(*model.propertyId);
    }

    // Queued work keeps its rows: a queued deletion stays queued and its row stays deleted, a queued
    // edit keeps the local row.
    const QSet<QString> pending = pendingWorkIds();
    // A deletion is told apart from other queued work because its row is already gone, so the lack
    // of a row must not be taken for a new property. Ids are looked up in lower case in both sets.
    const QSet<QString> queuedDeletes = queuedWorkIds(m_store.queue().rows()).deleted;

    if (!ids.isEmpty())
        co_await refreshPropertyLogs(ids, pending);

    // Local rows that win keep their picture files too.
    QHash<QString, store::Property> winners;
    QHash<QString, QStringList> alsoKept;
    QSet<QString> deletedLocally;
    for (const PropertyModel &model : usable) {
        if (!model.propertyId)
            continue;
        const QString id = *model.propertyId;
        // Caught for each property, so that one failed lookup is reported and the rest of the
        // refresh goes on.
        try {
            const auto rows = m_store.get<store::Property>(
                store::StoreQuery::where(QStringLiteral("propertyId"), id).limitedTo(1));
            const bool named = pending.contains(id.toLower());
            if (rows.empty()) {
                // No row but a queued deletion: the user deleted it here and the backend does not
                // know yet. Writing its copy would bring the property back.
                if (queuedDeletes.contains(id.toLower()))
                    deletedLocally.insert(id);
                continue;
            }
            const store::Property &row = rows.front();
            // Needs both times and a strictly later local one. Local 10:05 against backend 10:00
            // keeps the local row; at 10:00 on both sides, or with a time missing, the backend's
            // copy is taken unless queued work names the row.
            const bool newer = row.updatedAt && model.updatedAt && row.updatedAt->isAfter(*model.updatedAt);
            if (named || newer) {
                winners.insert(id, row);
                // The cleanup after the download keeps the backend's pictures; without this entry
                // it would delete files that the winning local row still names.
                alsoKept.insert(id, row.propertyPictureUrls.value_or(QStringList()));
            }
        } catch (const std::exception &error) {
            core::CrashReporter::instance().captureMessage(
                QStringLiteral("⚠️ Error checking local timestamp: ") + QString::fromUtf8(error.what()),
                core::LogLevel::warning);
        }
    }

    // Properties deleted locally drop out before the download, so no folder or file is created for
    // them again.
    std::vector<PropertyModel> toDownload;
    for (const PropertyModel &model : usable) {
        if (model.propertyId && deletedLocally.contains(*model.propertyId))
            continue;
        toDownload.push_back(model);
    }
    const std::vector<PropertyModel> withFiles = co_await downloadPropertyFiles(toDownload, alsoKept);
    // A restore holding the store's transaction open would refuse the copies, or take them back
    // with its Cancel: they wait until it has ended.
    QCoro::Task<> writable = core::HeldTransaction::writesAllowed(m_store.database());
    // From here to the purge there is no co_await, so the second reading of the queue below still
    // holds for each row the loop writes.
    co_await std::move(writable);

    // Work queued while the files came down keeps its rows too; nothing waits until the purge.
    const QSet<QString> pendingNow = pendingWorkIds();
    const QSet<QString> deletesNow = queuedWorkIds(m_store.queue().rows()).deleted;
    std::vector<PropertyModel> result;
    for (const PropertyModel &model : withFiles) {
        const QString id = model.propertyId.value_or(QString());
        // Handles ids that were queued during the downloads and had not won before. An existing
        // row is returned as it now stands, and a property with no row and a queued deletion is
        // left out. With neither, the backend's copy is written below.
        if (!winners.contains(id) && pendingNow.contains(id.toLower()) && !pending.contains(id.toLower())) {
            const auto rows = m_store.get<store::Property>(
                store::StoreQuery::where(QStringLiteral("propertyId"), id).limitedTo(1));
            if (!rows.empty()) {
                result.push_back(StorePropertyMapper::toModel(rows.front()));
                continue;
            }
            if (deletesNow.contains(id.toLower()))
                continue;
        }
        // A winner goes into the result without a write to the store. This also covers rows kept
        // for queued work, which need not be newer, although the breadcrumb says so.
        if (const auto found = winners.constFind(id); found != winners.constEnd()) {
            result.push_back(StorePropertyMapper::toModel(*found));
            core::CrashReporter::instance().addBreadcrumb(core::Breadcrumb {
                .message = QStringLiteral("🛡️ UI Protection: Returning local version of ")
                    + model.propertyName + QStringLiteral(" because it is newer than server."),
                .level = core::LogLevel::debug,
                .timestamp = m_clock.now(),
            });
            continue;
        }
        // The backend's copy, as the sync's integrity check must know it.
        m_store.upsertRemoteCopy(
            withBackendTime(PropertyModelMapper::toStoreModel(model, m_clock), model.updatedAt));
        result.push_back(model);
    }

    // Gets the full usable list, not the result, so properties that were skipped or replaced by
    // local rows above still count as present on the backend.
    co_await purgeDeletedProperties(dataOwner, usable);
    co_return result;
}

// Fetches the logs of all given properties in one request. Failures end here in the log, so the
// property refresh goes on without them.
QCoro::Task<> PropertyRepositoryImpl::refreshPropertyLogs(QStringList propertyIds, QSet<QString> pendingIds)
{
    std::exception_ptr failure;
    try {
        core::Logger::log(
            QStringLiteral("📥 Fetching Property Logs for %1 properties...").arg(propertyIds.size()));
        const core::OrderedJson rows = co_await m_remote->getPropertyLogRows(propertyIds);
        // Waits after the fetch, not before it: a held transaction could begin while the request
        // is running.
        QCoro::Task<> writable = core::HeldTransaction::writesAllowed(m_store.database());
        co_await std::move(writable);
        core::Logger::log(QStringLiteral("📥 Received %1 Property Logs from server").arg(rows.size()));
        for (const core::OrderedJson &row : rows) {
            // A log that cannot be parsed or stored is reported and skipped, and the rows after it
            // are still saved.
            try {
                const PropertyLogModel model = PropertyLogModel::fromJson(row);
                // A log with queued work keeps its local row.
                if (!model.id.isEmpty() && pendingIds.contains(model.id.toLower()))
                    continue;
                m_store.upsertRemoteCopy(
                    withBackendTime(PropertyLogModelMapper::toStoreModel(model, m_clock), model.updatedAt));
            } catch (const std::exception &error) {
                core::CrashReporter::instance().captureMessage(
                    QStringLiteral("⚠️ Failed to save Property Log: ") + QString::fromUtf8(error.what()),
                    core::LogLevel::warning);
            }
        }
        core::Logger::log(QStringLiteral("✅ Successfully synced %1 Property Logs").arg(rows.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        core::Logger::log(QStringLiteral("❌ Error fetching Property Logs: ") + core::errorText(failure)
                + QStringLiteral("\n"),
            core::LogLevel::error);
}

// Returns the same models in the same order, with each picture entry replaced by what
// downloadAndStorePropertyFile gives for it. The downloads run one after another.
QCoro::Task<std::vector<PropertyModel>> PropertyRepositoryImpl::downloadPropertyFiles(
    std::vector<PropertyModel> models, QHash<QString, QStringList> alsoKept)
{
    std::vector<PropertyModel> result;
    result.reserve(models.size());
    for (const PropertyModel &model : models) {
        // Without an id there is no folder to store in, so the model keeps its picture entries as
        // they came.
        if (!model.propertyId) {
            result.push_back(model);
            continue;
        }
        const QString id = *model.propertyId;
        QStringList pictures;
        for (const QString &entry : model.propertyPictureUrls.value_or(QStringList())) {
            const std::optional<QString> stored = co_await downloadAndStorePropertyFile(entry, id);
            if (stored)
                pictures.append(*stored);
        }
        // Runs once all pictures of the property are known. If the backend names f1 and a winning
        // local row f2, both stay, while f3 in the same folder is stale.
        cleanupStaleFiles(pictures + alsoKept.value(id), id);
        result.push_back(model.copyWith({.propertyPictureUrls = pictures}));
    }
    co_return result;
}

// Gives the local path on success. An entry that is not an http address comes back unchanged, and
// so does an address whose download failed.
QCoro::Task<std::optional<QString>> PropertyRepositoryImpl::downloadAndStorePropertyFile(
    std::optional<QString> entry, QString propertyId)
{
    if (!entry)
        co_return std::nullopt;
    if (!entry->startsWith(QStringLiteral("http")))
        co_return entry;
    std::exception_ptr failure;
    try {
        const QString folder = m_media.propertyFolder(propertyId);
        if (!QDir().mkpath(folder))
            throw PropertyError::plain(QStringLiteral("Could not create the folder ") + folder);
        const std::optional<StorageDownloadName> name
            = storageDownloadName(*entry, QStringLiteral("property-files"));
        if (!name)
            throw PropertyError::plain(QStringLiteral("The address names no plain file"));
        const QString path = QDir(folder).filePath(name->fileName);
        // Checked before the path is looked up or written, so a name taken from an address cannot
        // lead outside the media folders.
        if (!m_media.isInsideMediaFolders(path))
            throw PropertyError::plain(QStringLiteral("The file would lie outside the media folders"));
        // A file already there is reused by name alone and its content is not compared, so
        // repeated refreshes download just the names that are new.
        if (QFileInfo::exists(path))
            co_return path;
        core::Logger::log(
            QStringLiteral("⬇️ Downloading new image: ") + name->fileName, core::LogLevel::debug);
        const QByteArray bytes = co_await m_remote->downloadPropertyFile(name->objectPath);
        writeDownloadedFile(path, bytes);
        co_return path;
    } catch (...) {
        failure = std::current_exception();
    }
    core::Logger::log(QStringLiteral("❌ Failed to download property file from ") + *entry
            + QStringLiteral(": ") + core::errorText(failure),
        core::LogLevel::error);
    // Keeping the address means that a failed download loses no picture entry.
    co_return entry;
}

// Deletes what the kept paths do not name in the property's folder. An error here is just a
// warning, as leftover files must not fail the refresh.
void PropertyRepositoryImpl::cleanupStaleFiles(const QStringList &keptPaths, const QString &propertyId)
{
    try {
        deleteStaleFiles(m_media.propertyFolder(propertyId), keptPaths, [this](const QString &name) {
            core::CrashReporter::instance().addBreadcrumb(core::Breadcrumb {
                .message = QStringLiteral("🧹 Garbage Collected: Deleted stale file ") + name,
                .level = core::LogLevel::debug,
                .timestamp = m_clock.now(),
            });
        });
    } catch (...) {
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("⚠️ Cleanup warning: ") + core::errorText(std::current_exception()),
            core::LogLevel::warning);
    }
}

QCoro::Task<core::Result<void>> PropertyRepositoryImpl::clearPropertiesCache()
{
    return safeCall<void>([this] { return clearPropertiesCacheNow(); });
}

QCoro::Task<> PropertyRepositoryImpl::clearPropertiesCacheNow()
{
    // Takes the rows of every owner, without a filter, and removes them one at a time.
    for (const store::Property &row : m_store.get<store::Property>())
        removeLocalPropertyRow(row);
    core::Logger::log(QStringLiteral("Successfully cleared properties from local cache only"));
    // The co_return makes this function a coroutine; with no co_await in the body, it would
    // otherwise be a plain function that returns no task.
    co_return;
}

} // namespace properties
