// Subtree totals of properties, from the ancestor table and the store, or from the read rows.

#include "core/database.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"

namespace pms {

namespace {

// The columns every rollup select gives, in this order, after which the owner and the time of the
// write are added.
const char *const pmsRollupColumns[]
    = {"property_id", "descendant_sites", "descendant_buildings", "descendant_floors", "descendant_rooms",
        "effective_bedrooms", "effective_bathrooms", "subtree_tenant_count", "subtree_active_contracts",
        "subtree_issue_count", "subtree_expense_count", "subtree_double_occupancy_count",
        "subtree_orphan_lease_count", "subtree_issue_amount", "subtree_public_listing_count"};

// Gives the kind of a store row under the alias p, which a select using this text must provide. A
// non-blank property_type wins, trimmed and lower-cased; the market type counts only if it is one
// of the four kinds. So ' Room ' gives 'room', a blank type with market type 'Floor' gives
// 'floor', and a blank type with any other market type gives NULL, which matches none of the
// descendant counts.
const QString pmsStoreKind = QStringLiteral(
    "(CASE WHEN LOWER(TRIM(COALESCE(p.property_type, ''))) <> '' THEN LOWER(TRIM(p.property_type))"
    " WHEN LOWER(TRIM(p.market_property_type)) IN ('site', 'building', 'floor', 'room')"
    " THEN LOWER(TRIM(p.market_property_type)) END)");

// The rollups of the ids (?3 to ?n+2) of the owner (?1) from the ancestor table and the store.
QString pmsRollupSql(qsizetype idCount)
{
    // Numbering starts at 3 because ?1 is the owner and ?2 the write time. Two ids give (?3),
    // (?4), one row each in the VALUES list; with no ids the list would be empty and the SQL
    // invalid, so the caller must return before that.
    QStringList values;
    for (qsizetype i = 0; i < idCount; ++i)
        values << QStringLiteral("(?%1)").arg(i + 3);
    // Tenants, contracts and logs are each totalled per ancestor on their own before the final
    // join: joined together, 2 tenants and 3 contracts of one property would count as 6 rows. The
    // left joins from requested give an id without closure rows a row of zeros. Each id must be
    // listed once, since a repeated one would double its totals. Depth 0 is left out of the
    // descendant counts only. Issues include expenses: one issue and one expense of 50 give 2
    // issues, 1 expense, amount 50. A property with 3 open contracts adds 1 to double occupancy.
    return pms::storeSql(QStringLiteral(
        "WITH requested(property_id) AS (VALUES %1),"
        " subtree AS (SELECT q.property_id AS ancestor_id, c.descendant_id, c.depth FROM requested q"
        " CROSS JOIN PmsPropertyClosure c WHERE c.owner_id = ?%2 AND c.ancestor_id = q.property_id),"
        " relevant_properties AS (SELECT DISTINCT descendant_id AS property_id FROM subtree),"
        " property_totals AS (SELECT s.ancestor_id,"
        " SUM(CASE WHEN s.depth > 0 AND %3 = 'site' THEN 1 ELSE 0 END) AS descendant_sites,"
        " SUM(CASE WHEN s.depth > 0 AND %3 = 'building' THEN 1 ELSE 0 END) AS descendant_buildings,"
        " SUM(CASE WHEN s.depth > 0 AND %3 = 'floor' THEN 1 ELSE 0 END) AS descendant_floors,"
        " SUM(CASE WHEN s.depth > 0 AND %3 = 'room' THEN 1 ELSE 0 END) AS descendant_rooms,"
        " SUM(COALESCE(p.bedroom_count, 0)) AS effective_bedrooms,"
        " SUM(COALESCE(p.bathroom_count, 0)) AS effective_bathrooms,"
        " SUM(CASE WHEN p.is_publicly_listed = 1 THEN 1 ELSE 0 END) AS listing_count"
        " FROM subtree s CROSS JOIN {property} p INDEXED BY idx_pms_source_property_id"
        " ON p.user_id = ?%2 AND p.property_id = s.descendant_id"
        " GROUP BY s.ancestor_id),"
        " tenant_totals AS (SELECT s.ancestor_id, COUNT(t.tenant_id) AS tenant_count FROM subtree s"
        " CROSS JOIN {tenant} t INDEXED BY idx_pms_source_tenant_property ON t.user_id = ?%2"
        " AND t.property_id = s.descendant_id GROUP BY s.ancestor_id),"
        " contract_totals AS (SELECT s.ancestor_id, COUNT(*) AS contract_count FROM subtree s"
        " CROSS JOIN {contract} c INDEXED BY idx_pms_source_contract_property ON c.user_id = ?%2"
        " AND c.property_id = s.descendant_id AND c.contract_ended_on IS NULL GROUP BY s.ancestor_id),"
        " direct_contract_state AS (SELECT rp.property_id, COUNT(*) AS active_count,"
        " MAX(CASE WHEN t.tenant_id IS NULL THEN 1 ELSE 0 END) AS has_orphan FROM relevant_properties rp"
        " CROSS JOIN {property} p INDEXED BY idx_pms_source_property_id ON p.user_id = ?%2"
        " AND p.property_id = rp.property_id"
        " CROSS JOIN {contract} c INDEXED BY idx_pms_source_contract_property ON c.user_id = ?%2"
        " AND c.property_id = rp.property_id AND c.contract_ended_on IS NULL"
        " LEFT JOIN {tenant} t INDEXED BY idx_pms_source_tenant_id ON t.user_id = ?%2 AND t.tenant_id = "
        "c.tenant_id"
        " GROUP BY rp.property_id),"
        " contract_flags AS (SELECT s.ancestor_id, SUM(CASE WHEN d.active_count > 1 THEN 1 ELSE 0 END) "
        "AS double_count,"
        " SUM(CASE WHEN d.has_orphan = 1 THEN 1 ELSE 0 END) AS orphan_count FROM subtree s"
        " CROSS JOIN direct_contract_state d ON d.property_id = s.descendant_id GROUP BY s.ancestor_id),"
        " log_totals AS (SELECT s.ancestor_id, COUNT(l.log_id) AS issue_count,"
        " SUM(CASE WHEN l.log_type = 'expense' THEN 1 ELSE 0 END) AS expense_count,"
        " SUM(CASE WHEN l.log_type = 'expense' THEN COALESCE(l.amount, 0) ELSE 0 END) AS issue_amount"
        " FROM subtree s CROSS JOIN {log} l INDEXED BY idx_pms_log_property_cursor ON l.user_id = ?%2"
        " AND l.property_id = s.descendant_id AND l.log_type IN ('issue', 'expense') AND l.resolved_at "
        "IS NULL"
        " GROUP BY s.ancestor_id)"
        " SELECT q.property_id, COALESCE(pt.descendant_sites, 0) AS descendant_sites,"
        " COALESCE(pt.descendant_buildings, 0) AS descendant_buildings,"
        " COALESCE(pt.descendant_floors, 0) AS descendant_floors, COALESCE(pt.descendant_rooms, 0) AS "
        "descendant_rooms,"
        " COALESCE(pt.effective_bedrooms, 0) AS effective_bedrooms,"
        " COALESCE(pt.effective_bathrooms, 0) AS effective_bathrooms,"
        " COALESCE(tt.tenant_count, 0) AS subtree_tenant_count,"
        " COALESCE(ct.contract_count, 0) AS subtree_active_contracts,"
        " COALESCE(lt.issue_count, 0) AS subtree_issue_count, COALESCE(lt.expense_count, 0) AS "
        "subtree_expense_count,"
        " COALESCE(cf.double_count, 0) AS subtree_double_occupancy_count,"
        " COALESCE(cf.orphan_count, 0) AS subtree_orphan_lease_count,"
        " COALESCE(lt.issue_amount, 0) AS subtree_issue_amount,"
        " COALESCE(pt.listing_count, 0) AS subtree_public_listing_count"
        " FROM requested q LEFT JOIN property_totals pt ON pt.ancestor_id = q.property_id"
        " LEFT JOIN tenant_totals tt ON tt.ancestor_id = q.property_id"
        " LEFT JOIN contract_totals ct ON ct.ancestor_id = q.property_id"
        " LEFT JOIN contract_flags cf ON cf.ancestor_id = q.property_id"
        " LEFT JOIN log_totals lt ON lt.ancestor_id = q.property_id")
                             .arg(values.join(QStringLiteral(", ")), QStringLiteral("1"), pmsStoreKind));
}

// The rollups of the ids (?3 to ?n+2) of the owner (?1) from the projected read rows.
QString pmsImportedRollupSql(qsizetype idCount)
{
    // A plain list for IN here, so two ids give ?3, ?4 without brackets. The list is put into the
    // select twice, yet each id is bound once because the parameters are numbered.
    QStringList numbered;
    for (qsizetype i = 0; i < idCount; ++i)
        numbered << QLatin1Char('?') + QString::number(i + 3);
    const QString ids = numbered.join(QStringLiteral(", "));
    // Adds up the direct counts already held in the read rows; only the orphan flag still comes
    // from contracts and tenants. That flag is grouped to one row per property, so joining it
    // cannot multiply the sums. Unlike the store select, an id with no closure row matching a read
    // row yields no row at all, so its stored rollup stays untouched. Ids are matched with IN, so
    // a repeated id does not double anything.
    return pms::storeSql(QStringLiteral(
        "WITH orphan_properties AS (SELECT c.property_id, MAX(CASE WHEN t.tenant_id IS NULL THEN 1 ELSE 0 "
        "END)"
        " AS has_orphan FROM {contract} c INDEXED BY idx_pms_source_contract_property"
        " LEFT JOIN {tenant} t INDEXED BY idx_pms_source_tenant_id ON t.user_id = c.user_id AND t.tenant_id "
        "= c.tenant_id"
        " WHERE c.user_id = ?1 AND c.contract_ended_on IS NULL AND c.contract_id IS NOT NULL AND "
        "c.property_id IN"
        " (SELECT descendant_id FROM PmsPropertyClosure WHERE owner_id = ?1 AND ancestor_id IN (%1))"
        " GROUP BY c.property_id)"
        " SELECT c.ancestor_id AS property_id,"
        " SUM(CASE WHEN c.depth > 0 AND r.property_type = 'site' THEN 1 ELSE 0 END) AS descendant_sites,"
        " SUM(CASE WHEN c.depth > 0 AND r.property_type = 'building' THEN 1 ELSE 0 END) AS "
        "descendant_buildings,"
        " SUM(CASE WHEN c.depth > 0 AND r.property_type = 'floor' THEN 1 ELSE 0 END) AS descendant_floors,"
        " SUM(CASE WHEN c.depth > 0 AND r.property_type = 'room' THEN 1 ELSE 0 END) AS descendant_rooms,"
        " COALESCE(SUM(COALESCE(r.bedroom_count, 0)), 0) AS effective_bedrooms,"
        " COALESCE(SUM(COALESCE(r.bathroom_count, 0)), 0) AS effective_bathrooms,"
        " COALESCE(SUM(r.direct_tenant_count), 0) AS subtree_tenant_count,"
        " COALESCE(SUM(r.direct_active_contracts), 0) AS subtree_active_contracts,"
        " COALESCE(SUM(r.direct_issue_count), 0) AS subtree_issue_count,"
        " COALESCE(SUM(r.direct_expense_count), 0) AS subtree_expense_count,"
        " SUM(CASE WHEN r.direct_active_contracts > 1 THEN 1 ELSE 0 END) AS subtree_double_occupancy_count,"
        " SUM(CASE WHEN o.has_orphan = 1 THEN 1 ELSE 0 END) AS subtree_orphan_lease_count,"
        " COALESCE(SUM(r.direct_issue_amount), 0) AS subtree_issue_amount,"
        " SUM(CASE WHEN COALESCE(r.is_publicly_listed, 0) = 1 THEN 1 ELSE 0 END) AS "
        "subtree_public_listing_count"
        // The read rows by their key itself: the identity index holds only the key, so a row found
        // through it would be looked up a second time.
        " FROM PmsPropertyClosure c CROSS JOIN PmsPropertyRead r"
        " ON r.owner_id = c.owner_id AND r.property_id = c.descendant_id"
        " LEFT JOIN orphan_properties o ON o.property_id = c.descendant_id"
        " WHERE c.owner_id = ?1 AND c.ancestor_id IN (%1) GROUP BY c.ancestor_id")
                             .arg(ids));
}

} // namespace

// Needs the ancestor rows of the ids to be current, since they decide which store records fall
// into a subtree. The read rows play no part here.
void PmsProjectionService::rebuildRollups(core::Database &db, const QString &ownerId, const QStringList &ids)
{
    // The select is sized from the cleaned list, and the same list is bound, so the placeholders
    // and values agree in number.
    const QStringList cleaned = pms::cleanIds(ids);
    if (cleaned.isEmpty())
        return;
    writeRollupRows(db, ownerId, pmsRollupSql(cleaned.size()), cleaned);
}

// Both the ancestor rows and the read rows of the whole subtrees must be written before this runs,
// as the totals are summed from them. The ids are used as given, without cleaning.
void PmsProjectionService::rebuildImportedRollups(
    core::Database &db, const QString &ownerId, const QStringList &propertyIds)
{
    if (propertyIds.isEmpty())
        return;
    writeRollupRows(db, ownerId, pmsImportedRollupSql(propertyIds.size()), propertyIds);
}

// The select must name its columns as in pmsRollupColumns and keep to the shared numbering: ?1
// owner, ?2 time, ids from ?3.
void PmsProjectionService::writeRollupRows(
    core::Database &db, const QString &ownerId, const QString &select, const QStringList &ids)
{
    // Declared before the savepoint, so it is destroyed after it and covers the whole write.
    const pms::RelaxedSync relaxed(db);
    // The rows go from the select into the table in the same statement: none is decoded and bound
    // again. Every column of the select is a total with 0 for nothing, as the table wants.
    static const QString columns = [] {
        // Joined once, on the first call. A new total needs its name in the array, the same alias
        // in both selects and a column in the table.
        QStringList names;
        for (const char *column : pmsRollupColumns)
            names << QLatin1String(column);
        return names.join(QStringLiteral(", "));
    }();
    // The order of the values is the parameter numbering: owner, time, then the ids. All rows of
    // one call share the same time.
    std::vector<core::SqlValue> args {ownerId, pms::utcNowText()};
    pms::append(args, ids);
    core::Savepoint transaction(db, QStringLiteral("pms_rollups"));
    // The column list fills both the insert and the outer select, so values are matched by name
    // and the inner select's column order does not matter. The numbered parameters span the whole
    // statement, so ?1 is the same owner inside and outside. REPLACE deletes an existing row with
    // the same key before inserting, so a table column not listed here would fall back to its
    // default.
    pms::execute(statements(db),
        QStringLiteral("INSERT OR REPLACE INTO PmsPropertyRollup(owner_id, %1, updated_at)"
                       " SELECT ?1, %1, ?2 FROM (%2)")
            .arg(columns, select),
        args);
    // Reached only when the insert has returned normally; an exception skips it.
    transaction.release();
}

} // namespace pms
