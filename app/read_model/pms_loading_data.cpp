/*
 * Builds placeholder read rows and a small ledger store from constants, without reading a
 * database. Ids are a fixed prefix plus an index, so the property, tenant, contract and reminder
 * values made for one index refer to each other. The reminder row starts from the tenant row of
 * the same index, and the ledger reuses tenant 0 and links its other records to it by ids ending
 * in 0. No state is kept between calls, so the same arguments give the same values.
 */
#include "read_model/pms_loading_data.h"

namespace pms {

namespace {

// The index is appended in decimal: "loading-tenant-" with 3 gives "loading-tenant-3". Rows that
// should refer to one another must use the same prefix and index.
QString loadingId(const char *prefix, int index)
{
    return QString::fromLatin1(prefix) + QString::number(index);
}

// A constant date instead of the current time keeps the placeholder output equal from one call to
// the next.
core::DateTime loadingStart()
{
    return core::DateTime::local(2026, 1, 1);
}

} // namespace

// The row is filled as a column map and converted by fromMap, so the keys here have to stay in
// step with the column names that fromMap reads.
pms::PropertyCatalogueReadRow PmsLoadingData::property(int index, core::PropertyType level)
{
    const bool site = level == core::PropertyType::site;
    const bool room = level == core::PropertyType::room;
    Row row;
    row.insert(QStringLiteral("property_id"), loadingId("loading-property-", index));
    row.insert(QStringLiteral("property_name"), QStringLiteral("Property name"));
    row.insert(QStringLiteral("property_type"), core::enumName(level));
    // A site is the top level and gets no parent_id. The other levels share one parent id whatever
    // their index, so they look like children of the same parent.
    if (!site)
        row.insert(QStringLiteral("parent_id"), QStringLiteral("loading-parent"));
    row.insert(QStringLiteral("property_address"), QStringLiteral("Property location"));
    row.insert(QStringLiteral("property_area"), 120.0);
    row.insert(QStringLiteral("tenant_id"), loadingId("loading-tenant-", index));
    row.insert(QStringLiteral("tenant_first_name"), QStringLiteral("Tenant"));
    row.insert(QStringLiteral("tenant_last_name"), QStringLiteral("Name"));
    row.insert(QStringLiteral("active_contract_id"), loadingId("loading-contract-", index));
    for (const char *column : {"direct_active_contracts", "subtree_active_contracts", "direct_tenant_count",
             "subtree_tenant_count"})
        row.insert(QString::fromLatin1(column), qint64(1));
    // The three descendant counts depend on the level, as buildings, floors and rooms: a site gets
    // 2, 4 and 8, a building 0, 4 and 8, a room 0, 0 and 0, and other levels 0, 0 and 8.
    row.insert(QStringLiteral("descendant_buildings"), qint64(site ? 2 : 0));
    row.insert(
        QStringLiteral("descendant_floors"), qint64(site || level == core::PropertyType::building ? 4 : 0));
    row.insert(QStringLiteral("descendant_rooms"), qint64(room ? 0 : 8));
    row.insert(QStringLiteral("effective_bedrooms"), qint64(2));
    row.insert(QStringLiteral("effective_bathrooms"), qint64(1));
    return pms::PropertyCatalogueReadRow::fromMap(row);
}

pms::TenantManagementReadRow PmsLoadingData::tenant(int index)
{
    pms::TenantManagementReadRow row;
    row.tenant.tenantId = loadingId("loading-tenant-", index);
    row.tenant.tenantFirstName = QStringLiteral("Tenant");
    row.tenant.tenantLastName = QStringLiteral("Name");
    // Even indexes get a business name and odd ones do not, so a list shows both kinds: 0 and 2
    // have one, 1 and 3 have none.
    if (index % 2 == 0)
        row.tenant.businessName = QStringLiteral("Business name");
    row.tenant.tenantPhone = QStringLiteral("+251 900 000 000");
    lease::ContractModel contract;
    contract.contractId = loadingId("loading-contract-", index);
    contract.contractStartDate = loadingStart();
    contract.isDurationPreferred = false;
    row.contract = contract;
    properties::PropertyModel property;
    property.propertyId = loadingId("loading-property-", index);
    property.propertyName = QStringLiteral("Room");
    property.isPubliclyListed = false;
    property.propertyType = QStringLiteral("room");
    row.property = property;
    // The hierarchy holds just the room itself, with no levels above it.
    row.hierarchy = {property};
    row.statusRank = 0;
    row.sortName = QStringLiteral("tenant name");
    return row;
}

pms::ReminderReadRow PmsLoadingData::reminder(int index)
{
    // Tenant, property and hierarchy are copied from tenant(index), which keeps a reminder
    // consistent with the tenant row of the same index.
    const pms::TenantManagementReadRow base = tenant(index);
    pms::ReminderReadRow row;
    row.termId = loadingId("loading-term-", index);
    row.termIndex = index;
    row.dueDate = loadingStart();
    row.amount = 12500.0;
    row.cycleMonths = 1;
    row.totalDurationPaidFor = 3;
    row.contractDuration = 12;
    row.isFinished = false;
    row.contract.contractId = loadingId("loading-contract-", index);
    row.contract.propertyType = core::PropertyType::room;
    row.contract.contractStartDate = loadingStart();
    row.contract.isDurationPreferred = false;
    row.agreement.paymentCycle = 1;
    row.tenant = base.tenant;
    // The dereference relies on tenant() setting the property on its single path; it must go on
    // doing so.
    row.property = *base.property;
    row.hierarchy = base.hierarchy;
    return row;
}

// Builds a store with one property, tenant, contract, agreement and payment. Only the property id
// and the level come from the caller.
std::shared_ptr<const PMSDataStore> PmsLoadingData::ledger(
    const QString &propertyId, core::PropertyType level)
{
    PMSDataStore::Inputs inputs;
    properties::PropertyModel property;
    property.propertyId = propertyId;
    property.propertyName = QStringLiteral("Property name");
    property.isPubliclyListed = false;
    property.propertyType = core::enumName(level);
    inputs.properties = {property};
    // tenant(0) carries the id "loading-tenant-0", which the contract below names as its tenant;
    // the two must change together.
    inputs.tenants = {tenant(0).tenant};
    lease::ContractModel contract;
    contract.contractId = QStringLiteral("loading-contract-0");
    contract.tenantId = QStringLiteral("loading-tenant-0");
    contract.propertyId = propertyId;
    contract.propertyType = level;
    contract.contractStartDate = loadingStart();
    // 1 January to 1 April 2026 spans three months, while the single payment below covers one
    // cycle at the full rent price of 12500.
    contract.contractEndDate = core::DateTime::local(2026, 4, 1);
    contract.isDurationPreferred = false;
    inputs.contracts = {contract};
    lease::AgreementModel agreement;
    agreement.agreementId = QStringLiteral("loading-agreement-0");
    agreement.contractId = QStringLiteral("loading-contract-0");
    agreement.paymentCycle = 1;
    agreement.rentPrice = 12500.0;
    inputs.agreements = {agreement};
    lease::PaymentModel payment;
    payment.paymentId = QStringLiteral("loading-payment-0");
    payment.agreementId = QStringLiteral("loading-agreement-0");
    payment.actualPayedDate = loadingStart();
    payment.paidAmount = 12500.0;
    payment.paidForCycle = 1;
    inputs.payments = {payment};
    // The inputs are handed over here and must not be read afterwards.
    return PMSDataStore::build(std::move(inputs));
}

} // namespace pms
