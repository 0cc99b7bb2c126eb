/*
 * Builds lookup maps over moved-in lists of lease and property records, then answers queries from
 * them. Construction goes through build, which fills the lists and calls index once; the maps hold
 * raw pointers into those lists, so the lists must not change afterwards. Contracts hang off
 * properties, agreements off contracts and payments off agreements, joined by id strings. Tree
 * walks and filtered stores are worked out on first request and kept in mutable caches, which is
 * how const methods can fill them. A filtered store is made by copying the matching records and
 * sending them through build again.
 */
#include "read_model/pms_data_store.h"

#include <QSet>

#include <algorithm>

namespace pms {

namespace {

// An absent id and an empty one count alike as no id, so neither becomes a key where this check
// guards the insert.
bool dataStoreIdPresent(const std::optional<QString> &id)
{
    return id && !id->isEmpty();
}

template<class M>
const QList<const M *> &dataStoreRefsOr(const QHash<QString, QList<const M *>> &map, const QString &key)
{
    // One shared empty list per model type, so a miss can still return a reference that outlives
    // the call.
    static const QList<const M *> none;
    const auto found = map.constFind(key);
    return found == map.constEnd() ? none : *found;
}

template<class M>
QList<M> dataStoreCopies(const QList<const M *> &refs)
{
    QList<M> models;
    models.reserve(refs.size());
    for (const M *model : refs)
        models.append(*model);
    return models;
}

} // namespace

std::shared_ptr<const PMSDataStore> PMSDataStore::build(Inputs inputs)
{
    // The constructor is private, which rules out std::make_shared. The pointer is non-const only
    // until index has run.
    std::shared_ptr<PMSDataStore> store(new PMSDataStore());
    // Has to be computed before the moves below, which leave the input lists without their data
    // pointers and sizes.
    store->m_fingerprint = qHashMulti(0, static_cast<const void *>(inputs.properties.constData()),
        static_cast<const void *>(inputs.tenants.constData()),
        static_cast<const void *>(inputs.contracts.constData()),
        static_cast<const void *>(inputs.agreements.constData()),
        static_cast<const void *>(inputs.payments.constData()),
        static_cast<const void *>(inputs.propertyLogs.constData()), inputs.properties.size(),
        inputs.contracts.size(), inputs.payments.size());
    store->m_properties = std::move(inputs.properties);
    store->m_tenants = std::move(inputs.tenants);
    store->m_contracts = std::move(inputs.contracts);
    store->m_agreements = std::move(inputs.agreements);
    store->m_payments = std::move(inputs.payments);
    store->m_logs = std::move(inputs.propertyLogs);
    // Runs after the moves because it stores the addresses of elements in the member lists.
    store->index();
    return store;
}

void PMSDataStore::index()
{
    // The as_const here and in the loops below stops a list still shared with the caller from
    // detaching, which would copy every element.
    for (const properties::PropertyModel &property : std::as_const(m_properties)) {
        if (!dataStoreIdPresent(property.propertyId))
            continue;
        // With a repeated id the last record wins here, while the child list below keeps each of
        // them.
        m_propertyById.insert(*property.propertyId, &property);
        // Properties without a parent are grouped under the empty key.
        m_childrenByParent[property.parentId.value_or(QString())].append(&property);
    }
    for (const lease::TenantModel &tenant : std::as_const(m_tenants)) {
        if (dataStoreIdPresent(tenant.tenantId))
            m_tenantById.insert(*tenant.tenantId, &tenant);
        // Checked apart from the tenant's own id, so a tenant without an id is still listed under
        // its property.
        if (dataStoreIdPresent(tenant.propertyId))
            m_tenantsByProperty[*tenant.propertyId].append(&tenant);
    }
    for (const lease::ContractModel &contract : std::as_const(m_contracts)) {
        if (dataStoreIdPresent(contract.propertyId))
            m_contractsByProperty[*contract.propertyId].append(&contract);
    }
    for (const lease::AgreementModel &agreement : std::as_const(m_agreements)) {
        if (dataStoreIdPresent(agreement.contractId))
            m_agreementsByContract[*agreement.contractId].append(&agreement);
    }
    for (const lease::PaymentModel &payment : std::as_const(m_payments)) {
        if (dataStoreIdPresent(payment.agreementId))
            m_paymentsByAgreement[*payment.agreementId].append(&payment);
    }
    for (auto it = m_paymentsByAgreement.cbegin(); it != m_paymentsByAgreement.cend(); ++it) {
        Refs<lease::PaymentModel> paid;
        for (const lease::PaymentModel *payment : it.value()) {
            if (payment->actualPayedDate)
                paid.append(payment);
        }
        // The comparator dereferences the dates, which relies on the filter above. A stable sort
        // keeps payments with equal dates in input order.
        std::stable_sort(
            paid.begin(), paid.end(), [](const lease::PaymentModel *a, const lease::PaymentModel *b) {
                return b->actualPayedDate->isBefore(*a->actualPayedDate);
            });
        m_paidPaymentsByAgreement.insert(it.key(), paid);
    }
    // Needs the sorted paid lists from the loop above, as the first entry of each is taken as the
    // agreement's newest payment.
    for (auto it = m_agreementsByContract.cbegin(); it != m_agreementsByContract.cend(); ++it) {
        const lease::AgreementModel *latest = nullptr;
        std::optional<core::DateTime> latestRank;
        for (const lease::AgreementModel *agreement : it.value()) {
            const Refs<lease::PaymentModel> &paid
                = dataStoreRefsOr(m_paidPaymentsByAgreement, agreement->agreementId.value_or(QString()));
            // No paid payment ranks before every date.
            const std::optional<core::DateTime> rank = paid.isEmpty()
                ? std::nullopt
                : std::optional<core::DateTime>(*paid.first()->actualPayedDate);
            // The first agreement is taken whatever its rank; later ones must be strictly newer.
            // With A unpaid, B paid on 3 March and C paid on 1 March, A is taken, B replaces it
            // and C does not. On equal dates the earlier one stays.
            if (!latest || (rank && (!latestRank || latestRank->isBefore(*rank)))) {
                latest = agreement;
                latestRank = rank;
            }
        }
        m_latestAgreementByContract.insert(it.key(), latest);
    }
    // Logs are filed without an id check, so one with an empty property id lands under the empty
    // key.
    for (const properties::PropertyLogModel &log : std::as_const(m_logs))
        m_logsByProperty[log.propertyId].append(&log);
}

const properties::PropertyModel *PMSDataStore::getProperty(const QString &propertyId) const
{
    return m_propertyById.value(propertyId, nullptr);
}

const lease::TenantModel *PMSDataStore::getTenant(const QString &tenantId) const
{
    return m_tenantById.value(tenantId, nullptr);
}

const PMSDataStore::Refs<lease::TenantModel> &PMSDataStore::getTenantsByPropertyId(
    const QString &propertyId) const
{
    return dataStoreRefsOr(m_tenantsByProperty, propertyId);
}

const PMSDataStore::Refs<lease::ContractModel> &PMSDataStore::getContractsForProperty(
    const QString &propertyId) const
{
    return dataStoreRefsOr(m_contractsByProperty, propertyId);
}

const PMSDataStore::Refs<lease::AgreementModel> &PMSDataStore::getAgreementsForContract(
    const QString &contractId) const
{
    return dataStoreRefsOr(m_agreementsByContract, contractId);
}

const PMSDataStore::Refs<lease::PaymentModel> &PMSDataStore::getPaidPaymentsForAgreement(
    const QString &agreementId) const
{
    return dataStoreRefsOr(m_paidPaymentsByAgreement, agreementId);
}

const PMSDataStore::Refs<properties::PropertyLogModel> &PMSDataStore::getPropertyLogs(
    const QString &propertyId) const
{
    return dataStoreRefsOr(m_logsByProperty, propertyId);
}

const lease::AgreementModel *PMSDataStore::getLatestAgreementForContract(const QString &contractId) const
{
    return m_latestAgreementByContract.value(contractId, nullptr);
}

const PMSDataStore::Refs<properties::PropertyModel> &PMSDataStore::getAncestors(
    const QString &propertyId) const
{
    if (const auto cached = m_ancestors.find(propertyId); cached != m_ancestors.end())
        return cached->second;
    Refs<properties::PropertyModel> ancestors;
    if (const properties::PropertyModel *property = getProperty(propertyId)) {
        // Starting with the property's own id ends a loop before it is listed as its own ancestor:
        // if A's parent is B and B's parent is A, the result for A is just B.
        QSet<QString> visited {propertyId};
        QString next = property->parentId.value_or(QString());
        while (!next.isEmpty() && !visited.contains(next)) {
            // A parent id with no record ends the walk, and the ancestors found so far are kept.
            const properties::PropertyModel *parent = getProperty(next);
            if (!parent)
                break;
            visited.insert(next);
            ancestors.append(parent);
            next = parent->parentId.value_or(QString());
        }
    }
    // An unknown id gets an empty list, which is cached as well.
    return m_ancestors.emplace(propertyId, std::move(ancestors)).first->second;
}

const PMSDataStore::Refs<properties::PropertyModel> &PMSDataStore::getAllDescendants(
    const QString &propertyId) const
{
    if (const auto cached = m_descendants.find(propertyId); cached != m_descendants.end())
        return cached->second;
    Refs<properties::PropertyModel> descendants;
    // Without this test an empty id would return the whole forest, since parentless properties are
    // filed under the empty key.
    if (!propertyId.isEmpty()) {
        QSet<QString> visited {propertyId};
        Refs<properties::PropertyModel> stack;
        const auto pushChildren = [&](const QString &parentId) {
            const Refs<properties::PropertyModel> &children = dataStoreRefsOr(m_childrenByParent, parentId);
            // Pushed in reverse because takeLast pops from the end. If P has children A and B, and
            // A has child C, the stack holds B, A; A is popped and pushes C, giving A, C, B.
            for (auto child = children.crbegin(); child != children.crend(); ++child)
                stack.append(*child);
        };
        // The walk starts from the child map, so an id without a property record still yields the
        // properties that name it as parent.
        pushChildren(propertyId);
        while (!stack.isEmpty()) {
            const properties::PropertyModel *next = stack.takeLast();
            const QString id = next->propertyId.value_or(QString());
            // Checked on popping, so a parent loop or a repeated id adds a property once and the
            // walk ends.
            if (id.isEmpty() || visited.contains(id))
                continue;
            visited.insert(id);
            descendants.append(next);
            pushChildren(id);
        }
    }
    return m_descendants.emplace(propertyId, std::move(descendants)).first->second;
}

const PMSDataStore::Refs<properties::PropertyLogModel> &PMSDataStore::getLogsWithDescendants(
    const QString &propertyId) const
{
    if (const auto cached = m_subtreeLogs.find(propertyId); cached != m_subtreeLogs.end())
        return cached->second;
    // A copy, so the appends below leave the property's entry in the log index unchanged.
    Refs<properties::PropertyLogModel> logs = getPropertyLogs(propertyId);
    for (const properties::PropertyModel *descendant : getAllDescendants(propertyId))
        logs.append(getPropertyLogs(descendant->propertyId.value_or(QString())));
    return m_subtreeLogs.emplace(propertyId, std::move(logs)).first->second;
}

std::shared_ptr<const PMSDataStore> PMSDataStore::filterByProperty(const QString &propertyId) const
{
    if (const auto cached = m_filtered.constFind(propertyId); cached != m_filtered.constEnd())
        return *cached;
    Inputs inputs;
    const Refs<lease::ContractModel> &contracts = getContractsForProperty(propertyId);
    inputs.contracts = dataStoreCopies(contracts);

    // QHash has no defined order, so this list records the order in which tenants were added.
    QStringList tenantOrder;
    QHash<QString, const lease::TenantModel *> tenants;
    const auto addTenant = [&](const lease::TenantModel *tenant) {
        // Skips a contract whose tenant is unknown, and a tenant reached both through the property
        // and through a contract.
        if (!tenant || !dataStoreIdPresent(tenant->tenantId) || tenants.contains(*tenant->tenantId))
            return;
        tenants.insert(*tenant->tenantId, tenant);
        tenantOrder.append(*tenant->tenantId);
    };
    for (const lease::TenantModel *tenant : getTenantsByPropertyId(propertyId))
        addTenant(tenant);
    // Brings in contract tenants that are filed under another property or under none.
    for (const lease::ContractModel *contract : contracts)
        addTenant(getTenant(contract->tenantId.value_or(QString())));
    for (const QString &id : std::as_const(tenantOrder))
        inputs.tenants.append(*tenants.value(id));

    for (const lease::ContractModel *contract : contracts) {
        for (const lease::AgreementModel *agreement :
            getAgreementsForContract(contract->contractId.value_or(QString())))
            inputs.agreements.append(*agreement);
    }
    // Reads the full payment index rather than the paid one, so unpaid payments are carried over
    // too.
    for (const lease::AgreementModel &agreement : std::as_const(inputs.agreements)) {
        if (dataStoreIdPresent(agreement.agreementId))
            inputs.payments.append(
                dataStoreCopies(dataStoreRefsOr(m_paymentsByAgreement, *agreement.agreementId)));
    }
    if (const properties::PropertyModel *property = getProperty(propertyId))
        inputs.properties.append(*property);
    inputs.properties.append(dataStoreCopies(getAllDescendants(propertyId)));
    inputs.propertyLogs = dataStoreCopies(getLogsWithDescendants(propertyId));

    // The new store owns copies of the records, so it does not depend on this store staying alive.
    std::shared_ptr<const PMSDataStore> filtered = build(std::move(inputs));
    // Drops the store built first, not the one used least recently, as a cache hit does not change
    // the order. With 24 kept, a 25th property removes the oldest; callers still holding that
    // store keep it alive through their shared pointer.
    if (m_filteredOrder.size() >= filteredStoresKept)
        m_filtered.remove(m_filteredOrder.takeFirst());
    m_filtered.insert(propertyId, filtered);
    m_filteredOrder.append(propertyId);
    return filtered;
}

} // namespace pms
