/*
 * Reads tenants with their contract and effective property, as cursor pages, as one full list or
 * as a single row. tenantListSql builds the statement and its arguments together from the request.
 * getTenantPage turns the rows into TenantManagementReadRow through fromMap and adds the property
 * chains from one further read, while getAllTenants decodes bare tenants straight from the
 * statement. Paging rests on the pair of sort_name and tenant_id, which the ORDER BY, the cursor
 * condition and cursor() have to share.
 */
#include "core/statement.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_model_columns.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <algorithm>
#include <array>

namespace pms {

namespace pmsr = pms::read;

namespace {

// The tenant columns of the list's rows, in the order tenantOf reads them.
enum TenantField {
    // The values index tenantColumnNames and the positions array, so a new field goes before
    // tenantFieldCount and its column name to the same place in that list.
    tenantIdField,
    ownerField,
    firstNameField,
    lastNameField,
    businessNameField,
    phoneField,
    pictureUrlField,
    idUrlField,
    propertyField,
    updatedAtField,
    createdByField,
    tenantFieldCount
};

const std::array<QString, tenantFieldCount> &tenantColumnNames()
{
    // These are the names the SELECTs give their columns, aliases included: property_id arrives as
    // tenant_property_id, because the list statement also carries the effective property.
    static const std::array<QString, tenantFieldCount> names {QStringLiteral("tenant_id"),
        QStringLiteral("user_id"), QStringLiteral("tenant_first_name"), QStringLiteral("tenant_last_name"),
        QStringLiteral("business_name"), QStringLiteral("tenant_phone"), QStringLiteral("tenant_picture_url"),
        QStringLiteral("tenant_id_url"), QStringLiteral("tenant_property_id"),
        QStringLiteral("tenant_updated_at"), QStringLiteral("tenant_created_by")};
    return names;
}

// The tenant of a list row: value gives a field's stored value, date reads the update time.
template<class Value, class Date>
lease::TenantModel tenantOf(const Value &value, Date &&date)
{
    const auto text = [&value](TenantField field) { return pmsr::asString(value(field)); };
    lease::TenantModel tenant;
    tenant.tenantId = text(tenantIdField);
    tenant.userId = text(ownerField);
    // Unlike the other texts, a missing first name becomes an empty one here.
    tenant.tenantFirstName = text(firstNameField).value_or(QString());
    tenant.tenantLastName = text(lastNameField);
    tenant.businessName = text(businessNameField);
    tenant.tenantPhone = text(phoneField);
    tenant.tenantPictureUrl = text(pictureUrlField);
    tenant.tenantIdUrl = text(idUrlField);
    tenant.propertyId = text(propertyField);
    tenant.updatedAt = date(value(updatedAtField));
    tenant.createdBy = text(createdByField);
    return tenant;
}

// Finds each field by name in a row map, for fromMap; tenantsOfStatement feeds the same tenantOf
// by column position instead.
lease::TenantModel tenantOfRow(const pms::Row &row)
{
    return tenantOf(
        [&row](TenantField field) -> const core::SqlValue & {
            return pmsr::column(row, tenantColumnNames()[field]);
        },
        pms::readDate);
}

// Every row of the statement made into a tenant straight from its columns, found once by name;
// each distinct update time is decoded once.
std::vector<lease::TenantModel> tenantsOfStatement(core::Statement &statement)
{
    std::array<int, tenantFieldCount> positions;
    // -1 marks a field the statement doesn't return, which then reads as NULL. Columns that belong
    // to no field, such as sort_name, are passed over, so both list statements can be decoded
    // here.
    positions.fill(-1);
    for (int c = 0; c < statement.columnCount(); ++c) {
        const auto found = std::ranges::find(tenantColumnNames(), statement.columnName(c));
        if (found != tenantColumnNames().end())
            positions[std::size_t(found - tenantColumnNames().begin())] = c;
    }
    // The lambda holds the statement by reference and reads its current row, so one lambda serves
    // the whole loop, provided it is called between two steps.
    const auto value = [&statement, &positions](TenantField field) {
        return positions[field] < 0 ? core::SqlValue(nullptr) : statement.columnValue(positions[field]);
    };
    StoredDates dates;
    std::vector<lease::TenantModel> tenants;
    while (statement.step())
        tenants.push_back(tenantOf(value, dates));
    return tenants;
}

} // namespace

// Builds the row from one result of the list statement. Property and contract are set only if
// their id is present; the hierarchy is left for copyWithHierarchy. The statement has to deliver
// the aliases read here.
TenantManagementReadRow TenantManagementReadRow::fromMap(const pms::Row &row)
{
    TenantManagementReadRow result;
    const std::optional<QString> owner = pmsr::text(row, QStringLiteral("user_id"));
    result.tenant = tenantOfRow(row);

    const std::optional<QString> effective = pmsr::text(row, QStringLiteral("effective_property_id"));
    // The effective property is the contract's or, without one, the assigned property. The model
    // made from it is provisional: once a chain has been read, copyWithHierarchy puts the chain's
    // last property in its place.
    if (effective) {
        properties::PropertyModel property;
        property.propertyId = effective;
        property.userId = owner;
        property.propertyName
            = pmsr::text(row, QStringLiteral("property_name")).value_or(QStringLiteral("Unknown"));
        property.isPubliclyListed = false;
        property.parentId = pmsr::text(row, QStringLiteral("parent_id"));
        property.propertyType = pmsr::text(row, QStringLiteral("effective_property_type"));
        result.property = std::move(property);
    }
    const std::optional<QString> contractId = pmsr::text(row, QStringLiteral("contract_id"));
    if (contractId) {
        lease::ContractModel contract;
        contract.contractId = contractId;
        contract.userId = owner;
        contract.tenantId = result.tenant.tenantId;
        // The contract carries the effective property too, which the statement takes from the
        // contract first.
        contract.propertyId = effective;
        contract.propertyType
            = pmsr::nullablePropertyType(pmsr::column(row, QStringLiteral("effective_property_type")));
        // A start date that is missing or can't be decoded becomes 1 January 1970 in local time,
        // while the end dates may stay unset.
        contract.contractStartDate = pmsr::date(row, QStringLiteral("contract_start_date"))
                                         .value_or(core::DateTime::local(1970, 1, 1));
        contract.isDurationPreferred = pmsr::isSet(pmsr::column(row, QStringLiteral("duration_preferred")));
        contract.contractEndDate = pmsr::date(row, QStringLiteral("contract_end_date"));
        contract.contractEndedOn = pmsr::date(row, QStringLiteral("contract_ended_on"));
        contract.governmentContractUrl = pmsr::text(row, QStringLiteral("government_contract_url"));
        result.contract = std::move(contract);
    }
    // Without a value the row counts as rank 2, the same as the statement's ELSE branch for a
    // tenant with neither contract nor property.
    result.statusRank = int(pmsr::asInt(pmsr::column(row, QStringLiteral("status_rank"))).value_or(2));
    result.sortName = pmsr::text(row, QStringLiteral("sort_name")).value_or(QString());
    return result;
}

TenantManagementReadRow TenantManagementReadRow::copyWithHierarchy(
    std::vector<properties::PropertyModel> chain) const
{
    TenantManagementReadRow copy = *this;
    // The chain's last element is the row's own property, so it replaces the provisional one. It
    // must be read before the chain is moved away on the next line. An empty chain leaves the
    // property as it was.
    if (!chain.empty())
        copy.property = chain.back();
    copy.hierarchy = std::move(chain);
    return copy;
}

TenantPageCursor TenantManagementReadRow::cursor() const
{
    // Both parts come in the order in which the list is sorted. The name has to be the sort_name
    // computed by SQL, since the next page compares it with that column.
    return {sortName, tenant.tenantId.value_or(QString())};
}

namespace {

// The tenant list's statement, its arguments appended: the rows after the cursor in the list's order,
// at most fetch of them.
QString tenantListSql(const TenantReadRequest &request, const std::optional<TenantPageCursor> &after,
    std::optional<qint64> fetch, std::vector<core::SqlValue> &arguments)
{
    // One WITH serves both cases: a member's access CTE, if there is one, comes before tenant_base
    // in the same list.
    QString sql = QStringLiteral("WITH RECURSIVE ");
    if (!request.isLandlord) {
        sql += pmsr::tenantAccessCte();
        // From here on each piece of text with a question mark appends its value at the same
        // point, because the values are bound by position. Moving a condition means moving its
        // arguments too.
        arguments.insert(arguments.end(), {request.userId, request.ownerId});
    }
    // status_rank is 0 with a contract, 1 with just an assigned property and 2 with neither.
    // sort_name joins first, last and business name with a space each, even for a missing part:
    // "Ana", NULL and "Lima Ltd" give "ana  lima ltd" with two spaces. Trimming removes spaces at
    // the ends only.
    sql += pmsr::readSql(
        QStringLiteral(" tenant_base AS (\n"
                       "           SELECT t.tenant_id, t.user_id,\n"
                       "                  t.tenant_first_name, t.tenant_last_name,\n"
                       "                  t.business_name, t.tenant_phone,\n"
                       "                  t.tenant_picture_url, t.tenant_id_url,\n"
                       "                  t.property_id AS tenant_property_id,\n"
                       "                  t.created_by AS tenant_created_by,\n"
                       "                  t.updated_at AS tenant_updated_at,\n"
                       "                  active.contract_id,\n"
                       "                  active.contract_start_date,\n"
                       "                  active.is_duration_preferred AS duration_preferred,\n"
                       "                  active.contract_end_date, active.contract_ended_on,\n"
                       "                  active.government_contract_url,\n"
                       "                  COALESCE(active.property_id, assigned.property_id)\n"
                       "                    AS effective_property_id,\n"
                       "                  COALESCE(active.property_type, assigned.property_type)\n"
                       "                    AS effective_property_type,\n"
                       "                  assigned.property_name, assigned.parent_id,\n"
                       "                  CASE\n"
                       "                    WHEN active.contract_id IS NOT NULL THEN 0\n"
                       "                    WHEN assigned.property_id IS NOT NULL THEN 1\n"
                       "                    ELSE 2\n"
                       "                  END AS status_rank,\n"
                       "                  LOWER(TRIM(\n"
                       "                    COALESCE(t.tenant_first_name, '') || ' ' ||\n"
                       "                    COALESCE(t.tenant_last_name, '') || ' ' ||\n"
                       "                    COALESCE(t.business_name, '')\n"
                       "                  )) AS sort_name\n"
                       "%1"

                       "         )\n"
                       "         SELECT tenant_base.*\n"
                       "         FROM tenant_base\n"
                       "         LEFT JOIN PmsPropertyRead pr\n"
                       "           ON pr.owner_id = tenant_base.user_id\n"
                       "          AND pr.property_id = tenant_base.effective_property_id\n"
                       "         WHERE "))
               .arg(pmsr::tenantBaseSource());
    // The statement text above has no question mark of its own, so this owner id belongs to the
    // source put in for %1. It comes after the access arguments, as that CTE stands earlier in the
    // text.
    arguments.emplace_back(request.ownerId);

    // Always true, so the WHERE stays valid when no filter applies and each further condition can
    // be joined with AND.
    QStringList conditions {QStringLiteral("1 = 1")};
    // A tenant without an effective property has NULL here, which no IN list matches, so a member
    // doesn't see it.
    if (!request.isLandlord)
        conditions << QStringLiteral("tenant_base.effective_property_id IN (\n"
                                     "        SELECT property_id FROM accessible_property\n"
                                     "      )");
    if (request.statusRank) {
        conditions << QStringLiteral("tenant_base.status_rank = ?");
        arguments.emplace_back(qint64(*request.statusRank));
    }
    if (request.tenantId) {
        conditions << QStringLiteral("tenant_base.tenant_id = ?");
        arguments.emplace_back(*request.tenantId);
    }
    // Without a pattern the search adds no condition. The pattern is bound four times, once for
    // each LIKE below, so the loop count has to follow their number. The exclamation mark is the
    // escape character that the pattern must use for a literal % or _.
    if (const std::optional<QString> pattern = pmsr::likePattern(request.search)) {
        conditions << QStringLiteral(
            "(\n"
            "        tenant_base.sort_name LIKE ? ESCAPE '!' OR\n"
            "        LOWER(COALESCE(tenant_base.business_name, '')) LIKE ? ESCAPE '!' OR\n"
            "        LOWER(COALESCE(tenant_base.tenant_phone, '')) LIKE ? ESCAPE '!' OR\n"
            "        LOWER(COALESCE(pr.hierarchy_names,\n"
            "                       tenant_base.property_name, '')) LIKE ? ESCAPE '!'\n"
            "      )");
        for (int i = 0; i < 4; ++i)
            arguments.emplace_back(*pattern);
    }
    // Continues strictly after the last row seen, with the id deciding between equal names. After
    // ("ana", "t5") the row ("ana", "t6") follows and so does ("bo", "t1"), but ("ana", "t5")
    // isn't repeated. The name is bound twice, for the two comparisons. A row inserted before the
    // cursor doesn't shift the page, as it would with an offset.
    if (after) {
        conditions << QStringLiteral("(\n"
                                     "        tenant_base.sort_name > ? OR\n"
                                     "        (tenant_base.sort_name = ? AND tenant_base.tenant_id > ?)\n"
                                     "      )");
        arguments.insert(arguments.end(), {after->sortName, after->sortName, after->tenantId});
    }
    sql += conditions.join(QStringLiteral(" AND "))
        + QStringLiteral("\n\n         ORDER BY tenant_base.sort_name, tenant_base.tenant_id");
    // Without fetch the statement returns all matching rows, as getAllTenants needs.
    if (fetch) {
        sql += QStringLiteral("\n         LIMIT ?");
        arguments.emplace_back(*fetch);
    }
    return sql;
}

// A landlord's whole book without a filter: the tenant rows alone, in the list's order (the list's
// joins only decide a team member's access and the page's status).
QString wholeBookSql()
{
    // The sort_name expression has to stay the same as in tenantListSql, or getAllTenants would
    // order the tenants differently with and without a filter. The tenant columns carry the same
    // aliases, by which tenantsOfStatement finds them. The owner id is the only argument.
    return pmsr::readSql(
        QStringLiteral("SELECT t.tenant_id, t.user_id, t.tenant_first_name, t.tenant_last_name,\n"
                       "       t.business_name, t.tenant_phone, t.tenant_picture_url,\n"
                       "       t.tenant_id_url, t.property_id AS tenant_property_id,\n"
                       "       t.created_by AS tenant_created_by,\n"
                       "       t.updated_at AS tenant_updated_at,\n"
                       "       LOWER(TRIM(\n"
                       "         COALESCE(t.tenant_first_name, '') || ' ' ||\n"
                       "         COALESCE(t.tenant_last_name, '') || ' ' ||\n"
                       "         COALESCE(t.business_name, '')\n"
                       "       )) AS sort_name\n"
                       "FROM {tenant} t\n"
                       "WHERE t.user_id = ?\n"
                       "ORDER BY sort_name, t.tenant_id"));
}

} // namespace

QCoro::Task<CursorPage<TenantManagementReadRow, TenantPageCursor>> PmsReadRepository::getTenantPage(
    TenantReadRequest request, std::optional<TenantPageCursor> after)
{
    core::Database &db = *co_await m_projection.database();
    std::vector<core::SqlValue> arguments;
    // The window supplies two numbers: fetch becomes the statement's LIMIT, and size goes to
    // pageOf, which makes the page from the rows read.
    const pmsr::PageWindow window = pmsr::PageWindow::of(request.limit, 20, 150);
    const QString sql = tenantListSql(request, after, qint64(window.fetch), arguments);

    std::vector<TenantManagementReadRow> rows;
    QStringList propertyIds;
    // On a worker with its own connection where the store allows it, so a page read never holds up
    // the event loop.
    const std::vector<pms::Row> selected = co_await aggregateQuery(db, sql, arguments);
    for (const pms::Row &row : selected) {
        rows.push_back(TenantManagementReadRow::fromMap(row));
        // The ids are gathered first so that one hierarchy read serves the whole page instead of
        // one read for each row.
        if (rows.back().property && rows.back().property->propertyId)
            propertyIds << *rows.back().property->propertyId;
    }
    const QHash<QString, std::vector<properties::PropertyModel>> chains
        = co_await hierarchyMap(request.ownerId, propertyIds, true);
    for (TenantManagementReadRow &row : rows) {
        // A row without a property looks up the empty id. Where the map holds no chain, value
        // returns an empty one, and copyWithHierarchy then keeps the row as fromMap built it.
        const QString id = row.property ? row.property->propertyId.value_or(QString()) : QString();
        row = row.copyWithHierarchy(chains.value(id));
    }
    co_return pmsr::pageOf<TenantManagementReadRow, TenantPageCursor>(
        std::move(rows), window.size, [](const TenantManagementReadRow &row) { return row.cursor(); });
}

QCoro::Task<std::vector<lease::TenantModel>> PmsReadRepository::getAllTenants(TenantReadRequest request)
{
    core::Database &db = *co_await m_projection.database();
    std::vector<core::SqlValue> arguments;
    // The short statement fits only if nothing narrows the list. The search is judged by
    // likePattern, as in tenantListSql, so a text that yields no pattern counts as no search in
    // both places. A member always takes the full statement, which carries the access check.
    const bool wholeBook = request.isLandlord && !request.statusRank && !request.tenantId
        && !pmsr::likePattern(request.search);
    QString sql;
    if (wholeBook) {
        sql = wholeBookSql();
        arguments.emplace_back(request.ownerId);
    } else {
        // Neither a cursor nor a fetch is passed, so the request's limit has no effect on this
        // read.
        sql = tenantListSql(request, std::nullopt, std::nullopt, arguments);
    }
    // One statement rather than a page at a time (each page sorts the whole book), its rows made
    // into tenants where they were read.
    QCoro::Task<std::any> reading = aggregateDecoded(db, sql, arguments,
        [](core::Statement &statement) { return std::any(tenantsOfStatement(statement)); });
    std::any tenants = co_await std::move(reading);
    // The type named here must be exactly the one the decoder above wrapped, or any_cast throws
    // std::bad_any_cast. Moving the any lets the vector be moved out instead of copied.
    co_return std::any_cast<std::vector<lease::TenantModel>>(std::move(tenants));
}

// Runs the page read with a tenant filter, so a single row gets the same access check, hierarchy
// and defaults as a list row. An unknown tenant and one the member may not see both come back as
// nullopt.
QCoro::Task<std::optional<TenantManagementReadRow>> PmsReadRepository::getTenantRow(
    bool isLandlord, QString ownerId, QString tenantId, QString userId)
{
    TenantReadRequest request;
    request.ownerId = std::move(ownerId);
    request.userId = std::move(userId);
    request.isLandlord = isLandlord;
    request.tenantId = std::move(tenantId);
    request.limit = 1;
    CursorPage<TenantManagementReadRow, TenantPageCursor> page = co_await getTenantPage(std::move(request));
    if (page.items.empty())
        co_return std::nullopt;
    co_return std::move(page.items.front());
}

} // namespace pms
