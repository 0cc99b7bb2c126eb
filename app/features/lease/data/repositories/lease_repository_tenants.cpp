// Tenant writes of LeaseRepositoryImpl: create, update, remove and the reassignment of a property.

#include "features/lease/data/repositories/lease_repository_impl.h"

#include "core/crash_reporter.h"
#include "core/error_text.h"
#include "core/logger.h"
#include "core/service/image_compression_utility.h"
#include "features/lease/data/contract_media.h"
#include "features/lease/data/models/tenant_model_mapper.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

namespace lease {

namespace {

// Throws and never returns, so callers need no return after it. The message becomes a generic
// failure inside LeaseFailureError.
[[noreturn]] void refuseTenantWrite(const QString &message)
{
    throw LeaseFailureError(core::Failure::generic(message));
}

// Makes a missing and a blank value the same, so they compare equal: "  p1 " gives "p1", while "
// " and an absent value both give nullopt.
std::optional<QString> tenantIdTrimmed(const std::optional<QString> &value)
{
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value->trimmed();
}

bool isLocalTenantFile(const std::optional<QString> &path)
{
    // The prefix covers http and https values alike. The update uses this to keep remote values
    // off its list of old files to delete.
    return path && !path->isEmpty() && !path->startsWith(QStringLiteral("http"));
}

// Not a lambda awaited inside a coroutine: GCC 12 may destroy such a temporary twice.
QCoro::Task<core::Result<TenantModel>> tenantWriteRefused(core::Failure failure)
{
    // Gives a function that is not a coroutine itself, such as updateTenant, a task that carries a
    // ready failure.
    co_return core::fail(std::move(failure));
}

// These keys are passed on as the failure's message. Which one applies depends on whether a tenant
// is being put on the property or only taken off it.
const QString unlinkTenantKey = QStringLiteral("cannotUnlinkTenantActiveLease");
const QString changeTenantKey = QStringLiteral("cannotChangeTenantActiveLease");

} // namespace

QString LeaseRepositoryImpl::tenantFilesFolder(const QString &tenantId)
{
    // An empty result means the documents folder could not be found, and storeFile turns that into
    // an error. The path is only built here: nothing is created, and the id is appended unchecked,
    // so it has to be checked beforehand.
    const core::Result<QString> documents = store::StorePaths::documentsFolder();
    if (!documents)
        return {};
    return QDir(*documents)
        .filePath(store::StorePaths::folderName() + QStringLiteral("/Pictures/Tenant Files/") + tenantId);
}

// --- files ---

QCoro::Task<QString> LeaseRepositoryImpl::storeFile(QByteArray bytes, QString kind, QString tenantId)
{
    // Keeps the caught exception beyond the handler, so that the throw at the end can add its text
    // to one common message.
    std::exception_ptr failure;
    try {
        // The id names a folder: it must stay one segment below "Tenant Files".
        if (!ContractMedia::isSafeFolderName(tenantId))
            throw LeaseError::plain(QStringLiteral("the tenant id cannot name a folder"));
        const QString folder = tenantFilesFolder(tenantId);
        if (folder.isEmpty() || !QDir().mkpath(folder))
            throw LeaseError::plain(QStringLiteral("the folder cannot be created"));
        // The stamp goes into the file name, as in "picture_<stamp>.jpg" or "id_<stamp>.jpg", so
        // both kinds can share one tenant folder.
        const QString stamp = m_frame.fileStamp();
        const bool picture = kind == QStringLiteral("picture");
        const QString proposed = kind + QLatin1Char('_') + stamp + QStringLiteral(".jpg");
        // Pictures use the compression defaults for side length and size, while every other kind
        // is held to the limits for contract media.
        const core::PreparedMediaUpload prepared = co_await core::ImageCompressionUtility::prepareForUpload(bytes,
            proposed, picture ? core::ImageCompressionUtility::defaultMaxDimension : ContractMedia::maxSide,
            picture ? core::ImageCompressionUtility::defaultTargetSizeBytes : int(ContractMedia::targetBytes));
        // The name comes from the prepared upload rather than from the proposal, and fileName()
        // drops any directory part, so the file lands directly in the folder.
        const QString name = QFileInfo(prepared.fileName).fileName();
        const QString path = LeaseWriteFrame::writeMediaFile(folder, name, prepared.bytes);
        core::Logger::log(QStringLiteral("Stored tenant ") + kind + QStringLiteral(" as ") + name
                + QStringLiteral(" (") + core::ImageCompressionUtility::formatBytes(prepared.bytes.size())
                + QStringLiteral(")."),
            core::LogLevel::info);
        co_return path;
    } catch (...) {
        failure = std::current_exception();
    }
    // Every error from the block above ends here, including the two thrown for a bad id or folder,
    // so callers get a single wording that names the tenant.
    throw LeaseError::plain(QStringLiteral("Failed to store file locally for tenant ") + tenantId
        + QStringLiteral(": ") + core::errorText(failure));
}

// Stores both files or keeps neither. The map has "pictureUrl" or "idUrl" only for a file that was
// passed in, so callers must look a key up before using it.
QCoro::Task<std::map<QString, QString>> LeaseRepositoryImpl::storeTenantFilesLocally(
    std::optional<QByteArray> idFile, std::optional<QByteArray> pictureFile, QString tenantId)
{
    std::map<QString, QString> stored;
    std::exception_ptr failure;
    try {
        if (pictureFile) {
            const QString path = co_await storeFile(*pictureFile, QStringLiteral("picture"), tenantId);
            stored[QStringLiteral("pictureUrl")] = path;
        }
        if (idFile) {
            const QString path = co_await storeFile(*idFile, QStringLiteral("id"), tenantId);
            stored[QStringLiteral("idUrl")] = path;
        }
        co_return stored;
    } catch (...) {
        failure = std::current_exception();
    }
    // The map holds finished files only. If the picture was written and the id then fails, the
    // picture is deleted; if the picture itself fails, the list is empty.
    QStringList written;
    for (const auto &[key, path] : stored)
        written << path;
    LeaseWriteFrame::deleteLocalFiles(written);
    // Passes on the original exception, so the message built by storeFile reaches the caller
    // unchanged.
    std::rethrow_exception(failure);
}

// --- create ---

QCoro::Task<core::Result<TenantModel>> LeaseRepositoryImpl::createTenant(
    core::User creator, std::optional<QByteArray> idFile, std::optional<QByteArray> pictureFile, TenantModel tenant)
{
    // The arguments are captured by copy because this function returns the task without awaiting
    // it. References to its parameters would dangle once the coroutine resumed after a suspension.
    return LeaseWriteFrame::safeCall<TenantModel>([=, this]() -> QCoro::Task<TenantModel> {
        const std::shared_ptr<const core::User> user = m_session.user();
        if (!user)
            throw LeaseError::plain(QStringLiteral("User not authenticated."));
        // A landlord owns the workspace directly. For any other user the owner is the account in
        // createdBy, and a blank value stops the creation.
        const QString owner = isLandlord() ? user->userId : user->createdBy.value_or(QString());
        if (owner.trimmed().isEmpty())
            throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
        // A given id is kept, and only a missing or empty one is replaced by a new UUID without
        // braces.
        const QString tenantId = tenant.tenantId && !tenant.tenantId->isEmpty()
            ? *tenant.tenantId
            : QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A given id must not take over another workspace's tenant.
        for (const store::Tenant &row :
            m_store.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), tenantId))) {
            // A row of the same owner passes, so creating with a known id goes on to the upsert.
            // The check comes before any file is written, so a refusal leaves nothing on disk.
            if (row.userId != owner)
                refuseTenantWrite(QStringLiteral("Tenant is not in the active workspace."));
        }
        // The signed-in user comes first, then the creator argument, then the workspace owner, so
        // createdBy is not left empty.
        QString createdBy = user->userId;
        if (createdBy.isEmpty())
            createdBy = creator.userId.isEmpty() ? owner : creator.userId;

        TenantModel model = tenant;
        model.tenantId = tenantId;
        model.userId = owner;
        model.updatedAt = m_clock.now();
        model.createdBy = createdBy;
        // Files are written before the row, so the stored row does not name a file that failed to
        // be written. An error here leaves the store untouched.
        const std::map<QString, QString> files
            = co_await storeTenantFilesLocally(idFile, pictureFile, tenantId);
        QStringList written;
        // Without a new picture, the value that came with the tenant stays in the model. The id
        // file below works the same way.
        if (const auto picture = files.find(QStringLiteral("pictureUrl")); picture != files.end()) {
            model.tenantPictureUrl = picture->second;
            written << picture->second;
        }
        if (const auto id = files.find(QStringLiteral("idUrl")); id != files.end()) {
            model.tenantIdUrl = id->second;
            written << id->second;
        }
        try {
            m_store.upsert(TenantModelMapper::toStoreModel(model, m_clock));
        } catch (...) {
            // No row names the new files after a failed upsert, so they are removed before the
            // error goes on.
            LeaseWriteFrame::deleteLocalFiles(written);
            throw;
        }
        co_return model;
    });
}

// --- assignment rules shared by update and reassignment ---

void LeaseRepositoryImpl::checkTenantAssignment(const QString &owner, const QString &propertyId,
    const std::optional<QString> &newTenantId, const std::optional<QString> &oldTenantId)
{
    // With a new tenant the refusal speaks of a change; without one it is an unlink. Both lease
    // checks below use the same key.
    const QString key = newTenantId ? changeTenantKey : unlinkTenantKey;
    assertLeaseAssignmentAvailable(owner, propertyId, newTenantId, key);
    if (oldTenantId && isTenantAssignedLocally(*oldTenantId, owner))
        refuseTenantWrite(key);
    // Only the incoming and the outgoing tenant may already sit on the property. If t1 is on p1,
    // assigning t2 passes when t1 is given as the old tenant and is refused when no old tenant is
    // given.
    for (const store::Tenant &row :
        m_store.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("userId"), owner)
                                       .andEquals(QStringLiteral("propertyId"), propertyId))) {
        if (row.tenantId != newTenantId && row.tenantId != oldTenantId)
            refuseTenantWrite(QStringLiteral("This property already has an assigned tenant."));
    }
}

// --- update ---

QCoro::Task<core::Result<TenantModel>> LeaseRepositoryImpl::updateTenant(Tenant tenant,
    std::optional<QByteArray> idFile, std::optional<QByteArray> pictureFile, bool removeId,
    bool removePicture)
{
    // updateTenantNow dereferences the id without a check of its own, so a missing one has to be
    // stopped here.
    if (!tenant.tenantId || tenant.tenantId->isEmpty())
        return tenantWriteRefused(core::Failure::generic(QStringLiteral("Tenant ID is required for updating.")));
    return LeaseWriteFrame::safeCall<TenantModel>(
        [=, this]() -> QCoro::Task<TenantModel> {
            // The task is handed on without co_await. updateTenantNow takes its parameters by
            // value, so its coroutine holds its own copies.
            return updateTenantNow(tenant, idFile, pictureFile, removeId, removePicture);
        },
        QStringLiteral("Failed to update tenant"));
}

// Runs all checks first, then writes the new files, then the row, and deletes the replaced files
// last. Until the upsert succeeds, the stored row and its old files stay as they were.
QCoro::Task<TenantModel> LeaseRepositoryImpl::updateTenantNow(Tenant tenant, std::optional<QByteArray> idFile,
    std::optional<QByteArray> pictureFile, bool removeId, bool removePicture)
{
    // Taken before the first suspension, so the later requireScope calls can tell whether the
    // session changed while this coroutine was waiting.
    const QString signature = m_session.scopeSignature();
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    // The query asks for id and owner together, so a tenant of another workspace is refused just
    // like an unknown one.
    const std::vector<store::Tenant> rows
        = m_store.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), *tenant.tenantId)
                                         .andEquals(QStringLiteral("userId"), owner));
    if (rows.empty())
        refuseTenantWrite(QStringLiteral("Tenant is not in the active workspace."));
    const TenantModel stored = StoreTenantMapper::toModel(rows.front());
    const std::optional<QString> newProperty = tenantIdTrimmed(tenant.propertyId);
    // A move needs access to both ends: the property the tenant is on now and the one it goes to.
    if (stored.propertyId)
        co_await requirePropertyAccess(owner, *stored.propertyId);
    if (newProperty && newProperty != stored.propertyId)
        co_await requirePropertyAccess(owner, *newProperty);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    // A changed assignment obeys the same occupancy rules as a reassignment.
    if (newProperty != tenantIdTrimmed(stored.propertyId)) {
        if (newProperty) {
            // A tenant moving from p1 to p2 must first be free on p1. checkTenantAssignment below
            // looks at the target property and is given no old tenant, so it would not test this.
            if (stored.propertyId && isTenantAssignedLocally(*tenant.tenantId, owner))
                refuseTenantWrite(changeTenantKey);
            // No old tenant is named because nobody is being released from the target. Another
            // tenant already on it therefore causes a refusal.
            checkTenantAssignment(owner, *newProperty, tenant.tenantId, std::nullopt);
        } else if (stored.propertyId) {
            // The tenant itself is the one leaving, so its own row on the property does not count
            // as a conflict.
            checkTenantAssignment(owner, *stored.propertyId, std::nullopt, tenant.tenantId);
        }
    }

    // Collected from the stored row, not from the caller's tenant, whose values may differ.
    // Deletion waits until the new row is saved.
    QStringList stale;
    if ((removePicture || pictureFile) && isLocalTenantFile(stored.tenantPictureUrl))
        stale << *stored.tenantPictureUrl;
    if ((removeId || idFile) && isLocalTenantFile(stored.tenantIdUrl))
        stale << *stored.tenantIdUrl;
    const std::map<QString, QString> files
        = co_await storeTenantFilesLocally(idFile, pictureFile, *tenant.tenantId);
    // Writing files can suspend as well, so the scope is checked once more before the store is
    // changed.
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());

    TenantModel model;
    // Copies only the Tenant part. Fields that TenantModel adds keep their defaults unless they
    // are set below.
    static_cast<Tenant &>(model) = tenant;
    // The workspace and the creator stay the stored tenant's.
    model.userId = stored.userId;
    model.createdBy = stored.createdBy;
    QStringList written;
    const auto picture = files.find(QStringLiteral("pictureUrl"));
    const auto id = files.find(QStringLiteral("idUrl"));
    // A remove flag wins over a new file, and a new file wins over the stored value. Whatever
    // picture value the caller's tenant carries is overwritten in every case.
    if (removePicture)
        model.tenantPictureUrl.reset();
    else if (picture != files.end())
        model.tenantPictureUrl = picture->second;
    else
        model.tenantPictureUrl = stored.tenantPictureUrl;
    // Same precedence as for the picture.
    if (removeId)
        model.tenantIdUrl.reset();
    else if (id != files.end())
        model.tenantIdUrl = id->second;
    else
        model.tenantIdUrl = stored.tenantIdUrl;
    for (const auto &[key, path] : files)
        written << path;
    model.updatedAt = m_clock.now();
    try {
        m_store.upsert(TenantModelMapper::toStoreModel(model, m_clock));
    } catch (...) {
        // The stored row still names the old files, so only the new ones are removed.
        LeaseWriteFrame::deleteLocalFiles(written);
        throw;
    }
    // This call catches its own errors, so a failed refresh does not turn a saved update into a
    // failure.
    co_await refreshCatalogueRowsForTenant(model);
    // Safe only after the upsert: deleting earlier would leave the row pointing at missing files
    // if the save failed.
    LeaseWriteFrame::deleteLocalFiles(stale);
    core::Logger::log(QStringLiteral("Tenant ") + *tenant.tenantId
            + QStringLiteral(" updated locally and queued for sync."),
        core::LogLevel::info);
    co_return model;
}

// Collects the tenant's properties and refreshes their read rows. It runs after the tenant is
// saved, so errors are reported and not thrown.
QCoro::Task<> LeaseRepositoryImpl::refreshCatalogueRowsForTenant(TenantModel tenant)
{
    // Declared outside the try block so that the handler can name the tenant in its report.
    const QString tenantId = tenant.tenantId.value_or(QString()).trimmed();
    try {
        QString owner = tenant.userId.value_or(QString()).trimmed();
        // A model without an owner falls back to the workspace of the current session. If that is
        // blank too, there is nothing to look up.
        if (owner.isEmpty())
            owner = m_session.workspaceOwnerId().value_or(QString()).trimmed();
        if (owner.isEmpty() || tenantId.isEmpty())
            co_return;
        QStringList propertyIds;
        if (const std::optional<QString> property = tenantIdTrimmed(tenant.propertyId))
            propertyIds << *property;
        // A tenant may have contracts on properties other than its assigned one. Assigned to p1
        // with contracts on p1 and p2, the list becomes p1, p2 without a repeat.
        for (const store::Contract &contract :
            m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("userId"), owner)
                                             .andEquals(QStringLiteral("tenantId"), tenantId))) {
            const std::optional<QString> property = tenantIdTrimmed(contract.propertyId);
            if (property && !propertyIds.contains(*property))
                propertyIds << *property;
        }
        if (propertyIds.isEmpty())
            co_return;
        co_await m_readSide.refreshPropertyRowsNow(owner, propertyIds);
        core::Logger::log(QStringLiteral("Refreshed catalogue projection for tenant %1 on %2 property row(s).")
                        .arg(tenantId)
                        .arg(propertyIds.size()),
            core::LogLevel::debug);
    } catch (...) {
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("Unable to refresh catalogue projection for tenant ") + tenantId
                + QStringLiteral(": ") + core::errorText(std::current_exception()) + QStringLiteral("\n"),
            core::LogLevel::warning);
    }
}

// --- remove ---

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::removeTenant(QString tenantId)
{
    return LeaseWriteFrame::safeCall<void>(
        [=, this]() -> QCoro::Task<> { return removeTenantNow(tenantId); });
}

QCoro::Task<> LeaseRepositoryImpl::removeTenantNow(QString tenantId)
{
    const std::vector<store::Tenant> rows
        = m_store.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), tenantId));
    // An unknown id counts as success, so removing the same tenant twice does not fail.
    if (rows.empty())
        co_return;
    const store::Tenant tenant = rows.front();
    const QString signature = m_session.scopeSignature();
    const std::optional<QString> owner = m_session.workspaceOwnerId();
    // The lookup above used the id alone, so ownership has to be checked here before anything is
    // deleted.
    if (!owner || tenant.userId != owner)
        refuseTenantWrite(QStringLiteral("Tenant is not in the active workspace."));
    // This query does not filter by owner either; the deletion loop compares the owner of each
    // contract.
    const std::vector<store::Contract> contracts
        = m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("tenantId"), tenantId));

    if (!isLandlord()) {
        QStringList linked;
        if (tenant.propertyId)
            linked << *tenant.propertyId;
        for (const store::Contract &contract : contracts) {
            if (contract.propertyId && !linked.contains(*contract.propertyId))
                linked << *contract.propertyId;
        }
        // For a user who is not the landlord, access follows from the linked properties. With none
        // linked there is nothing to grant it, so the removal is refused.
        if (linked.isEmpty())
            refuseTenantWrite(QStringLiteral("Tenant access is unavailable."));
        const QString userId = m_session.user()->userId;
        for (const QString &propertyId : linked) {
            // Every linked property must be open to this user for editing. The loop finishes
            // before the first deletion, so one refusal leaves all leases in place.
            const std::optional<properties::PropertyModel> property
                = co_await m_readSide.getPropertyForEdit(false, *owner, propertyId, userId);
            if (!property)
                refuseTenantWrite(QStringLiteral("Access to a linked property is unavailable."));
        }
    }

    for (const store::Contract &contract : contracts) {
        if (!contract.contractId)
            continue;
        // Checked on each turn because the awaited deleteLease may let the session change between
        // two contracts.
        if (m_session.scopeSignature() != signature || contract.userId != owner)
            refuseTenantWrite(QStringLiteral("Tenant scope changed. Deletion stopped."));
        const core::Result<void> deleted = co_await deleteLease(*contract.contractId);
        // deleteLease reports failure as a result, so it is turned into an exception here. That
        // ends the removal with the tenant row still stored.
        if (!deleted)
            throw LeaseFailureError(deleted.error());
    }
    // Covers a session change during the last deletion, which the check inside the loop can no
    // longer see.
    if (m_session.scopeSignature() != signature)
        refuseTenantWrite(QStringLiteral("Account changed. Deletion stopped."));
    // The row goes before its files: if the removal throws, the tenant still has its picture and
    // id file.
    m_store.remove(tenant);
    QStringList files;
    if (tenant.tenantPictureUrl)
        files << *tenant.tenantPictureUrl;
    if (tenant.tenantIdUrl)
        files << *tenant.tenantIdUrl;
    LeaseWriteFrame::deleteLocalFiles(files);
}

// --- reassignment ---

QCoro::Task<core::Result<std::optional<TenantModel>>> LeaseRepositoryImpl::reassignTenantPropertyId(
    std::optional<QString> newTenantId, std::optional<QString> oldTenantId, QString propertyId)
{
    using Reassigned = std::optional<TenantModel>;
    return LeaseWriteFrame::safeCall<Reassigned>(
        [=, this]() -> QCoro::Task<Reassigned> {
            // The reads, checks and writes of reassignNow all run within a single runSerialized
            // call, not in separate ones.
            return m_frame.runSerialized<Reassigned>([=, this]() -> QCoro::Task<Reassigned> {
                return reassignNow(newTenantId, oldTenantId, propertyId);
            });
        },
        QStringLiteral("Failed to reassign tenant"));
}

// Only a new id assigns, only an old id releases, and both together replace one tenant with the
// other. The result is the assigned tenant, or nullopt after a pure release.
QCoro::Task<std::optional<TenantModel>> LeaseRepositoryImpl::reassignNow(
    std::optional<QString> newTenantId, std::optional<QString> oldTenantId, QString propertyId)
{
    const QString signature = m_session.scopeSignature();
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    const std::optional<QString> newId = tenantIdTrimmed(newTenantId);
    const std::optional<QString> oldId = tenantIdTrimmed(oldTenantId);
    // Ends in a refusal when no row matches, so front() is reached only with a row present.
    const auto readTenant = [&](const QString &id) {
        const std::vector<store::Tenant> rows
            = m_store.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), id)
                                             .andEquals(QStringLiteral("userId"), owner));
        if (rows.empty())
            refuseTenantWrite(QStringLiteral("The selected tenant is no longer available."));
        return rows.front();
    };
    std::optional<store::Tenant> newTenant;
    std::optional<store::Tenant> oldTenant;
    if (newId)
        newTenant = readTenant(*newId);
    if (oldId)
        oldTenant = readTenant(*oldId);
    if (!newTenant && !oldTenant)
        refuseTenantWrite(QStringLiteral("Select a tenant to assign or unassign."));
    // The caller's picture of the assignment must still hold. If it names t1 as leaving p1 but the
    // row says p2 or no property, nothing is written.
    if (oldTenant && oldTenant->propertyId != propertyId)
        refuseTenantWrite(QStringLiteral("The previous tenant assignment has changed."));
    // A tenant that is free or already on this property passes, so repeating an assignment is
    // allowed.
    if (newTenant && newTenant->propertyId && !newTenant->propertyId->isEmpty()
        && *newTenant->propertyId != propertyId)
        refuseTenantWrite(QStringLiteral("The selected tenant is already assigned to another property."));
    // Uses the trimmed ids, where blank has become nullopt, because they are compared directly
    // with the ids in the rows.
    checkTenantAssignment(owner, propertyId, newId, oldId);
    // A team member changes assignments only on granted properties.
    co_await requirePropertyAccess(owner, propertyId);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());

    // One time for both rows, so the release and the assignment carry the same updatedAt.
    const core::DateTime now = m_clock.now();
    std::optional<TenantModel> assigned;
    writeAtOnce([&] {
        // If old and new are the same tenant, the release is skipped and only the assignment is
        // written.
        if (oldTenant && oldId != newId) {
            store::Tenant released = *oldTenant;
            released.propertyId.reset();
            released.updatedAt = now;
            m_store.upsert(released);
        }
        if (newTenant) {
            store::Tenant moved = *newTenant;
            moved.propertyId = propertyId;
            moved.updatedAt = now;
            // Built from the row that upsert returns, not from the local copy. Without a new
            // tenant, assigned stays empty.
            assigned = StoreTenantMapper::toModel(m_store.upsert(moved));
        }
    });
    // No contract was changed here, so only the property is named for the refresh. It runs after
    // the writes so that it can pick up the new assignment.
    const QStringList noContracts;
    const QStringList propertyIds {propertyId};
    co_await m_frame.refreshLeaseReadRows(noContracts, owner, propertyIds);
    co_return assigned;
}

} // namespace lease
