/*
 * Builds and runs the property catalogue's paged query and decodes its rows. getPropertyPage waits
 * for the owner's projection, may probe the full-text index to choose a plan, then gathers
 * conditions for scope or parent, access, search, filters and cursor before cutting the result
 * into a page. Conditions and arguments are two parallel lists: each step appends its placeholders
 * and its values together, in the same order. The SELECT text and the row decoder are also used by
 * the single-property lookup, so column names have to agree between them. A row's cursor holds the
 * very keys the query sorts by.
 */
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"
#include "read_model/rows/pms_property_catalogue_row.h"

#include <QRegularExpression>

#include <algorithm>

namespace pmsr = pms::read;

namespace {

// Sorting makes the text independent of the order in which the values arrive: room, floor and
// floor, room both give "floor,room".
QString joinedSorted(QStringList values)
{
    values.sort();
    return values.join(QLatin1Char(','));
}

// Keeps the three states apart, so that an unset flag does not compare equal to one set to false.
QString optionalFlagKey(const std::optional<bool> &flag)
{
    return flag ? (*flag ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

// Text made of blanks alone counts as absent, just like a missing value.
bool catalogueHasText(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}

} // namespace

// The bounds 0, 10 and 10000 are the open ends of the ranges and do not count as filters; the
// upper ones must agree with the limits in appendPropertyFilters. For the optional flags it is
// being set that counts, so hasActiveIssues set to false is a filter as well.
bool pms::PropertyReadFilter::hasFilters() const
{
    return !propertyTypes.isEmpty() || !propertyConditions.isEmpty() || !occupancyStatus.isEmpty()
        || bedroomMin > 0 || bedroomMax < 10 || bathroomMin > 0 || bathroomMax < 10 || areaMin > 0
        || areaMax < 10000 || hasActiveIssues || hasDoubleOccupancy || hasOrphanLease
        || showOnlyUnresolvedExpenses || isPubliclyListed;
}

// Each criterion has a fixed place in the list, with sets sorted and joined into one entry. A new
// criterion must be added here too, or filters that differ in it alone would compare equal.
QStringList pms::PropertyReadFilter::comparisonKey() const
{
    QStringList conditions;
    for (core::AssetCondition condition : propertyConditions)
        conditions << core::enumName(condition);
    return {joinedSorted(propertyTypes.values()), joinedSorted(conditions),
        joinedSorted(occupancyStatus.values()), QString::number(bedroomMin), QString::number(bedroomMax),
        QString::number(bathroomMin), QString::number(bathroomMax), QString::number(areaMin),
        QString::number(areaMax), optionalFlagKey(hasActiveIssues), optionalFlagKey(hasDoubleOccupancy),
        optionalFlagKey(hasOrphanLease),
        showOnlyUnresolvedExpenses ? QStringLiteral("true") : QStringLiteral("false"),
        optionalFlagKey(isPubliclyListed)};
}

bool pms::PropertyPageRequest::hasDescendantScope() const
{
    return catalogueHasText(descendantScopeRootId);
}

// True when the page is to look through the whole workspace instead of one parent's children. A
// descendant scope takes precedence, even with a search text or filters. A search text of blanks
// alone does not make the search global.
bool pms::PropertyPageRequest::isGlobalSearch() const
{
    if (hasDescendantScope())
        return false;
    return !searchQuery.trimmed().isEmpty() || filter.hasFilters();
}

// Identifies the list that a request describes. The cursor is a separate argument of
// getPropertyPage and no part of the key, so all pages of one list share it.
QStringList pms::PropertyPageRequest::comparisonKey() const
{
    QStringList key {workspaceOwnerId, userId, isLandlord ? QStringLiteral("true") : QStringLiteral("false"),
        parentId.value_or(QStringLiteral("null")), descendantScopeRootId.value_or(QStringLiteral("null")),
        searchQuery, core::enumName(searchType), QString::number(pageSize)};
    key << filter.comparisonKey();
    return key;
}

namespace {

// The decoders over either row form: a Row or a view into a statement's row block.
template<class CatalogueRow>
properties::PropertyModel cataloguePropertyOf(const CatalogueRow &row)
{
    properties::PropertyModel property;
    property.propertyId = pmsr::text(row, QStringLiteral("property_id"));
    property.userId = pmsr::text(row, QStringLiteral("user_id"));
    property.propertyName = pmsr::text(row, QStringLiteral("property_name")).value_or(QString());
    property.propertyArea = pmsr::asDouble(pmsr::column(row, QStringLiteral("property_area")));
    property.bedroomCount = pmsr::asDouble(pmsr::column(row, QStringLiteral("bedroom_count")));
    property.bathroomCount = pmsr::asDouble(pmsr::column(row, QStringLiteral("bathroom_count")));
    property.propertyAddress = pmsr::text(row, QStringLiteral("property_address"));
    property.propertyCondition
        = pmsr::assetCondition(pmsr::column(row, QStringLiteral("property_condition")));
    // The purpose, the rent period and the market type below are converted only when a text is
    // stored; otherwise the model keeps its own default.
    if (const std::optional<QString> purpose = pmsr::text(row, QStringLiteral("listing_purpose")))
        property.listingPurpose = core::propertyListingPurposeFromStoredValue(*purpose);
    if (const std::optional<QString> period = pmsr::text(row, QStringLiteral("rent_period")))
        property.rentPeriod = core::rentPeriodFromStoredValue(*period);
    property.listingPrice = pmsr::asDouble(pmsr::column(row, QStringLiteral("listing_price")));
    property.listingCurrencyCode = pmsr::text(row, QStringLiteral("listing_currency_code"));
    property.isPubliclyListed = pmsr::isSet(pmsr::column(row, QStringLiteral("is_publicly_listed")));
    property.parentId = pmsr::text(row, QStringLiteral("parent_id"));
    property.propertyType = pmsr::text(row, QStringLiteral("property_type"));
    if (const std::optional<QString> market = pmsr::text(row, QStringLiteral("market_property_type")))
        property.marketPropertyType = core::marketPropertyTypeFromStoredValue(*market);
    property.owners = pmsr::decodeOwners(pmsr::column(row, QStringLiteral("owners_json")));
    property.propertyPictureUrls = pmsr::decodeStrings(pmsr::column(row, QStringLiteral("pictures_json")));
    property.updatedAt = pmsr::date(row, QStringLiteral("property_updated_at"));
    property.createdBy = pmsr::text(row, QStringLiteral("property_created_by"));
    return property;
}

// Splits one flat row into property, tenant, contract, agreement and latest payment. Each of the
// last four is filled only when its id column holds a value, and the shared ids are copied across
// by hand because the row carries them once.
template<class CatalogueRow>
pms::PropertyCatalogueReadRow catalogueRowOf(const CatalogueRow &row)
{
    pms::PropertyCatalogueReadRow result;
    result.property = cataloguePropertyOf(row);
    const std::optional<QString> owner = pmsr::text(row, QStringLiteral("user_id"));
    const std::optional<QString> propertyId = pmsr::text(row, QStringLiteral("property_id"));

    const std::optional<QString> tenantId = pmsr::text(row, QStringLiteral("tenant_id"));
    // Without a tenant id result.tenant stays unset, whatever the other tenant columns hold. The
    // contract and the agreement below follow the same rule with their own ids.
    if (tenantId) {
        lease::TenantModel tenant;
        tenant.tenantId = tenantId;
        tenant.userId = owner;
        tenant.tenantFirstName = pmsr::text(row, QStringLiteral("tenant_first_name")).value_or(QString());
        tenant.tenantLastName = pmsr::text(row, QStringLiteral("tenant_last_name"));
        tenant.businessName = pmsr::text(row, QStringLiteral("business_name"));
        tenant.tenantPhone = pmsr::text(row, QStringLiteral("tenant_phone"));
        tenant.tenantPictureUrl = pmsr::text(row, QStringLiteral("tenant_picture_url"));
        tenant.tenantIdUrl = pmsr::text(row, QStringLiteral("tenant_id_url"));
        tenant.propertyId = propertyId;
        tenant.updatedAt = pmsr::date(row, QStringLiteral("tenant_updated_at"));
        tenant.createdBy = pmsr::text(row, QStringLiteral("tenant_created_by"));
        result.tenant = std::move(tenant);
    }
    const std::optional<QString> contractId = pmsr::text(row, QStringLiteral("active_contract_id"));
    if (contractId) {
        lease::ContractModel contract;
        contract.contractId = contractId;
        contract.userId = owner;
        // May be unset: a contract is built from its own id alone, whether or not the row names a
        // tenant.
        contract.tenantId = tenantId;
        contract.propertyId = propertyId;
        contract.propertyType
            = pmsr::nullablePropertyType(pmsr::column(row, QStringLiteral("property_type")));
        // A contract without a readable start date gets 1 January 1970, so code that uses the date
        // has to expect this value.
        contract.contractStartDate = pmsr::date(row, QStringLiteral("contract_start_date"))
                                         .value_or(core::DateTime::local(1970, 1, 1));
        contract.isDurationPreferred = pmsr::isSet(pmsr::column(row, QStringLiteral("duration_preferred")));
        contract.contractEndDate = pmsr::date(row, QStringLiteral("contract_end_date"));
        contract.contractEndedOn = pmsr::date(row, QStringLiteral("contract_ended_on"));
        contract.createdBy = pmsr::text(row, QStringLiteral("contract_created_by"));
        contract.updatedAt = pmsr::date(row, QStringLiteral("contract_updated_at"));
        contract.governmentContractUrl = pmsr::text(row, QStringLiteral("government_contract_url"));
        result.contract = std::move(contract);
    }
    const std::optional<QString> agreementId = pmsr::text(row, QStringLiteral("agreement_id"));
    if (agreementId) {
        lease::AgreementModel agreement;
        agreement.agreementId = agreementId;
        agreement.contractId = contractId;
        agreement.paymentCycle = pmsr::asInt(pmsr::column(row, QStringLiteral("payment_cycle")));
        agreement.rentPrice = pmsr::asDouble(pmsr::column(row, QStringLiteral("rent_price")));
        agreement.userId = owner;
        agreement.propertyId = propertyId;
        agreement.updatedAt = pmsr::date(row, QStringLiteral("agreement_updated_at"));
        agreement.createdBy = pmsr::text(row, QStringLiteral("agreement_created_by"));
        result.agreement = std::move(agreement);
    }
    // Unlike tenant, contract and agreement, the payment is filled in either case: with the latest
    // payment or with an empty one.
    const std::optional<QString> paymentId = pmsr::text(row, QStringLiteral("latest_payment_id"));
    if (paymentId) {
        result.payment.paymentId = paymentId;
        result.payment.agreementId = agreementId;
        result.payment.actualPayedDate = pmsr::date(row, QStringLiteral("latest_payment_date"));
        result.payment.paidAmount
            = pmsr::asDouble(pmsr::column(row, QStringLiteral("latest_payment_amount")));
        result.payment.paidForCycle = pmsr::asInt(pmsr::column(row, QStringLiteral("latest_payment_cycle")));
        result.payment.userId = owner;
        result.payment.propertyId = propertyId;
    } else {
        // The empty payment of a property without one.
        result.payment.paymentId = QString();
        // The ids hold empty strings rather than no value. Checking whether an id is set therefore
        // does not reveal a missing payment; checking whether it is empty does.
        result.payment.agreementId = QString();
        result.payment.userId = QString();
        result.payment.propertyId = QString();
        result.payment.createdBy = QString();
        result.payment.paidAmount = 0.0;
        result.payment.paidForCycle = 0;
    }

    result.directActiveContracts
        = pmsr::intOrZero(pmsr::column(row, QStringLiteral("direct_active_contracts")));
    result.subtreeActiveContracts
        = pmsr::intOrZero(pmsr::column(row, QStringLiteral("subtree_active_contracts")));
    result.directTenantCount = pmsr::intOrZero(pmsr::column(row, QStringLiteral("direct_tenant_count")));
    result.subtreeTenantCount = pmsr::intOrZero(pmsr::column(row, QStringLiteral("subtree_tenant_count")));
    result.directIssueCount = pmsr::intOrZero(pmsr::column(row, QStringLiteral("direct_issue_count")));
    result.subtreeIssueCount = pmsr::intOrZero(pmsr::column(row, QStringLiteral("subtree_issue_count")));
    result.subtreeIssueAmount = pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("subtree_issue_amount")));
    // This count includes the property itself, which descendantPublicListingCount relies on. If
    // the row has no count, a listed property counts as 1 and an unlisted one as 0.
    result.subtreePublicListingCount
        = pmsr::asInt(pmsr::column(row, QStringLiteral("subtree_public_listing_count")))
              .value_or(result.property.isPubliclyListed ? 1 : 0);
    result.effectiveBedrooms = pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("effective_bedrooms")));
    result.effectiveBathrooms = pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("effective_bathrooms")));
    result.descendantSites = pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_sites")));
    result.descendantBuildings = pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_buildings")));
    result.descendantFloors = pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_floors")));
    result.descendantRooms = pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_rooms")));
    // The three sort values are kept on the row because cursor() needs them, together with the
    // property id, to resume after it.
    result.sortBucket = pmsr::intOrZero(pmsr::column(row, QStringLiteral("sort_bucket")));
    result.sortNumber = pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("sort_number")));
    result.sortName = pmsr::text(row, QStringLiteral("sort_name")).value_or(QString());
    return result;
}

} // namespace

// Both row forms run through the same template, so a column added there is decoded the same way
// for a Row and for a view into a row block.
properties::PropertyModel pms::PropertyCatalogueReadRow::propertyFromMap(const pms::Row &row)
{
    return cataloguePropertyOf(row);
}

properties::PropertyModel pms::PropertyCatalogueReadRow::propertyFromMap(const pms::RowBlock::View &row)
{
    return cataloguePropertyOf(row);
}

pms::PropertyCatalogueReadRow pms::PropertyCatalogueReadRow::fromMap(const pms::Row &row)
{
    return catalogueRowOf(row);
}

pms::PropertyCatalogueReadRow pms::PropertyCatalogueReadRow::fromMap(const pms::RowBlock::View &row)
{
    return catalogueRowOf(row);
}

// The four keys of getPropertyPage's ORDER BY, in the same order. The property id comes last and
// separates rows that are equal in the other three, so that a page boundary between them neither
// repeats nor skips one.
pms::PropertyPageCursor pms::PropertyCatalogueReadRow::cursor() const
{
    return {sortBucket, sortNumber, sortName, property.propertyId.value_or(QString())};
}

// Builds the same five counts as getPropertySummary, but from the row already read, without
// another query. The tenants are those of the whole subtree, not just the property's own.
properties::SummaryCountModel pms::PropertyCatalogueReadRow::summary() const
{
    properties::SummaryCountModel model;
    model.propertyId = property.propertyId.value_or(QString());
    model.parentId = property.parentId;
    // The conversion works on column values, so the type text is wrapped in one, with SQL null for
    // a missing type.
    model.propertyType = pmsr::propertyType(
        property.propertyType ? core::SqlValue(*property.propertyType) : core::SqlValue(nullptr));
    model.propertyCounts = {{QStringLiteral("sites"), descendantSites},
        {QStringLiteral("buildings"), descendantBuildings}, {QStringLiteral("floors"), descendantFloors},
        {QStringLiteral("rooms"), descendantRooms}, {QStringLiteral("tenants"), subtreeTenantCount}};
    return model;
}

// Takes the property's own listing out of the subtree count: 3 with the property itself listed
// gives 2. The lower bound covers a count that does not include it: 0 with the property listed
// would otherwise give -1.
qint64 pms::PropertyCatalogueReadRow::descendantPublicListingCount() const
{
    return std::max<qint64>(0, subtreePublicListingCount - (property.isPubliclyListed ? 1 : 0));
}

namespace pms::read {

// The catalogue's SELECT list and rollup join; the index clause goes between the two.
QString catalogueSelect(const QString &indexClause)
{
    // The LEFT JOIN keeps properties that have no rollup row; their subtree figures then fall back
    // to their own. With 2 direct tenants and no rollup, subtree_tenant_count is 2, while the
    // descendant counts are 0. The text ends in WHERE, so the caller must append at least one
    // condition, and the index clause has to apply to r.
    return QStringLiteral(
        "SELECT r.*,\n"
        "        COALESCE(ro.descendant_sites, 0) AS descendant_sites,\n"
        "        COALESCE(ro.descendant_buildings, 0) AS descendant_buildings,\n"
        "        COALESCE(ro.descendant_floors, 0) AS descendant_floors,\n"
        "        COALESCE(ro.descendant_rooms, 0) AS descendant_rooms,\n"
        "        COALESCE(ro.effective_bedrooms, COALESCE(r.bedroom_count, 0)) AS effective_bedrooms,\n"
        "        COALESCE(ro.effective_bathrooms, COALESCE(r.bathroom_count, 0)) AS effective_bathrooms,\n"
        "        COALESCE(ro.subtree_tenant_count, r.direct_tenant_count) AS subtree_tenant_count,\n"
        "        COALESCE(ro.subtree_active_contracts, r.direct_active_contracts) AS "
        "subtree_active_contracts,\n"
        "        COALESCE(ro.subtree_issue_count, r.direct_issue_count) AS subtree_issue_count,\n"
        "        COALESCE(ro.subtree_issue_amount, r.direct_issue_amount) AS subtree_issue_amount,\n"
        "        COALESCE(ro.subtree_public_listing_count, r.is_publicly_listed, 0)\n"
        "          AS subtree_public_listing_count\n"
        "      FROM PmsPropertyRead r %1\n"
        "      LEFT JOIN PmsPropertyRollup ro\n"
        "        ON ro.owner_id = r.owner_id AND ro.property_id = r.property_id\n"
        "      WHERE ")
        .arg(indexClause);
}

} // namespace pms::read

// Turns typed text into a full-text expression in which each word is a prefix and all words must
// match. "Main st. 12" gives "Main"* AND "st"* AND "12"*, and a column puts its name in front, as
// in property_name : (...).
QString pms::PmsReadRepository::ftsQuery(const QString &search, const std::optional<QString> &column)
{
    // A word is a run of letters, digits or underscores of any script; other characters separate
    // words. Quoting each word below keeps one such as OR or NOT from being read as an operator.
    static const QRegularExpression token(
        QStringLiteral("[\\p{L}\\p{N}_]+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList terms;
    QRegularExpressionMatchIterator it = token.globalMatch(search);
    // Words after the eighth are ignored, which bounds the expression. A longer search can
    // therefore match more than its full text would.
    while (it.hasNext() && terms.size() < 8) {
        QString word = it.next().captured(0);
        word.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        terms << QLatin1Char('"') + word + QStringLiteral("\"*");
    }
    // A search of punctuation alone has no words. The quoted empty phrase keeps the MATCH operand
    // a well-formed expression in that case.
    if (terms.isEmpty())
        return QStringLiteral("\"\"");
    const QString joined = terms.join(QStringLiteral(" AND "));
    return column ? *column + QStringLiteral(" : (") + joined + QLatin1Char(')') : joined;
}

namespace {

// No column means that the words may match in any column of the search table. The numeric types
// would end up there too, but both callers deal with them before asking.
std::optional<QString> ftsColumnFor(PropertySearchType type)
{
    switch (type) {
    case PropertySearchType::propertyName:
        return QStringLiteral("property_name");
    case PropertySearchType::tenantName:
        return QStringLiteral("tenant_name");
    case PropertySearchType::ownerName:
        return QStringLiteral("owner_names");
    default:
        return std::nullopt;
    }
}

// These types are matched against number columns and not through the full-text table. The list
// must agree with the first switch in appendPropertySearch: if one were missing here,
// getPropertyPage would probe the text index for it and could return an empty page.
bool isNumericSearch(PropertySearchType type)
{
    return type == PropertySearchType::propertyArea || type == PropertySearchType::bedroomCount
        || type == PropertySearchType::bathroomCount;
}

// The name parts are joined by spaces, so a search for first and last name together can match
// across them. Missing parts count as empty, since a single null would make the whole expression
// null. It holds one placeholder.
const QString catalogueTenantNameLike
    = QStringLiteral("LOWER(COALESCE(r.tenant_first_name, '') || ' ' ||\n"
                     "      COALESCE(r.tenant_last_name, '') || ' ' ||\n"
                     "      COALESCE(r.business_name, '')) LIKE ? ESCAPE '!'");

} // namespace

// Adds at most one condition for the search text. Numeric types come first and ignore the
// full-text index; the others use that index when it is available and LIKE when it is not.
void pms::PmsReadRepository::appendPropertySearch(QStringList &conditions,
    std::vector<core::SqlValue> &arguments, const QString &search, PropertySearchType type,
    const QString &ownerId, bool ftsAvailable) const
{
    // The text is lowered here and the text columns are lowered in the SQL, so that both sides of
    // LIKE agree.
    const QString q = search.trimmed().toLower();
    // If the text gives no pattern, no condition is added and the search restricts nothing.
    const std::optional<QString> pattern = pmsr::likePattern(q);
    if (!pattern)
        return;
    switch (type) {
    case PropertySearchType::propertyArea:
        // The number is compared as text, so this is a pattern match on its digits and not a
        // numeric comparison.
        conditions << QStringLiteral("CAST(COALESCE(r.property_area, '') AS TEXT) LIKE ? ESCAPE '!'");
        arguments.emplace_back(*pattern);
        return;
    case PropertySearchType::bedroomCount:
        // The rollup's figure goes before the property's own, as in the filters and in the value
        // shown. The condition therefore depends on the catalogue's join to ro, as the one for
        // bathrooms does.
        conditions << QStringLiteral(
            "CAST(COALESCE(ro.effective_bedrooms, r.bedroom_count, '') AS TEXT) LIKE ? ESCAPE '!'");
        arguments.emplace_back(*pattern);
        return;
    case PropertySearchType::bathroomCount:
        conditions << QStringLiteral(
            "CAST(COALESCE(ro.effective_bathrooms, r.bathroom_count, '') AS TEXT) LIKE ? ESCAPE '!'");
        arguments.emplace_back(*pattern);
        return;
    default:
        break;
    }
    if (ftsAvailable) {
        // The subquery yields property ids only, so the result order still comes from the outer
        // query. The owner is bound first, then the expression.
        conditions << QStringLiteral("r.property_id IN (\n"
                                     "      SELECT property_id FROM PmsPropertySearch\n"
                                     "      WHERE owner_id = ? AND PmsPropertySearch MATCH ?\n"
                                     "    )");
        arguments.emplace_back(ownerId);
        arguments.emplace_back(ftsQuery(q, ftsColumnFor(type)));
        return;
    }
    // Reached only without the full-text index. Here the whole text is one pattern, whereas
    // ftsQuery matches its words separately and in any order.
    switch (type) {
    case PropertySearchType::propertyName:
        conditions << QStringLiteral("LOWER(r.property_name) LIKE ? ESCAPE '!'");
        arguments.emplace_back(*pattern);
        return;
    case PropertySearchType::tenantName:
        conditions << catalogueTenantNameLike;
        arguments.emplace_back(*pattern);
        return;
    case PropertySearchType::ownerName:
        // The pattern runs over the stored JSON text of the owners as a whole.
        conditions << QStringLiteral("LOWER(COALESCE(r.owners_json, '')) LIKE ? ESCAPE '!'");
        arguments.emplace_back(*pattern);
        return;
    default:
        conditions << QStringLiteral("(\n"
                                     "      LOWER(r.property_name) LIKE ? ESCAPE '!' OR\n"
                                     "      LOWER(COALESCE(r.hierarchy_names, '')) LIKE ? ESCAPE '!' OR\n"
                                     "      %1 OR\n"
                                     "      LOWER(COALESCE(r.owners_json, '')) LIKE ? ESCAPE '!' OR\n"
                                     "      LOWER(COALESCE(r.property_address, '')) LIKE ? ESCAPE '!'\n"
                                     "    )")
                          .arg(catalogueTenantNameLike);
        // One value for each placeholder: name, hierarchy names, the tenant expression put in for
        // %1, owners and address. Another alternative in the SQL needs another round here.
        for (int i = 0; i < 5; ++i)
            arguments.emplace_back(*pattern);
        return;
    }
}

// Adds one condition per active criterion, and the caller joins them with AND. The three lower
// bounds are added even for an untouched filter; at 0 they let through properties with no figure,
// because a missing one counts as 0.
void pms::PmsReadRepository::appendPropertyFilters(
    QStringList &conditions, std::vector<core::SqlValue> &arguments, const pms::PropertyReadFilter &filter)
{
    if (!filter.propertyTypes.isEmpty()) {
        conditions
            << QStringLiteral("r.property_type IN (%1)").arg(pms::placeholders(filter.propertyTypes.size()));
        for (const QString &type : filter.propertyTypes)
            arguments.emplace_back(type);
    }
    if (!filter.propertyConditions.isEmpty()) {
        conditions << QStringLiteral("r.property_condition IN (%1)")
                          .arg(pms::placeholders(filter.propertyConditions.size()));
        for (core::AssetCondition condition : filter.propertyConditions)
            arguments.emplace_back(core::enumName(condition));
    }
    // Several chosen states widen the result, so they are joined with OR. With 10 rooms, 4 active
    // contracts match both rentedSp and partiallyOccupied; no contract but 2 tenants is pending;
    // neither contracts nor tenants is vacant.
    if (!filter.occupancyStatus.isEmpty()) {
        QStringList alternatives;
        if (filter.occupancyStatus.contains(QStringLiteral("vacant")))
            alternatives << QStringLiteral("COALESCE(ro.subtree_active_contracts, 0) = 0 AND "
                                           "COALESCE(ro.subtree_tenant_count, 0) = 0");
        if (filter.occupancyStatus.contains(QStringLiteral("pending")))
            alternatives << QStringLiteral("COALESCE(ro.subtree_active_contracts, 0) = 0 AND "
                                           "COALESCE(ro.subtree_tenant_count, 0) > 0");
        if (filter.occupancyStatus.contains(QStringLiteral("rentedSp")))
            alternatives << QStringLiteral("COALESCE(ro.subtree_active_contracts, 0) > 0");
        if (filter.occupancyStatus.contains(QStringLiteral("partiallyOccupied")))
            alternatives << QStringLiteral("COALESCE(ro.subtree_active_contracts, 0) > 0 AND\n"
                                           "        COALESCE(ro.descendant_rooms, 0) > "
                                           "COALESCE(ro.subtree_active_contracts, 0)");
        // AND binds tighter than OR, so the alternatives need no brackets of their own, but the
        // group does: without them the OR would break up the surrounding AND chain. A set holding
        // none of the four known states adds no condition.
        if (!alternatives.isEmpty())
            conditions << QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    conditions << QStringLiteral("COALESCE(ro.effective_bedrooms, r.bedroom_count, 0) >= ?");
    arguments.emplace_back(filter.bedroomMin);
    // An upper bound of 10 means 10 or more and adds no condition. A property with 12 bedrooms
    // passes at 10 but not at 9. Bathrooms work the same way.
    if (filter.bedroomMax < 10) {
        conditions << QStringLiteral("COALESCE(ro.effective_bedrooms, r.bedroom_count, 0) <= ?");
        arguments.emplace_back(filter.bedroomMax);
    }
    conditions << QStringLiteral("COALESCE(ro.effective_bathrooms, r.bathroom_count, 0) >= ?");
    arguments.emplace_back(filter.bathroomMin);
    if (filter.bathroomMax < 10) {
        conditions << QStringLiteral("COALESCE(ro.effective_bathrooms, r.bathroom_count, 0) <= ?");
        arguments.emplace_back(filter.bathroomMax);
    }
    conditions << QStringLiteral("COALESCE(r.property_area, 0) >= ?");
    arguments.emplace_back(filter.areaMin);
    // 10000 is likewise the open end of the area range, so larger properties pass there.
    if (filter.areaMax < 10000) {
        conditions << QStringLiteral("COALESCE(r.property_area, 0) <= ?");
        arguments.emplace_back(filter.areaMax);
    }
    // Unset adds nothing, true asks for at least one issue in the subtree and false for none.
    // Without a rollup row the property's own issues decide.
    if (filter.hasActiveIssues)
        conditions << (*filter.hasActiveIssues
                ? QStringLiteral("COALESCE(ro.subtree_issue_count, r.direct_issue_count, 0) > 0")
                : QStringLiteral("COALESCE(ro.subtree_issue_count, r.direct_issue_count, 0) = 0"));
    // Double occupancy has no figure on the property row to fall back on, so a property without a
    // rollup row counts as having none. The same holds for orphan leases and expenses.
    if (filter.hasDoubleOccupancy)
        conditions << (*filter.hasDoubleOccupancy
                ? QStringLiteral("COALESCE(ro.subtree_double_occupancy_count, 0) > 0")
                : QStringLiteral("COALESCE(ro.subtree_double_occupancy_count, 0) = 0"));
    if (filter.hasOrphanLease)
        conditions << (*filter.hasOrphanLease
                ? QStringLiteral("COALESCE(ro.subtree_orphan_lease_count, 0) > 0")
                : QStringLiteral("COALESCE(ro.subtree_orphan_lease_count, 0) = 0"));
    // A plain switch: when off it adds no condition, so properties with and without such expenses
    // both appear.
    if (filter.showOnlyUnresolvedExpenses)
        conditions << QStringLiteral("COALESCE(ro.subtree_expense_count, 0) > 0");
    // Looks at the property's own listing, not at those below it, unlike the subtree conditions
    // above.
    if (filter.isPubliclyListed) {
        conditions << QStringLiteral("COALESCE(r.is_publicly_listed, 0) = ?");
        arguments.emplace_back(qint64(*filter.isPubliclyListed ? 1 : 0));
    }
}

// Gives the page that follows the cursor, or the first page without one. It waits for the owner's
// projection first, because the rows and their sort keys come from the projected tables.
QCoro::Task<pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>>
pms::PmsReadRepository::getPropertyPage(
    pms::PropertyPageRequest request, std::optional<pms::PropertyPageCursor> after)
{
    using Page = pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>;
    co_await m_projection.ensureOwnerReady(request.workspaceOwnerId);
    core::Database &db = *co_await m_projection.database();

    const QString q = request.searchQuery.trimmed().toLower();
    const bool ftsAvailable = m_projection.ftsAvailable();
    QString indexClause;
    // Only a global text search is probed. No match at all ends the call without the main query.
    // The probe knows nothing of the user's access, so it serves just for this exit and the choice
    // of index; the main query still applies the access predicate.
    if (request.isGlobalSearch() && !q.isEmpty() && ftsAvailable && !isNumericSearch(request.searchType)) {
        const std::vector<pms::Row> probe = pms::selectRows(statements(db),
            QStringLiteral("SELECT 1 FROM PmsPropertySearch\n"
                           "        WHERE owner_id = ? AND PmsPropertySearch MATCH ? LIMIT 257"),
            {request.workspaceOwnerId, ftsQuery(q, ftsColumnFor(request.searchType))});
        if (probe.empty())
            co_return Page::empty();
        // A large match set is read in catalogue order instead of sorted.
        if (probe.size() > 256)
            indexClause = QStringLiteral("INDEXED BY idx_pms_property_read_global_sort");
    }

    // The owner is the first placeholder of the statement and so the first argument. Everything
    // below appends behind it.
    QStringList conditions {QStringLiteral("r.owner_id = ?"), pmsr::sourceExistsCondition()};
    std::vector<core::SqlValue> arguments {request.workspaceOwnerId};
    if (request.hasDescendantScope()) {
        const QString root = request.descendantScopeRootId->trimmed();
        // One list of the root's descendants, from the closure and from the source links of rows
        // not yet in it, whose rows are then found by their key: a scope costs what its subtree
        // holds, not what the workspace holds.
        indexClause = QStringLiteral("INDEXED BY idx_pms_property_read_identity");
        // The root itself is left out on both sides: the closure part asks for depth above 0 and
        // the chain starts from the root's children at depth 1. A property found by both parts
        // appears once in the page, since IN only tests membership. The depth limit ends the walk
        // when the store's links form a loop.
        conditions << pmsr::readSql(
            QStringLiteral("r.property_id IN (\n"
                           "        WITH RECURSIVE scope_chain(property_id, depth) AS (\n"
                           "          SELECT p.property_id, 1\n"
                           "          FROM {property} p\n"
                           "          WHERE p.user_id = ? AND p.parent_id = ?\n"
                           "          UNION ALL\n"
                           "          SELECT child.property_id, scope_chain.depth + 1\n"
                           "          FROM scope_chain\n"
                           "          JOIN {property} child\n"
                           "            ON child.user_id = ?\n"
                           "           AND child.parent_id = scope_chain.property_id\n"
                           "          WHERE scope_chain.depth < 64\n"
                           "        )\n"
                           "        SELECT c.descendant_id FROM PmsPropertyClosure c\n"
                           "        WHERE c.owner_id = ? AND c.ancestor_id = ? AND c.depth > 0\n"
                           "        UNION ALL\n"
                           "        SELECT property_id FROM scope_chain\n"
                           "      )"));
        // Five values in text order: owner and root for the children that start the chain, owner
        // for its further steps, owner and root for the closure.
        arguments.insert(arguments.end(),
            {request.workspaceOwnerId, root, request.workspaceOwnerId, request.workspaceOwnerId, root});
    } else if (!request.isGlobalSearch()) {
        // Neither scope nor search: the page lists the direct children of one parent. Without a
        // parent id it lists the top level, where the stored parent may be null or an empty
        // string.
        if (request.parentId && !request.parentId->isEmpty()) {
            conditions << QStringLiteral("r.parent_id = ?");
            arguments.emplace_back(*request.parentId);
        } else {
            conditions << QStringLiteral("COALESCE(r.parent_id, '') = ''");
        }
    }
    pmsr::appendAccessPredicate(conditions, arguments, request.isLandlord, QStringLiteral("r.owner_id"),
        QStringLiteral("r.property_id"), request.userId);
    // The search text goes in untouched, since appendPropertySearch trims and lowers it just as q
    // was prepared for the probe.
    appendPropertySearch(conditions, arguments, request.searchQuery, request.searchType,
        request.workspaceOwnerId, ftsAvailable);
    appendPropertyFilters(conditions, arguments, request.filter);
    // The comparison is strict, so the cursor's own row is not repeated. After (1, 5, "b", "p7")
    // the row (1, 5, "b", "p8") still qualifies through its id alone.
    if (after) {
        // The row value orders as the chain of ORs over the keys does, and lets SQLite seek the sort
        // index to the cursor, so that a deep page costs what the first one does.
        conditions << QStringLiteral(
            "(r.sort_bucket, r.sort_number, r.sort_name, r.property_id) > (?, ?, ?, ?)");
        arguments.insert(
            arguments.end(), {after->sortBucket, after->sortNumber, after->sortName, after->propertyId});
    }
    const pms::read::PageWindow window = pms::read::PageWindow::of(request.pageSize, 10, 200);
    // LIMIT is the last placeholder of the statement, so its value must be appended after those of
    // all conditions.
    arguments.emplace_back(qint64(window.fetch));
    const QString sql = pms::read::catalogueSelect(indexClause) + conditions.join(QStringLiteral(" AND "))
        + QStringLiteral(
            "\n      ORDER BY r.sort_bucket, r.sort_number, r.sort_name, r.property_id\n      LIMIT ?");

    // The block is read through views, so each row is decoded in place without building a Row for
    // it first.
    const pms::RowBlock block = pms::selectRowBlock(statements(db), sql, arguments);
    std::vector<pms::PropertyCatalogueReadRow> rows;
    rows.reserve(size_t(block.size()));
    for (qsizetype i = 0; i < block.size(); ++i)
        rows.push_back(pms::PropertyCatalogueReadRow::fromMap(block[i]));
    // The query is limited by window.fetch, while the page is cut to window.size. The function
    // passed along supplies the cursor of a row, from which the next page can resume.
    co_return pms::read::pageOf<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>(
        std::move(rows), window.size, [](const pms::PropertyCatalogueReadRow &row) { return row.cursor(); });
}
