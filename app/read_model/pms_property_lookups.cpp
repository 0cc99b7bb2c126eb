/*
 * Answers lookups for single properties, short id lists and whole-portfolio totals.
 * getPropertyById and getPropertySummary first wait for the owner's projection and then read the
 * projected tables. getPropertyForEdit and getPortfolioTotals wait only for the database and read
 * the store's own tables, so they do not depend on how far the projection has come. The hierarchy
 * lookups combine both: ancestor chains come from the closure table, and ids it does not hold are
 * resolved through the store's parent links. Bound values are positional throughout, so arguments
 * are pushed in the order in which their placeholders stand in the SQL text.
 */
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"

namespace pms {

namespace pmsr = pms::read;

namespace {

// Spliced as %1 into both hierarchy queries, which therefore must name the property table p. Each
// query puts descendant_id and depth in front of these columns, and propertyFromRaw decodes the
// rest.
const QString hierarchyColumns
    = QStringLiteral("p.property_id, p.user_id, p.property_name, p.property_area,\n"
                     "                  p.bedroom_count, p.bathroom_count, p.property_address,\n"
                     "                  p.parent_id, p.property_type, p.owners,\n"
                     "                  p.property_picture_urls, p.updated_at, p.created_by");

// Groups rows into one list per descendant, keeping the row order within each list. positions maps
// a descendant id to its index in result and is shared across chunks and across both queries. An
// index is stored rather than a reference because result may reallocate as it grows.
void appendHierarchyRows(
    const std::vector<pms::Row> &rows, PropertyHierarchies &result, QHash<QString, qsizetype> &positions)
{
    for (const pms::Row &row : rows) {
        // A row without a descendant id cannot be assigned to a list and is skipped.
        const std::optional<QString> descendant = pmsr::text(row, QStringLiteral("descendant_id"));
        if (!descendant)
            continue;
        // The first row of a descendant opens its list, later ones append to it. Rows (A, site),
        // (A, floor), (B, site) give A two entries at index 0 and B one entry at index 1.
        auto it = positions.constFind(*descendant);
        qsizetype position = 0;
        if (it == positions.constEnd()) {
            position = qsizetype(result.size());
            positions.insert(*descendant, position);
            result.emplace_back(*descendant, std::vector<properties::PropertyModel> {});
        } else {
            position = *it;
        }
        result[size_t(position)].second.push_back(pmsr::propertyFromRaw(row));
    }
}

} // namespace

// Reads one catalogue row from the projection. An unknown property and one outside the user's
// access both give nullopt, so the caller cannot tell the two apart.
QCoro::Task<std::optional<PropertyCatalogueReadRow>> PmsReadRepository::getPropertyById(
    bool isLandlord, QString ownerId, QString propertyId, QString userId)
{
    co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    QStringList conditions {
        QStringLiteral("r.owner_id = ?"), QStringLiteral("r.property_id = ?"), pmsr::sourceExistsCondition()};
    // These two values fill the owner and property placeholders. appendAccessPredicate receives
    // both lists and extends them after these, which keeps text and values in step.
    std::vector<core::SqlValue> arguments {ownerId, propertyId};
    pmsr::appendAccessPredicate(conditions, arguments, isLandlord, QStringLiteral("r.owner_id"),
        QStringLiteral("r.property_id"), userId);
    const std::vector<pms::Row> rows = pms::selectRows(db,
        pmsr::catalogueSelect() + conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" LIMIT 1"),
        arguments);
    if (rows.empty())
        co_return std::nullopt;
    co_return PropertyCatalogueReadRow::fromMap(rows.front());
}

// Reads the store's row itself instead of the projected one and does not wait for the owner's
// projection, so an edit form starts from the stored values. An empty owner, user or property id
// ends the call before the database is requested.
QCoro::Task<std::optional<properties::PropertyModel>> PmsReadRepository::getPropertyForEdit(
    bool isLandlord, QString ownerId, QString propertyId, QString userId)
{
    if (ownerId.isEmpty() || userId.isEmpty() || propertyId.isEmpty())
        co_return std::nullopt;
    core::Database &db = *co_await m_projection.database();
    QString sql;
    std::vector<core::SqlValue> arguments;
    // For a team member the access CTE has to open the statement, so its values also come first
    // and the owner and property ids are appended behind them. A landlord's statement has no CTE
    // and no access condition.
    if (!isLandlord) {
        std::pair<std::vector<core::SqlValue>, QString> access
            = pmsr::sourceAccessCte(false, ownerId, userId);
        sql = access.second;
        arguments = std::move(access.first);
    }
    sql += pmsr::readSql(QStringLiteral("\n      SELECT p.* FROM {property} p\n"
                                        "      WHERE p.user_id = ? AND p.property_id = ?\n      "));
    arguments.insert(arguments.end(), {ownerId, propertyId});
    if (!isLandlord)
        sql += QStringLiteral("AND p.property_id IN (SELECT property_id FROM accessible_property)");
    sql += QStringLiteral("\nLIMIT 1");
    const std::vector<pms::Row> rows = pms::selectRows(db, sql, arguments);
    if (rows.empty())
        co_return std::nullopt;

    // The row is rebuilt as a JSON object so that PropertyModel::fromJson can decode it. Columns
    // are copied as stored first; the list columns and the listing flag are then overwritten with
    // decoded values.
    core::OrderedJson map = core::OrderedJson::object();
    for (auto it = rows.front().constBegin(); it != rows.front().constEnd(); ++it) {
        // This column is kept out of the JSON that the model is built from.
        if (it.key() == QLatin1String("hierarchy_type"))
            continue;
        map[core::toStdString(it.key())] = pmsr::jsonOf(it.value());
    }
    // The copied values of these two columns are replaced by decoded lists, or by JSON null where
    // decoding gives no list. This has to run after the copy loop, which would otherwise put the
    // raw values back.
    for (const char *key : {"owners", "property_picture_urls"}) {
        const std::optional<core::OrderedJson> list
            = pmsr::decodeJsonList(pmsr::column(rows.front(), QString::fromLatin1(key)));
        map[key] = list ? *list : core::OrderedJson(nullptr);
    }
    // The flag counts as set when it reads as the integer 1 or as the text "true" in any letter
    // case. Null and other values become false, so the model receives a real boolean.
    const core::SqlValue &listed = pmsr::column(rows.front(), QStringLiteral("is_publicly_listed"));
    const std::optional<QString> listedText = pms::readText(listed);
    map["is_publicly_listed"]
        = pmsr::asInt(listed) == 1 || (listedText && listedText->toLower() == QLatin1String("true"));
    co_return properties::PropertyModel::fromJson(map);
}

// Gives each property's chain from its topmost ancestor down to the property itself. The result is
// not in the order of propertyIds: ids found in the closure come first, then those found by
// climbing, and ids found by neither are left out.
QCoro::Task<PropertyHierarchies> PmsReadRepository::getPropertyHierarchies(
    QString ownerId, QStringList propertyIds, bool preferSourceImmediately)
{
    const QStringList ids = pms::cleanIds(propertyIds);
    PropertyHierarchies result;
    if (ids.isEmpty())
        co_return result;
    // With preferSourceImmediately the call waits only for installation, not for the owner's
    // projection. The closure may then lack some of the ids, which the climb below makes up for.
    if (preferSourceImmediately)
        co_await m_projection.ensureInstalled();
    else
        co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();

    QHash<QString, qsizetype> positions;
    // Chunks bound the number of values per statement: a full chunk binds 350 ids and the owner,
    // 351 in all.
    for (const QStringList &chunk : pms::chunked(ids, 350)) {
        std::vector<core::SqlValue> arguments {ownerId};
        pms::append(arguments, chunk);
        // CROSS JOIN makes SQLite keep the closure as the outer loop, and INDEXED BY makes the
        // statement fail to prepare if that index does not exist. Sorting by depth downwards puts
        // the farthest ancestor first, the order that appendHierarchyRows preserves.
        const QString sql
            = pmsr::readSql(QStringLiteral("SELECT c.descendant_id, c.depth,\n                  %1\n"
                                           "           FROM PmsPropertyClosure c\n"
                                           "           CROSS JOIN {property} p INDEXED BY "
                                           "idx_pms_source_property_id\n"
                                           "             ON p.property_id = c.ancestor_id AND "
                                           "p.user_id = c.owner_id\n"
                                           "           WHERE c.owner_id = ?\n"
                                           "             AND c.descendant_id IN (%2)\n"
                                           "           ORDER BY c.descendant_id, c.depth DESC"))
                  .arg(hierarchyColumns, pms::placeholders(chunk.size()));
        appendHierarchyRows(pms::selectRows(db, sql, arguments), result, positions);
    }

    // An id with at least one closure row counts as found. The climb therefore never appends a
    // second chain to a list that the closure has already filled.
    QStringList missing;
    for (const QString &id : ids) {
        if (!positions.contains(id))
            missing << id;
    }
    // Properties not yet in the closure table: climb the store's parent links.
    for (const QStringList &chunk : pms::chunked(missing, 300)) {
        std::vector<core::SqlValue> arguments {ownerId};
        pms::append(arguments, chunk);
        // The owner is bound three times around the ids: for the starting rows, for the parent
        // join and for the final join. A full chunk of 300 ids thus binds 303 values.
        arguments.insert(arguments.end(), {ownerId, ownerId});
        // Each id starts as its own descendant at depth 0 and every step adds the parent, until no
        // parent row matches. For a room on a floor of a building the depths are 0, 1 and 2,
        // returned as building, floor, room. UNION ALL drops no repeats, so the depth limit of 64
        // is what ends a climb through parent links that form a loop.
        const QString sql = pmsr::readSql(
            QStringLiteral("WITH RECURSIVE property_chain(\n"
                           "             descendant_id, property_id, parent_id, depth\n"
                           "           ) AS (\n"
                           "             SELECT p.property_id, p.property_id, p.parent_id, 0\n"
                           "             FROM {property} p\n"
                           "             WHERE p.user_id = ? AND p.property_id IN (%2)\n"
                           "             UNION ALL\n"
                           "             SELECT chain.descendant_id, parent.property_id,\n"
                           "                    parent.parent_id, chain.depth + 1\n"
                           "             FROM property_chain chain\n"
                           "             JOIN {property} parent\n"
                           "               ON parent.user_id = ?\n"
                           "              AND parent.property_id = chain.parent_id\n"
                           "             WHERE chain.depth < 64\n"
                           "           )\n"
                           "           SELECT chain.descendant_id, chain.depth,\n"
                           "                  %1\n"
                           "           FROM property_chain chain\n"
                           "           CROSS JOIN {property} p INDEXED BY "
                           "idx_pms_source_property_id\n"
                           "             ON p.user_id = ? AND p.property_id = "
                           "chain.property_id\n"
                           "           ORDER BY chain.descendant_id, chain.depth DESC"))
                                .arg(hierarchyColumns, pms::placeholders(chunk.size()));
        appendHierarchyRows(pms::selectRows(db, sql, arguments), result, positions);
    }
    co_return result;
}

// The same chains keyed by property id. An id without a chain has no key, so callers need a lookup
// that copes with a missing entry.
QCoro::Task<QHash<QString, std::vector<properties::PropertyModel>>> PmsReadRepository::hierarchyMap(
    QString ownerId, QStringList propertyIds, bool preferSourceImmediately)
{
    PropertyHierarchies hierarchies
        = co_await getPropertyHierarchies(ownerId, propertyIds, preferSourceImmediately);
    QHash<QString, std::vector<properties::PropertyModel>> map;
    for (auto &entry : hierarchies)
        map.insert(entry.first, std::move(entry.second));
    co_return map;
}

// Takes the counts from the property's rollup row. The parent id and the type are passed through
// from the caller and are not compared with the stored ones.
QCoro::Task<properties::SummaryCountModel> PmsReadRepository::getPropertySummary(bool isLandlord,
    QString ownerId, std::optional<QString> parentId, QString propertyId, core::PropertyType type,
    QString userId)
{
    co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    QStringList conditions {QStringLiteral("ro.owner_id = ?"), QStringLiteral("ro.property_id = ?")};
    std::vector<core::SqlValue> arguments {ownerId, propertyId};
    // A team member learns nothing of a property outside their grants.
    pmsr::appendAccessPredicate(conditions, arguments, isLandlord, QStringLiteral("ro.owner_id"),
        QStringLiteral("ro.property_id"), userId);
    const std::vector<pms::Row> rows = pms::selectRows(db,
        QStringLiteral("SELECT ro.* FROM PmsPropertyRollup ro WHERE %1 LIMIT 1")
            .arg(conditions.join(QStringLiteral(" AND "))),
        arguments);
    // No row means that the rollup does not exist or that access is denied. The counts are then
    // read from an empty row and fall back to zero.
    const pms::Row row = rows.empty() ? pms::Row {} : rows.front();
    properties::SummaryCountModel summary;
    summary.propertyId = propertyId;
    summary.parentId = parentId;
    summary.propertyType = type;
    summary.propertyCounts = {
        {QStringLiteral("sites"), pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_sites")))},
        {QStringLiteral("buildings"),
            pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_buildings")))},
        {QStringLiteral("floors"), pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_floors")))},
        {QStringLiteral("rooms"), pmsr::intOrZero(pmsr::column(row, QStringLiteral("descendant_rooms")))},
        {QStringLiteral("tenants"),
            pmsr::intOrZero(pmsr::column(row, QStringLiteral("subtree_tenant_count")))}};
    co_return summary;
}

// Counts the owner's accessible properties by type, and the tenants on them, from the store's
// tables without waiting for the projection.
QCoro::Task<properties::PortfolioTotals> PmsReadRepository::getPortfolioTotals(
    bool isLandlord, QString ownerId, QString userId)
{
    core::Database &db = *co_await m_projection.database();
    // The statement joins accessible_property for landlords too, so unlike getPropertyForEdit it
    // needs the CTE whoever asks.
    std::pair<std::vector<core::SqlValue>, QString> access
        = pmsr::sourceAccessCte(isLandlord, ownerId, userId, true);
    std::vector<core::SqlValue> arguments = std::move(access.first);
    const QString cte = access.second;
    // After the CTE's values, the first owner id belongs to the tenant subquery and the second to
    // the outer WHERE.
    arguments.insert(arguments.end(), {ownerId, ownerId});
    // SUM over no rows is NULL while COUNT is 0; intOrZero levels this out below. A property of a
    // type other than these four adds to none of the sums.
    const QString sql = cte
        + pmsr::readSql(QStringLiteral(
            "\n      SELECT\n"
            "        SUM(CASE WHEN p.property_type = 'site' THEN 1 ELSE 0 END) AS sites,\n"
            "        SUM(CASE WHEN p.property_type = 'building' THEN 1 ELSE 0 END) AS buildings,\n"
            "        SUM(CASE WHEN p.property_type = 'floor' THEN 1 ELSE 0 END) AS floors,\n"
            "        SUM(CASE WHEN p.property_type = 'room' THEN 1 ELSE 0 END) AS rooms,\n"
            "        (SELECT COUNT(*) FROM {tenant} t\n"
            "          JOIN accessible_property ap ON ap.property_id = t.property_id\n"
            "          WHERE t.user_id = ?) AS tenants\n"
            "      FROM {property} p\n"
            "      JOIN accessible_property ap ON ap.property_id = p.property_id\n"
            "      WHERE p.user_id = ?"));
    // A whole portfolio's count: on the aggregate worker, off the UI thread.
    const std::vector<pms::Row> rows = co_await aggregateQuery(db, sql, std::move(arguments));
    const pms::Row row = rows.empty() ? pms::Row {} : rows.front();
    // The values are given by position, so their order has to follow the fields of
    // PortfolioTotals.
    co_return properties::PortfolioTotals {pmsr::intOrZero(pmsr::column(row, QStringLiteral("sites"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("buildings"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("floors"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("rooms"))),
        pmsr::intOrZero(pmsr::column(row, QStringLiteral("tenants")))};
}

} // namespace pms
