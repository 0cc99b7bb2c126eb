/*
 * Answers ledger, lease and available-tenant queries for the signed-in user. Public calls return
 * Results by running their work through LeaseWriteFrame::safeCall, while the inner methods throw
 * LeaseError. Ledger rows of a named property come from the read side; otherwise they are read
 * from the store, narrowed for team members and reduced to one row per tenant. Leases are joined
 * in memory from the local tables, after a backend refresh when the caller asks for one. The
 * owner's id selects the rows, and the role decides whether property access narrows them.
 */
#include "features/lease/data/repositories/lease_reads.h"

#include "core/logger.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/models/tenant_model_mapper.h"
#include "features/lease/data/repositories/lease_errors.h"
#include "features/lease/data/repositories/lease_write_frame.h"
#include "features/properties/data/repositories/workspace_access.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QDir>

#include <algorithm>

namespace lease {

namespace {

QString leaseReadsUserNotAuthenticated()
{
    return QStringLiteral("User not authenticated.");
}

// QSet iterates in no fixed order, so the ids are sorted to give the same log text for the same
// set. The sort is by text: p1, p2 and p10 come out as {p1, p10, p2}, and an empty set as {}.
QString leaseReadsSetText(const QSet<QString> &ids)
{
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return QStringLiteral("{") + sorted.join(QStringLiteral(", ")) + QStringLiteral("}");
}

bool leaseReadsIn(const std::optional<QString> &id, const QSet<QString> &set)
{
    return id && set.contains(*id);
}

// The empty payment of a lease without any payment.
PaymentModel emptyLeasePayment()
{
    // The ids become empty texts instead of staying absent, so code that asks whether this payment
    // is real has to look at the content of paymentId, not at its presence.
    PaymentModel payment;
    payment.paymentId = QString();
    payment.agreementId = QString();
    payment.userId = QString();
    payment.propertyId = QString();
    payment.createdBy = QString();
    payment.paidAmount = 0.0;
    payment.paidForCycle = 0;
    return payment;
}

// Later first; rows without the moment last (descending), first (ascending).
template<class Row, class Field>
void sortLeaseRowsBy(std::vector<Row> &rows, Field field, bool descending)
{
    // A missing moment ranks as the earliest in both directions. Rows of 3 May, none and 9 May
    // give 9 May, 3 May, none when descending and none, 3 May, 9 May when ascending. Two rows
    // without a moment, or with equal ones, compare as equal, and the stable sort leaves them in
    // the order the store returned.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        const auto &x = a.*field;
        const auto &y = b.*field;
        if (!x || !y)
            return descending ? (x && !y) : (!x && y);
        return descending ? x->isAfter(*y) : x->isBefore(*y);
    });
}

} // namespace

LeaseReads::LeaseReads(core::UserSession &session, store::VadarRepository &store,
    LeaseLedgerReadSide &readSide, LeaseLedgerRemoteSource *remote, QString documentsFolder,
    const core::Clock &clock)
    : m_session(session), m_store(store), m_readSide(readSide), m_remote(remote),
      m_documentsFolder(std::move(documentsFolder)), m_clock(clock)
{
}

// A user without a role counts as a landlord, the same default dataOwnerOf uses. With nobody
// signed in the answer is false.
bool LeaseReads::isLandlord() const
{
    const auto &user = m_session.user();
    return user && user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
}

// Without a role the user's own userId is taken, as for a landlord. For another role the owner is
// createdBy with surrounding blanks removed, so a createdBy of blanks alone raises just like an
// absent one. Raising here keeps a query from running with an empty owner id.
QString LeaseReads::dataOwnerOf(const core::User &user) const
{
    const QString owner = user.role.value_or(core::UserRole::landlord) == core::UserRole::landlord
        ? user.userId
        : user.createdBy.value_or(QString()).trimmed();
    if (owner.isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
    return owner;
}

// The folder given to the constructor wins over the platform's. The result is empty when neither
// exists, and callers have to test for that before they build a path on it.
QString LeaseReads::documents() const
{
    if (!m_documentsFolder.isEmpty())
        return m_documentsFolder;
    return store::StorePaths::documentsFolder().value_or(QString());
}

// Builds the path and creates nothing. The id goes in as it stands, so the caller must first make
// sure that it can name a folder. An empty base raises, because the rest would otherwise be a path
// relative to the working directory.
QString LeaseReads::downloadFolder(const QString &kindFolder, const QString &entityId) const
{
    const QString base = documents();
    if (base.isEmpty())
        throw LeaseError::state(QStringLiteral("The platform names no Documents folder."));
    return QDir(base).filePath(store::StorePaths::folderName() + QStringLiteral("/Pictures/") + kindFolder
        + QLatin1Char('/') + entityId);
}

// --- ledger data ---

QCoro::Task<core::Result<LeaseLedgerData>> LeaseReads::getLedgerData(std::optional<QString> propertyId)
{
    if (!m_session.user())
        co_return core::fail(core::Failure::generic(leaseReadsUserNotAuthenticated()));
    // The task is made before it is awaited: no temporary lives inside the awaited call.
    QCoro::Task<core::Result<LeaseLedgerData>> reading = LeaseWriteFrame::safeCall<LeaseLedgerData>(
        [this, propertyId]() { return getLedgerDataNow(propertyId); });
    co_return co_await std::move(reading);
}

// propertyId is taken by value because a reference parameter could dangle once the coroutine is
// suspended. The owner id must not be empty, since it is the condition that separates one
// workspace's rows from another's. The user is dereferenced without a test here: getLedgerData has
// already refused a call without one.
QCoro::Task<LeaseLedgerData> LeaseReads::getLedgerDataNow(std::optional<QString> propertyId)
{
    const QString ownerId = m_session.workspaceOwnerId().value_or(QString()).trimmed();
    if (ownerId.isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
    const std::shared_ptr<const core::User> user = m_session.user();
    if (propertyId && !propertyId->isEmpty()) {
        QCoro::Task<LeaseLedgerData> reading
            = m_readSide.getPropertyLedgerData(isLandlord(), ownerId, *propertyId, user->userId);
        co_return co_await std::move(reading);
    }
    co_return readLedgerFromStore(ownerId, propertyId);
}

// Works in a fixed order: read the owner's rows, add tenants and contracts the first queries
// missed, drop what a team member may not see, narrow to the property, then merge duplicate
// tenants. Access filtering comes after the additions, so that rows from the extra lookups pass
// through it too.
LeaseLedgerData LeaseReads::readLedgerFromStore(
    const QString &ownerId, const std::optional<QString> &propertyId)
{
    const std::shared_ptr<const core::User> user = m_session.user();
    auto base = [&] {
        store::StoreQuery query = store::StoreQuery::where(QStringLiteral("userId"), ownerId);
        if (propertyId)
            query = std::move(query).andEquals(QStringLiteral("propertyId"), *propertyId);
        return query;
    };
    core::Logger::log(QStringLiteral("Querying contracts with conditions: userId=") + ownerId
        + QStringLiteral(", propertyId=") + propertyId.value_or(QStringLiteral("null"))
        + QStringLiteral(", propertyType=null"));

    LeaseLedgerData data;
    std::vector<store::Contract> contractRows = m_store.get<store::Contract>(base());
    sortLeaseRowsBy(contractRows, &store::Contract::contractStartDate, true);
    for (const store::Contract &row : contractRows)
        data.contracts.push_back(StoreContractMapper::toModel(row, m_clock));
    for (const store::Agreement &row : m_store.get<store::Agreement>(base()))
        data.agreements.push_back(StoreAgreementMapper::toModel(row));
    std::vector<store::Payment> paymentRows = m_store.get<store::Payment>(base());
    sortLeaseRowsBy(paymentRows, &store::Payment::actualPayedDate, false);
    for (const store::Payment &row : paymentRows)
        data.payments.push_back(StorePaymentMapper::toModel(row));
    for (const store::Tenant &row : m_store.get<store::Tenant>(base()))
        data.tenants.push_back(StoreTenantMapper::toModel(row));

    // A tenant row can carry another property than the contract that names it, so the property
    // condition may have missed it. Such tenants are fetched by id.
    if (propertyId) {
        QSet<QString> loaded;
        for (const TenantModel &tenant : data.tenants) {
            if (tenant.tenantId)
                loaded.insert(*tenant.tenantId);
        }
        for (const ContractModel &contract : data.contracts) {
            const QString tenantId = contract.tenantId.value_or(QString());
            if (tenantId.isEmpty() || loaded.contains(tenantId))
                continue;
            // Marked before the lookup, so a tenant without a row is searched for once even when
            // several contracts name it.
            loaded.insert(tenantId);
            const auto found
                = m_store.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("userId"), ownerId)
                                                 .andEquals(QStringLiteral("tenantId"), tenantId)
                                                 .limitedTo(1));
            if (!found.empty())
                data.tenants.push_back(StoreTenantMapper::toModel(found.front()));
        }
    }
    core::Logger::log(
        QStringLiteral("Initial query results: %1 contracts, %2 agreements, %3 payments, %4 tenants")
            .arg(data.contracts.size())
            .arg(data.agreements.size())
            .arg(data.payments.size())
            .arg(data.tenants.size()));

    // With no contract found directly, the contractIds in the agreements serve as a second way in.
    // These lookups test owner and id but not the property, and their results stand in the order
    // of first reference, not by start date. Agreements naming C2, C1 and C2 lead to two lookups,
    // C2 and then C1.
    if (data.contracts.empty()) {
        core::Logger::log(QStringLiteral(
            "No contracts found in initial query. Checking agreements for contract references..."));
        QSet<QString> referenced;
        QStringList ordered;
        for (const AgreementModel &agreement : data.agreements) {
            if (agreement.contractId && !referenced.contains(*agreement.contractId)) {
                referenced.insert(*agreement.contractId);
                ordered.append(*agreement.contractId);
            }
        }
        core::Logger::log(
            QStringLiteral("Found %1 unique contract IDs in agreements: ").arg(referenced.size())
            + leaseReadsSetText(referenced));
        if (!ordered.isEmpty()) {
            qsizetype found = 0;
            for (const QString &contractId : ordered) {
                for (const store::Contract &row :
                    m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("userId"), ownerId)
                                                     .andEquals(QStringLiteral("contractId"), contractId))) {
                    data.contracts.push_back(StoreContractMapper::toModel(row, m_clock));
                    ++found;
                }
            }
            core::Logger::log(QStringLiteral("Found %1 contracts by agreement references").arg(found));
        }
    }

    if (!isLandlord()) {
        const QSet<QString> accessible
            = properties::resolveAccessiblePropertyIds(m_store, ownerId, user->userId);
        core::Logger::log(QStringLiteral("Non-landlord user ") + user->userId
            + QStringLiteral(" has access to properties: ") + leaseReadsSetText(accessible));
        if (accessible.isEmpty()) {
            core::Logger::log(QStringLiteral("No accessible properties found for user ") + user->userId
                + QStringLiteral(", returning empty ledger data"));
            return {};
        }
        const qsizetype contractsBefore = data.contracts.size();
        const qsizetype agreementsBefore = data.agreements.size();
        const qsizetype paymentsBefore = data.payments.size();
        // Keeps the rows whose propertyId is accessible and logs each one it drops. A row without
        // a propertyId is dropped as well, because it cannot be matched to an accessible property.
        // The lambda serves three row types, so idOf says which field holds the id for the log.
        auto keep = [&](auto &rows, const QString &kind, auto idOf) {
            std::erase_if(rows, [&](const auto &row) {
                if (leaseReadsIn(row.propertyId, accessible))
                    return false;
                core::Logger::log(QStringLiteral("Filtering out ") + kind + QLatin1Char(' ')
                        + idOf(row).value_or(QString()) + QStringLiteral(" with propertyId ")
                        + row.propertyId.value_or(QStringLiteral("null")),
                    core::LogLevel::debug);
                return true;
            });
        };
        keep(data.contracts, QStringLiteral("contract"),
            [](const ContractModel &row) { return row.contractId; });
        keep(data.agreements, QStringLiteral("agreement"),
            [](const AgreementModel &row) { return row.agreementId; });
        keep(data.payments, QStringLiteral("payment"), [](const PaymentModel &row) { return row.paymentId; });
        // Has to follow the contract filter, because it collects the tenants of the contracts that
        // are left. A tenant stays when one of them names it or when its own property is
        // accessible, even if its contract was dropped.
        QSet<QString> contractTenants;
        for (const ContractModel &contract : data.contracts) {
            if (contract.tenantId && !contract.tenantId->isEmpty())
                contractTenants.insert(*contract.tenantId);
        }
        std::erase_if(data.tenants, [&](const TenantModel &tenant) {
            return !leaseReadsIn(tenant.tenantId, contractTenants)
                && !leaseReadsIn(tenant.propertyId, accessible);
        });
        core::Logger::log(QStringLiteral(
            "After access filtering: contracts %1→%2, agreements %3→%4, payments %5→%6, tenants %7")
                              .arg(contractsBefore)
                              .arg(data.contracts.size())
                              .arg(agreementsBefore)
                              .arg(data.agreements.size())
                              .arg(paymentsBefore)
                              .arg(data.payments.size())
                              .arg(data.tenants.size()));
        // The lookup by agreement reference is not bound to the property, so contracts of another
        // accessible property could still be in the list. Returning nothing makes the refusal
        // cover them too.
        if (propertyId && !accessible.contains(*propertyId)) {
            core::Logger::log(QStringLiteral("User ") + user->userId
                    + QStringLiteral(" cannot access property ") + *propertyId + QStringLiteral("."),
                core::LogLevel::warning);
            return {};
        }
    }

    // Narrows along the chain from contract to agreement to payment, each step using the ids left
    // by the step before. If the contracts are C1 alone, an agreement A2 of C9 goes, its id never
    // enters agreementIds, and so the payments of A2 go as well.
    if (propertyId) {
        QSet<QString> contractIds;
        QSet<QString> tenantIds;
        for (const ContractModel &contract : data.contracts) {
            if (contract.contractId)
                contractIds.insert(*contract.contractId);
            if (contract.tenantId)
                tenantIds.insert(*contract.tenantId);
        }
        std::erase_if(data.agreements, [&](const AgreementModel &agreement) {
            return !leaseReadsIn(agreement.contractId, contractIds);
        });
        QSet<QString> agreementIds;
        for (const AgreementModel &agreement : data.agreements) {
            if (agreement.agreementId)
                agreementIds.insert(*agreement.agreementId);
        }
        std::erase_if(data.payments,
            [&](const PaymentModel &payment) { return !leaseReadsIn(payment.agreementId, agreementIds); });
        std::erase_if(data.tenants, [&](const TenantModel &tenant) {
            return !leaseReadsIn(tenant.tenantId, tenantIds) && tenant.propertyId != propertyId;
        });
    }

    // One tenant per id, in the place of its first appearance.
    std::vector<TenantModel> distinct;
    // Holds positions in distinct, not pointers, since push_back may move the elements. For a
    // repeated id the later row replaces the earlier one in its place: T1 old, T2, T1 new becomes
    // T1 new, T2. Tenants without an id are left out.
    QHash<QString, size_t> placeOf;
    for (const TenantModel &tenant : data.tenants) {
        if (!tenant.tenantId)
            continue;
        if (const auto found = placeOf.constFind(*tenant.tenantId); found != placeOf.constEnd()) {
            distinct[*found] = tenant;
            continue;
        }
        placeOf.insert(*tenant.tenantId, distinct.size());
        distinct.push_back(tenant);
    }
    data.tenants = std::move(distinct);
    core::Logger::log(
        QStringLiteral("Final ledger data: %1 contracts, %2 agreements, %3 payments, %4 tenants")
            .arg(data.contracts.size())
            .arg(data.agreements.size())
            .arg(data.payments.size())
            .arg(data.tenants.size()));
    return data;
}

// --- leases ---

QCoro::Task<core::Result<std::vector<LeaseRecord>>> LeaseReads::getLease(bool fromRemote)
{
    return LeaseWriteFrame::safeCall<std::vector<LeaseRecord>>(
        [this, fromRemote]() { return getLeaseNow(fromRemote); });
}

// The refresh also ends by assembling from the local tables, so the answer has the same form
// either way. The exception is a team member without accessible properties, for whom the refresh
// returns an empty list at once.
QCoro::Task<std::vector<LeaseRecord>> LeaseReads::getLeaseNow(bool fromRemote)
{
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        throw LeaseError::plain(leaseReadsUserNotAuthenticated());
    std::vector<LeaseRecordModel> models;
    if (fromRemote)
        models = co_await fetchAndRefreshLeases(dataOwnerOf(*user));
    else
        models = fetchAndAssembleLeasesFromLocal();
    std::vector<LeaseRecord> records;
    records.reserve(models.size());
    for (const LeaseRecordModel &model : models) {
        records.push_back(LeaseRecord {model.agreement, model.contract, model.payment,
            model.tenant ? std::optional<Tenant>(*model.tenant) : std::nullopt});
    }
    co_return records;
}

// The running contracts come first, their ids select agreements, the agreements' ids select
// payments, and hashes by id replace a query per contract. A contract without an agreement yields
// no record, a missing payment becomes the empty one, and a missing tenant stays absent. Records
// follow the contracts, latest start first.
std::vector<LeaseReads::LeaseRecordModel> LeaseReads::fetchAndAssembleLeasesFromLocal()
{
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        throw LeaseError::plain(leaseReadsUserNotAuthenticated());
    const QString ownerId = dataOwnerOf(*user);

    std::vector<store::Contract> contracts
        = m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("userId"), ownerId)
                                           .andEquals(QStringLiteral("contractEndedOn"), nullptr));
    // The store's equality with NULL also matches an empty text; only rows without an end count.
    std::erase_if(contracts, [](const store::Contract &row) { return row.contractEndedOn.has_value(); });
    sortLeaseRowsBy(contracts, &store::Contract::contractStartDate, true);

    if (!isLandlord()) {
        // Direct grants only.
        const QSet<QString> granted = m_store.accessiblePropertyIds(user->userId);
        std::erase_if(
            contracts, [&](const store::Contract &row) { return !leaseReadsIn(row.propertyId, granted); });
    }
    if (contracts.empty())
        return {};

    QSet<QString> contractIds;
    QSet<QString> tenantIds;
    for (const store::Contract &row : contracts) {
        if (row.contractId)
            contractIds.insert(*row.contractId);
        if (row.tenantId && !row.tenantId->isEmpty())
            tenantIds.insert(*row.tenantId);
    }
    // One agreement per contract: when several name the same contract, the last one read replaces
    // the others. agreementIds is therefore filled from the hash afterwards, so that payments of a
    // replaced agreement are not picked up.
    QHash<QString, store::Agreement> agreementOf;
    QSet<QString> agreementIds;
    if (!contractIds.isEmpty()) {
        for (const store::Agreement &row : m_store.get<store::Agreement>()) {
            if (!leaseReadsIn(row.contractId, contractIds))
                continue;
            agreementOf.insert(*row.contractId, row);
        }
        for (const store::Agreement &row : agreementOf) {
            if (row.agreementId)
                agreementIds.insert(*row.agreementId);
        }
    }
    QHash<QString, store::Payment> paymentOf;
    if (!agreementIds.isEmpty()) {
        std::vector<store::Payment> payments = m_store.get<store::Payment>();
        // With the latest payment first, the first match for an agreement is the one to keep, and
        // the contains test blocks older ones. Payments of 1 March and 1 April leave 1 April; an
        // undated payment is used when the agreement has no dated one.
        sortLeaseRowsBy(payments, &store::Payment::actualPayedDate, true);
        for (const store::Payment &row : payments) {
            if (leaseReadsIn(row.agreementId, agreementIds) && !paymentOf.contains(*row.agreementId))
                paymentOf.insert(*row.agreementId, row);
        }
    }
    QHash<QString, store::Tenant> tenantOf;
    if (!tenantIds.isEmpty()) {
        for (const store::Tenant &row : m_store.get<store::Tenant>()) {
            if (leaseReadsIn(row.tenantId, tenantIds))
                tenantOf.insert(*row.tenantId, row);
        }
    }

    std::vector<LeaseRecordModel> records;
    for (const store::Contract &row : contracts) {
        // This test also guards the [] lookup below, which would otherwise insert an empty
        // agreement for an unknown id.
        if (!row.contractId || !agreementOf.contains(*row.contractId))
            continue;
        LeaseRecordModel record;
        record.contract = StoreContractMapper::toModel(row, m_clock);
        const store::Agreement &agreement = agreementOf[*row.contractId];
        record.agreement = StoreAgreementMapper::toModel(agreement);
        record.payment = agreement.agreementId && paymentOf.contains(*agreement.agreementId)
            ? StorePaymentMapper::toModel(paymentOf[*agreement.agreementId])
            : emptyLeasePayment();
        if (row.tenantId && tenantOf.contains(*row.tenantId))
            record.tenant = StoreTenantMapper::toModel(tenantOf[*row.tenantId]);
        records.push_back(std::move(record));
    }
    return records;
}

// --- available tenants ---

QCoro::Task<core::Result<std::vector<Tenant>>> LeaseReads::getAvailableTenants()
{
    return LeaseWriteFrame::safeCall<std::vector<Tenant>>([this]() -> QCoro::Task<std::vector<Tenant>> {
        const QString ownerId = m_session.workspaceOwnerId().value_or(QString());
        if (!m_session.user() || ownerId.isEmpty())
            throw LeaseError::plain(leaseReadsUserNotAuthenticated());
        const std::vector<TenantModel> models = co_await m_readSide.getAvailableTenantModels(ownerId);
        co_return std::vector<Tenant>(models.begin(), models.end());
    });
}

} // namespace lease
