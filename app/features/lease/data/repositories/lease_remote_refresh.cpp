// The refresh of the local lease tables from the backend. It writes and deletes local rows only,
// and never a row that queued work names: a local change that has not been synced stays as it is.

#include "core/crash_reporter.h"
#include "core/error_text.h"
#include "core/held_transaction.h"
#include "core/logger.h"
#include "core/statement.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/models/tenant_model_mapper.h"
#include "features/lease/data/repositories/lease_errors.h"
#include "features/lease/data/repositories/lease_reads.h"
#include "features/properties/data/repositories/queued_work_ids.h"
#include "features/properties/data/repositories/refreshed_row.h"
#include "features/properties/data/repositories/storage_download_names.h"
#include "features/properties/data/repositories/workspace_access.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/tenant.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lease {

namespace {

const QString contractFilesFolder = QStringLiteral("Contract Files");
const QString tenantFilesFolder = QStringLiteral("Tenant Files");

// The pending ids are searched in lower case, so an id written AB12 is looked up as ab12. An
// absent id is never pending.
bool leaseRefreshPending(const QSet<QString> &pending, const std::optional<QString> &id)
{
    return id && pending.contains(id->toLower());
}

template<class Row>
QSet<QString> leaseLocalIds(const std::vector<Row> &rows, std::optional<QString> Row::*key)
{
    QSet<QString> ids;
    for (const Row &row : rows) {
        if ((row.*key))
            ids.insert(*(row.*key));
    }
    return ids;
}

bool isLocalLeaseFile(const std::optional<QString> &reference)
{
    return reference && !reference->isEmpty() && !reference->startsWith(QStringLiteral("http"));
}

// Table and column names cannot be bound as parameters, so they are put into the text, and
// keyColumn must be one of the fixed names the callers pass. The id and the owner are bound. The
// owner condition leaves a row with the same id under another owner alone.
template<class Row>
void deleteLocalLeaseRow(
    store::VadarRepository &store, const QString &keyColumn, const QString &id, const QString &ownerId)
{
    core::Statement remove
        = store.database().prepare(QStringLiteral("DELETE FROM \"%1\" WHERE \"%2\" = ? AND user_id = ?")
                                       .arg(store::localAdapterFor<Row>().localTableName(), keyColumn));
    remove.bindAll(id, ownerId);
    remove.exec();
}

// Drops the items whose local row (or its absence) queued work keeps: see QueuedWorkIds::keepsLocal.
template<class Row, class Item, class IdOf>
void dropRowsKeptLocally(store::VadarRepository &store, const store::StoreQuery &ownerRows,
    std::optional<QString> Row::*rowKey, std::vector<Item> &items, IdOf idOf,
    const properties::QueuedWorkIds &queued)
{
    // The local ids are read anew on each call, because whether the row exists is part of the
    // question: a queued edit has a row to keep, a queued deletion has its absence to keep. An
    // item without an id stays in the list.
    const QSet<QString> local = leaseLocalIds(store.get<Row>(ownerRows), rowKey);
    std::erase_if(items, [&](const Item &item) {
        const std::optional<QString> id = idOf(item);
        return id && queued.keepsLocal(*id, local.contains(*id));
    });
}

// Every local row of the owner in the table whose id queued work does not name.
template<class Row>
void deleteUnqueuedLeaseRows(store::VadarRepository &store, std::optional<QString> Row::*key,
    const QString &keyColumn, const QString &ownerId, const QSet<QString> &pending)
{
    for (const Row &row : store.get<Row>(store::StoreQuery::where(QStringLiteral("userId"), ownerId))) {
        if ((row.*key) && !leaseRefreshPending(pending, row.*key))
            deleteLocalLeaseRow<Row>(store, keyColumn, *(row.*key), ownerId);
    }
}

} // namespace

QSet<QString> LeaseReads::getPendingOperationIds()
{
    return queuedWork().named;
}

properties::QueuedWorkIds LeaseReads::queuedWork()
{
    try {
        // The queue is read at each call and not remembered, since work can be queued while the
        // refresh waits for the backend or for files.
        return properties::queuedWorkIds(m_store.queue().rows());
    } catch (const std::exception &error) {
        // Without the queue nothing can be told apart, so the caller keeps every row.
        core::Logger::log(
            QStringLiteral("⚠️ Error getting pending operation IDs: ") + QString::fromUtf8(error.what()),
            core::LogLevel::warning);
        throw;
    }
}

// Fetches first and writes late: it reads the backend's rows, cuts them down to what a team member
// may see, notes the ids, drops rows that queued work protects, downloads files, writes the rest
// in one transaction, purges what the backend lacks and builds the answer from the local tables.
// ownerId is taken by value because it is needed after the suspensions. A failed fetch leaves the
// local rows untouched.
QCoro::Task<std::vector<LeaseReads::LeaseRecordModel>> LeaseReads::fetchAndRefreshLeases(QString ownerId)
{
    core::Logger::log(QStringLiteral("🔄 Starting robust fetch with cascade detection..."));
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        throw LeaseError::plain(QStringLiteral("User not authenticated."));
    if (!m_remote)
        throw LeaseError::state(QStringLiteral("No backend is configured for the lease refresh."));

    LeaseLedgerData remote = co_await m_remote->getLedgerData(ownerId);
    // A restore holding the store's transaction open would refuse the writes below, or take them
    // back with its Cancel: they wait until it has ended.
    QCoro::Task<> writable = core::HeldTransaction::writesAllowed(m_store.database());
    co_await std::move(writable);

    if (!isLandlord()) {
        const QSet<QString> accessible
            = properties::resolveAccessiblePropertyIds(m_store, ownerId, user->userId);
        // Without an accessible property the fetched rows are discarded and the local copies
        // purged, except those that queued work names.
        if (accessible.isEmpty()) {
            purgeAllLeaseDataForTeam(ownerId);
            co_return std::vector<LeaseRecordModel> {};
        }
        // The backend's rows are cut along contract, agreement and payment, and tenants are kept
        // through a contract alone. If P2 is not accessible, its contract C2 goes, then the
        // agreement of C2, then that agreement's payments. The order matters because each set of
        // ids is taken from the list just filtered.
        std::erase_if(remote.contracts, [&](const ContractModel &row) {
            return !row.propertyId || !accessible.contains(*row.propertyId);
        });
        QSet<QString> contractIds;
        QSet<QString> tenantIds;
        for (const ContractModel &row : remote.contracts) {
            if (row.contractId)
                contractIds.insert(*row.contractId);
            if (row.tenantId)
                tenantIds.insert(*row.tenantId);
        }
        std::erase_if(remote.agreements, [&](const AgreementModel &row) {
            return !row.contractId || !contractIds.contains(*row.contractId);
        });
        QSet<QString> agreementIds;
        for (const AgreementModel &row : remote.agreements) {
            if (row.agreementId)
                agreementIds.insert(*row.agreementId);
        }
        std::erase_if(remote.payments, [&](const PaymentModel &row) {
            return !row.agreementId || !agreementIds.contains(*row.agreementId);
        });
        std::erase_if(remote.tenants,
            [&](const TenantModel &row) { return !row.tenantId || !tenantIds.contains(*row.tenantId); });
    }

    // A row without an id is neither written nor counted; one whose id cannot name a folder is
    // left out too, since its files could not be stored safely.
    auto usableId = [](const std::optional<QString> &id) {
        // isQuarantineUserId serves here as the test whether an id can be a folder name. Contracts
        // and tenants need it because their files lie in a folder named after the id; agreements
        // and payments have no files here and need just an id.
        return id && store::VadarRepository::isQuarantineUserId(*id);
    };
    std::erase_if(remote.contracts, [&](const ContractModel &row) { return !usableId(row.contractId); });
    std::erase_if(remote.agreements, [&](const AgreementModel &row) { return !row.agreementId; });
    std::erase_if(remote.payments, [&](const PaymentModel &row) { return !row.paymentId; });
    std::erase_if(remote.tenants, [&](const TenantModel &row) { return !usableId(row.tenantId); });

    // Taken before the lists are shortened for queued work, because the purge must know what the
    // backend has, not what is about to be written. If it sends C1 and C2 and C2 has a queued
    // edit, contractIds still holds both, so C2 does not look deleted. For a team member the sets
    // cover accessible properties, so local rows of other properties are purged unless queued work
    // names them.
    QSet<QString> contractIds, agreementIds, paymentIds, tenantIds;
    for (const ContractModel &row : remote.contracts)
        contractIds.insert(*row.contractId);
    for (const AgreementModel &row : remote.agreements)
        agreementIds.insert(*row.agreementId);
    for (const PaymentModel &row : remote.payments)
        paymentIds.insert(*row.paymentId);
    for (const TenantModel &row : remote.tenants)
        tenantIds.insert(*row.tenantId);

    // Queued work keeps its rows: a queued deletion stays queued and its row stays deleted, a
    // queued edit keeps the local row. So nothing is cancelled here and such rows are not written.
    const auto ownerRows = store::StoreQuery::where(QStringLiteral("userId"), ownerId);
    const properties::QueuedWorkIds queued = queuedWork();
    dropRowsKeptLocally(
        m_store, ownerRows, &store::Contract::contractId, remote.contracts,
        [](const ContractModel &row) { return row.contractId; }, queued);
    dropRowsKeptLocally(
        m_store, ownerRows, &store::Agreement::agreementId, remote.agreements,
        [](const AgreementModel &row) { return row.agreementId; }, queued);
    dropRowsKeptLocally(
        m_store, ownerRows, &store::Payment::paymentId, remote.payments,
        [](const PaymentModel &row) { return row.paymentId; }, queued);
    dropRowsKeptLocally(
        m_store, ownerRows, &store::Tenant::tenantId, remote.tenants,
        [](const TenantModel &row) { return row.tenantId; }, queued);

    // Files come down before the transaction opens, because the function run inside it is not a
    // coroutine and cannot wait. Each call gets its own copy of the list and returns rows ready
    // for the store, with local paths where a file was stored.
    std::vector<store::Tenant> tenants = co_await downloadTenantFiles(remote.tenants);
    std::vector<store::Contract> contracts = co_await downloadContractFiles(remote.contracts);

    // Waited for a second time, as a restore may have begun during the downloads.
    QCoro::Task<> writableNow = core::HeldTransaction::writesAllowed(m_store.database());
    co_await std::move(writableNow);
    m_store.inOneTransaction([&] {
        // Work queued while the files came down keeps its rows too; nothing waits from here on.
        const properties::QueuedWorkIds queuedNow = queuedWork();
        dropRowsKeptLocally(
            m_store, ownerRows, &store::Contract::contractId, contracts,
            [](const store::Contract &row) { return row.contractId; }, queuedNow);
        dropRowsKeptLocally(
            m_store, ownerRows, &store::Agreement::agreementId, remote.agreements,
            [](const AgreementModel &row) { return row.agreementId; }, queuedNow);
        dropRowsKeptLocally(
            m_store, ownerRows, &store::Payment::paymentId, remote.payments,
            [](const PaymentModel &row) { return row.paymentId; }, queuedNow);
        dropRowsKeptLocally(
            m_store, ownerRows, &store::Tenant::tenantId, tenants,
            [](const store::Tenant &row) { return row.tenantId; }, queuedNow);
        // Recorded as the backend's copies, so that the sync's integrity check tells a row deleted
        // elsewhere from one whose upload was lost.
        m_store.upsertRemoteCopies(contracts);
        std::vector<store::Agreement> agreements;
        for (const AgreementModel &model : remote.agreements)
            agreements.push_back(properties::withBackendTime(
                AgreementModelMapper::toStoreModel(model, true, m_clock), model.updatedAt));
        m_store.upsertRemoteCopies(agreements);
        std::vector<store::Payment> payments;
        for (const PaymentModel &model : remote.payments)
            payments.push_back(properties::withBackendTime(
                PaymentModelMapper::toStoreModel(model, m_clock), model.updatedAt));
        m_store.upsertRemoteCopies(payments);
        m_store.upsertRemoteCopies(tenants);
    });

    // Runs after the write, in a transaction of its own, so a failure here does not take back the
    // rows just written. It gets the ids noted before queued work shortened the lists.
    cascadingPurgeDeletedEntities(agreementIds, contractIds, paymentIds, tenantIds, ownerId);
    core::Logger::log(QStringLiteral("✅ Robust fetch complete. Contracts: %1").arg(contractIds.size()));
    // Read back from the store and not made from the backend's rows, so the answer can also hold
    // leases whose local version queued work has kept.
    co_return fetchAndAssembleLeasesFromLocal();
}

// The pending ids are read before the transaction opens, and an unreadable queue raises there, so
// nothing is deleted in that case. Payments go first, then agreements, then contracts, each child
// before the row it refers to, and one transaction covers all four tables.
void LeaseReads::purgeAllLeaseDataForTeam(const QString &ownerId)
{
    const QSet<QString> pending = getPendingOperationIds();
    m_store.inOneTransaction([&] {
        deleteUnqueuedLeaseRows(
            m_store, &store::Payment::paymentId, QStringLiteral("payment_id"), ownerId, pending);
        deleteUnqueuedLeaseRows(
            m_store, &store::Agreement::agreementId, QStringLiteral("agreement_id"), ownerId, pending);
        deleteUnqueuedLeaseRows(
            m_store, &store::Contract::contractId, QStringLiteral("contract_id"), ownerId, pending);
        deleteUnqueuedLeaseRows(
            m_store, &store::Tenant::tenantId, QStringLiteral("tenant_id"), ownerId, pending);
    });
    core::Logger::log(QStringLiteral("Purged all local lease data for team of ") + ownerId
        + QStringLiteral(" as user has no remote access."));
}

// Takes the tenants one after another and works on a copy of each, in which an address is replaced
// by the local path once its file is stored. A failed download leaves the address in the row and
// does not stop the others.
QCoro::Task<std::vector<store::Tenant>> LeaseReads::downloadTenantFiles(std::vector<TenantModel> tenants)
{
    std::vector<store::Tenant> rows;
    for (TenantModel tenant : tenants) {
        if (!tenant.tenantId)
            continue;
        const QString id = *tenant.tenantId;
        const std::optional<QString> picture = co_await downloadAndStoreLeaseFile(
            tenant.tenantPictureUrl, id, tenantFilesFolder, QStringLiteral("tenant-files"));
        const std::optional<QString> idImage = co_await downloadAndStoreLeaseFile(
            tenant.tenantIdUrl, id, tenantFilesFolder, QStringLiteral("tenant-files"));
        QStringList kept;
        for (const std::optional<QString> &path : {picture, idImage}) {
            if (isLocalLeaseFile(path))
                kept.append(*path);
        }
        cleanupStaleFiles(kept, id, tenantFilesFolder);
        if (picture)
            tenant.tenantPictureUrl = picture;
        if (idImage)
            tenant.tenantIdUrl = idImage;
        rows.push_back(
            properties::withBackendTime(TenantModelMapper::toStoreModel(tenant, m_clock), tenant.updatedAt));
    }
    co_return rows;
}

// Does for contracts what downloadTenantFiles does for tenants, with a single document per
// contract.
QCoro::Task<std::vector<store::Contract>> LeaseReads::downloadContractFiles(
    std::vector<ContractModel> contracts)
{
    std::vector<store::Contract> rows;
    for (ContractModel contract : contracts) {
        if (!contract.contractId)
            continue;
        const QString id = *contract.contractId;
        const std::optional<QString> document = co_await downloadAndStoreLeaseFile(
            contract.governmentContractUrl, id, contractFilesFolder, QStringLiteral("contract-files"));
        cleanupStaleFiles(
            isLocalLeaseFile(document) ? QStringList {*document} : QStringList {}, id, contractFilesFolder);
        if (document)
            contract.governmentContractUrl = document;
        rows.push_back(properties::withBackendTime(
            ContractModelMapper::toStoreModel(contract, m_clock), contract.updatedAt));
    }
    co_return rows;
}

// Returns the reference to store: the local path when the file is there, otherwise the reference
// it was given. Failures are caught and logged instead of thrown, so one bad file cannot end the
// refresh. m_remote is used without a test because fetchAndRefreshLeases has already refused a
// null one.
QCoro::Task<std::optional<QString>> LeaseReads::downloadAndStoreLeaseFile(
    std::optional<QString> reference, QString entityId, QString kindFolder, QString bucket)
{
    if (!reference || !reference->startsWith(QStringLiteral("http")))
        co_return reference;
    const bool contract = kindFolder == contractFilesFolder;
    std::exception_ptr failure;
    try {
        // Tested before a path is built from the id, because downloadFolder does not test it. The
        // exception goes to the handler below.
        if (!store::VadarRepository::isQuarantineUserId(entityId))
            throw LeaseError::plain(QStringLiteral("The id cannot name a local folder"));
        const QString folder = downloadFolder(kindFolder, entityId);
        if (!QDir().mkpath(folder))
            throw LeaseError::plain(QStringLiteral("Could not create the folder ") + folder);
        const std::optional<properties::StorageDownloadName> name
            = properties::storageDownloadName(*reference, bucket, true);
        if (!name)
            throw LeaseError::plain(QStringLiteral("The address names no plain file"));
        const QString path = QDir(folder).filePath(name->fileName);
        // A file of this name is not fetched again. After one refresh has stored it, the next
        // returns the path without asking the backend.
        if (QFileInfo::exists(path))
            co_return path;
        core::Logger::log((contract ? QStringLiteral("⬇️ Downloading contract file: ")
                                    : QStringLiteral("⬇️ Downloading tenant file: "))
                + name->fileName,
            core::LogLevel::debug);
        const QByteArray bytes = co_await m_remote->downloadLeaseFile(bucket, name->objectPath);
        properties::writeDownloadedFile(path, bytes);
        co_return path;
    } catch (...) {
        failure = std::current_exception();
    }
    if (contract)
        core::Logger::log(QStringLiteral("❌ Failed to download contract file for ") + entityId
                + QStringLiteral(" from ") + *reference + QStringLiteral(". Error: ")
                + core::errorText(failure),
            core::LogLevel::error);
    else
        core::Logger::log(QStringLiteral("❌ Failed to download file for tenant ") + entityId
                + QStringLiteral(" from ") + *reference + QStringLiteral(". Error: ")
                + core::errorText(failure),
            core::LogLevel::error);
    // With the address still in the row, a later refresh that receives it again can repeat the
    // download.
    co_return reference;
}

void LeaseReads::cleanupStaleFiles(
    const QStringList &keptPaths, const QString &entityId, const QString &folderName)
{
    // Housekeeping must not fail the refresh: whatever goes wrong in this block is logged as a
    // warning and goes no further.
    try {
        if (!store::VadarRepository::isQuarantineUserId(entityId) || documents().isEmpty())
            return;
        const QString folder = QDir(documents())
                                   .filePath(store::StorePaths::folderName() + QLatin1Char('/') + folderName
                                       + QLatin1Char('/') + entityId);
        properties::deleteStaleFiles(folder, keptPaths, [](const QString &name) {
            core::Logger::log(
                QStringLiteral("🧹 Garbage Collected: Deleted stale file ") + name, core::LogLevel::debug);
        });
    } catch (...) {
        core::Logger::log(
            QStringLiteral("⚠️ Cleanup warning: ") + core::errorText(std::current_exception()),
            core::LogLevel::warning);
    }
}

// Removes local rows of the owner that the backend no longer has, together with rows whose parent
// goes. It reads the four tables and the queue, collects candidates per kind and deletes last. The
// id sets must be complete, since a row not named in them counts as deleted: four empty sets would
// purge every row with an id that queued work does not name.
void LeaseReads::cascadingPurgeDeletedEntities(const QSet<QString> &remoteAgreementIds,
    const QSet<QString> &remoteContractIds, const QSet<QString> &remotePaymentIds,
    const QSet<QString> &remoteTenantIds, const QString &ownerId)
{
    core::Logger::log(QStringLiteral("🗑️ Starting cascading purge analysis..."));
    const auto ownerRows = store::StoreQuery::where(QStringLiteral("userId"), ownerId);
    const std::vector<store::Contract> contracts = m_store.get<store::Contract>(ownerRows);
    const std::vector<store::Agreement> agreements = m_store.get<store::Agreement>(ownerRows);
    const std::vector<store::Payment> payments = m_store.get<store::Payment>(ownerRows);
    const std::vector<store::Tenant> tenants = m_store.get<store::Tenant>(ownerRows);
    const QSet<QString> pending = getPendingOperationIds();

    // A parent stays when the backend has it or queued work names it; only a row whose parent goes
    // is orphaned, so a row below a protected parent is never purged on its parent's account.
    auto parentStays = [&](const QSet<QString> &remoteIds, const QString &id) {
        return remoteIds.contains(id) || pending.contains(id.toLower());
    };
    QStringList contractCandidates;
    for (const store::Contract &row : contracts) {
        if (row.contractId && !remoteContractIds.contains(*row.contractId))
            contractCandidates.append(*row.contractId);
    }
    QStringList agreementCandidates;
    for (const store::Agreement &row : agreements) {
        if (row.agreementId && !remoteAgreementIds.contains(*row.agreementId))
            agreementCandidates.append(*row.agreementId);
    }
    // Adds agreements that the backend may still have but whose contract is going. If A1 is in
    // remoteAgreementIds while its contract C1 is neither remote nor queued, the loop above passes
    // over A1 and this one adds it. An agreement without a contractId has no parent to lose and is
    // not added here.
    for (const store::Agreement &row : agreements) {
        if (!row.agreementId || !row.contractId || parentStays(remoteContractIds, *row.contractId))
            continue;
        core::Logger::log(QStringLiteral("🔍 Detected orphaned agreement ") + *row.agreementId
            + QStringLiteral(" (parent contract ") + *row.contractId + QStringLiteral(" deleted)"));
        agreementCandidates.append(*row.agreementId);
    }
    // An agreement missing on the backend whose contract is gone too was added by both loops.
    // Without this step it would be deleted, logged and counted twice.
    agreementCandidates.removeDuplicates();
    // The agreements that will really be deleted. One with queued work stays, so it is left out,
    // and its payments are not treated as orphans on its account.
    QSet<QString> agreementsGoing;
    for (const QString &id : agreementCandidates) {
        if (!pending.contains(id.toLower()))
            agreementsGoing.insert(id);
    }
    QStringList paymentCandidates;
    for (const store::Payment &row : payments) {
        if (row.paymentId && !remotePaymentIds.contains(*row.paymentId))
            paymentCandidates.append(*row.paymentId);
    }
    // A payment is an orphan in two cases. Its agreement is about to be deleted, which includes
    // one the backend still has but whose contract is gone; or its agreement is neither remote nor
    // queued, which also catches a payment whose agreement has no local row. Otherwise it stays
    // unless the loop above listed it.
    for (const store::Payment &row : payments) {
        if (!row.paymentId || !row.agreementId)
            continue;
        if (agreementsGoing.contains(*row.agreementId)) {
            core::Logger::log(QStringLiteral("🔍 Detected orphaned payment ") + *row.paymentId
                + QStringLiteral(" (parent agreement ") + *row.agreementId + QStringLiteral(" deleted)"));
        } else if (!parentStays(remoteAgreementIds, *row.agreementId)) {
            core::Logger::log(QStringLiteral("🔍 Detected orphaned payment ") + *row.paymentId
                + QStringLiteral(" (agreement ") + *row.agreementId + QStringLiteral(" missing remotely)"));
        } else {
            continue;
        }
        paymentCandidates.append(*row.paymentId);
    }
    paymentCandidates.removeDuplicates();
    QStringList tenantCandidates;
    for (const store::Tenant &row : tenants) {
        if (row.tenantId && !remoteTenantIds.contains(*row.tenantId))
            tenantCandidates.append(*row.tenantId);
    }

    // Local file paths are gathered per id, so that the steps below can pass on the files of the
    // rows they delete and leave those of skipped rows alone. Web addresses are not collected.
    QHash<QString, QStringList> contractFiles;
    for (const store::Contract &row : contracts) {
        if (row.contractId && isLocalLeaseFile(row.governmentContractUrl))
            contractFiles[*row.contractId].append(*row.governmentContractUrl);
    }
    QHash<QString, QStringList> tenantFiles;
    for (const store::Tenant &row : tenants) {
        if (!row.tenantId)
            continue;
        for (const std::optional<QString> &reference : {row.tenantPictureUrl, row.tenantIdUrl}) {
            if (isLocalLeaseFile(reference))
                tenantFiles[*row.tenantId].append(*reference);
        }
    }

    // Children first, all in one transaction: a failure leaves every row, none without its parent.
    int removed = 0;
    // Paths are just listed during the transaction. A rollback could bring back the rows, but not
    // a deleted file.
    QStringList filesToDelete;
    m_store.inOneTransaction([&] {
        struct PurgeStep {
            QString kind;
            QStringList ids;
            QString keyColumn;
            std::function<void(const QString &)> remove;
        };
        // The order of this list is the order of deletion. The remove functions capture local
        // variables by reference, so they must not be kept beyond this block.
        const std::vector<PurgeStep> steps {
            {QStringLiteral("payment"), paymentCandidates, QStringLiteral("payment_id"),
                [&](const QString &id) {
                    deleteLocalLeaseRow<store::Payment>(m_store, QStringLiteral("payment_id"), id, ownerId);
                }},
            {QStringLiteral("agreement"), agreementCandidates, QStringLiteral("agreement_id"),
                [&](const QString &id) {
                    deleteLocalLeaseRow<store::Agreement>(
                        m_store, QStringLiteral("agreement_id"), id, ownerId);
                }},
            {QStringLiteral("contract"), contractCandidates, QStringLiteral("contract_id"),
                [&](const QString &id) {
                    deleteLocalLeaseRow<store::Contract>(m_store, QStringLiteral("contract_id"), id, ownerId);
                    filesToDelete += contractFiles.value(id);
                }},
            {QStringLiteral("tenant"), tenantCandidates, QStringLiteral("tenant_id"),
                [&](const QString &id) {
                    deleteLocalLeaseRow<store::Tenant>(m_store, QStringLiteral("tenant_id"), id, ownerId);
                    filesToDelete += tenantFiles.value(id);
                }},
        };
        for (const PurgeStep &step : steps) {
            for (const QString &id : step.ids) {
                // Candidates of all four kinds are tested here, because the lists may still name
                // rows with queued work. A skipped row keeps its files too, since it is remove
                // that lists them.
                if (pending.contains(id.toLower())) {
                    core::Logger::log(QStringLiteral("⏭️ Skipping ") + step.kind + QLatin1Char(' ') + id
                            + QStringLiteral(" (has pending sync)"),
                        core::LogLevel::debug);
                    continue;
                }
                step.remove(id);
                core::Logger::log(QStringLiteral("🗑️ Purged ") + step.kind + QLatin1Char(' ') + id,
                    core::LogLevel::debug);
                ++removed;
            }
        }
    });
    // Files go once the rows are gone, and only those inside the application's media folders.
    const QString base = documents();
    if (!base.isEmpty()) {
        const QStringList folders {
            QDir(base).filePath(store::StorePaths::folderName() + QStringLiteral("/Pictures")),
            QDir(base).filePath(QStringLiteral("contracts"))};
        for (const QString &path : filesToDelete) {
            // The path comes from a database row and may point elsewhere on the disk; with an
            // empty answer the file is left. A failed removal is just logged, as the rows are
            // already gone.
            const QString inside = store::StorePaths::canonicalFileInside(path, folders);
            if (!inside.isEmpty() && !QFile::remove(inside))
                core::Logger::log(
                    QStringLiteral("Could not delete the local file ") + inside, core::LogLevel::warning);
        }
    }
    core::Logger::log(QStringLiteral("✅ Cascading purge complete: %1 entities removed").arg(removed));
}

} // namespace lease
