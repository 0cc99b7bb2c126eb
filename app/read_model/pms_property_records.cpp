/*
 * Builds and runs the SQL that lists and counts the owners, expenses and issues attached to
 * properties, and maps the rows to record objects. A page request readies the projection, builds a
 * query, reads one row more than the limit, then adds the chain of parent properties to each
 * record. Summaries go through the same query builder with fewer filters. When SQLite reports its
 * JSON functions missing, owner requests fall back to reading property rows and filtering their
 * owners in memory. Each property query limits the rows to one owner id and appends an access
 * condition for the user.
 */
#include "read_model/rows/pms_property_records.h"

#include "core/sqlite_error.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_read_values.h"

#include <QSet>

#include <algorithm>

namespace pms {

namespace pmsr = pms::read;

// Rebuilds a log through its JSON form, so that fromJson stays the one place that interprets the
// fields. The row may come from a joined select, so columns are looked up by name.
properties::PropertyLogModel pms::read::recordLogFromRaw(const pms::Row &row)
{
    core::OrderedJson map = core::OrderedJson::object();
    for (const char *key : {"log_id", "user_id", "property_id", "log_type", "title", "description", "amount"})
        map[key] = pmsr::jsonOf(pmsr::column(row, QString::fromLatin1(key)));
    // A timestamp stored as text or null passes through unchanged. Any other storage type goes
    // through the date reader and becomes an ISO 8601 string, or null when no date can be read
    // from it.
    for (const char *key : {"created_at", "updated_at", "resolved_at"}) {
        const core::SqlValue &value = pmsr::column(row, QString::fromLatin1(key));
        if (std::holds_alternative<QString>(value) || core::isSqlNull(value)) {
            map[key] = pmsr::jsonOf(value);
        } else {
            const std::optional<core::DateTime> moment = pmsr::date(row, QString::fromLatin1(key));
            map[key] = moment ? core::toJson(moment->toIso8601String()) : core::OrderedJson(nullptr);
        }
    }
    const std::optional<QString> metadata = pms::readText(pmsr::column(row, QStringLiteral("metadata")));
    core::OrderedJson decoded(nullptr);
    // Metadata is optional: blank text, invalid JSON and JSON that is not an object, such as
    // [1,2], all leave the key out of the map, and the rest of the log still loads.
    if (metadata && !metadata->trimmed().isEmpty()) {
        core::Result<core::OrderedJson> parsed = core::parseJson(*metadata);
        if (parsed && parsed->is_object())
            decoded = std::move(*parsed);
    }
    if (!decoded.is_null())
        map["metadata"] = std::move(decoded);
    return properties::PropertyLogModel::fromJson(map);
}

namespace {

// Both the SQL page and the in-memory fallback take their page size from here, so they agree on
// it: 0 or -5 becomes 1, 500 becomes 100, and 20 stays 20.
int recordLimit(int limit)
{
    return std::clamp(limit, 1, 100);
}

// Recognises a missing JSON function or table from the message text, for example "no such
// function: json_extract" or "no such table: json_each". Both fragments are required, so a missing
// ordinary table still surfaces as an error.
bool lacksSqlJson(const QString &message)
{
    const QString text = message.toLower();
    return text.contains(QStringLiteral("no such")) && text.contains(QStringLiteral("json_"));
}

// Maps one row of the page query. The kind must be the one the query was built with, because
// owner_json is selected for owners only and the log columns for the other kinds only. Exactly one
// branch runs, so a record never carries both an owner and a log.
PropertyRecordRow recordRowOf(const pms::Row &row, PropertyRecordKind kind)
{
    PropertyRecordRow record;
    record.property = PropertyCatalogueReadRow::propertyFromMap(row);
    record.parentName = pmsr::text(row, QStringLiteral("parent_name"));
    if (kind == PropertyRecordKind::owners) {
        const std::optional<QString> text = pms::readText(pmsr::column(row, QStringLiteral("owner_json")));
        core::Result<core::OrderedJson> parsed
            = text ? core::parseJson(*text) : core::Result<core::OrderedJson>(core::OrderedJson(nullptr));
        // Owner text that is absent, unparsable or not an object leaves the owner unset; the row
        // is still returned with its property.
        if (parsed && parsed->is_object())
            record.owner = properties::PropertyOwner::fromJson(*parsed);
    } else {
        record.log = pmsr::recordLogFromRaw(row);
    }
    return record;
}

// A left join, so that a property without a parent row keeps its record and gets a null
// parent_name. Matching on owner_id as well keeps a parent from being taken from another owner's
// properties. The SQL using it must alias the property table as r.
const QString recordParentJoin = QStringLiteral(
    "LEFT JOIN PmsPropertyRead parent ON parent.owner_id = r.owner_id AND parent.property_id = r.parent_id");

} // namespace

PropertyRecordRow PropertyRecordRow::withHierarchy(std::vector<PropertyRecordBreadcrumb> crumbs) const
{
    PropertyRecordRow copy = *this;
    copy.hierarchy = std::move(crumbs);
    return copy;
}

// Joins the names from the outermost property inwards, for example "Estate / Block A / Unit 3".
// Until a hierarchy is attached, it uses the immediate parent and the property alone.
QString PropertyRecordRow::propertyLabel() const
{
    QStringList names;
    if (hierarchy.empty()) {
        names << parentName.value_or(QString()) << property.propertyName;
    } else {
        for (const PropertyRecordBreadcrumb &crumb : hierarchy)
            names << crumb.property.propertyName;
    }
    // Removes empty names, so that a property with no parent reads "Unit 3" and not " / Unit 3".
    names.removeAll(QString());
    return names.join(QStringLiteral(" / "));
}

PropertyRecordQuery PropertyRecordQuery::page(bool isLandlord, PropertyRecordKind kind,
    const QString &ownerId, const QString &userId, const PropertyRecordFilter &filter)
{
    return build(isLandlord, kind, ownerId, userId, filter, false);
}

// Counts across the whole set that the tabs or totals divide up. The property, search and date
// filters still apply, while limit and offset have no effect because build adds them to pages
// only.
PropertyRecordQuery PropertyRecordQuery::summary(bool isLandlord, PropertyRecordKind kind,
    const QString &ownerId, const QString &userId, const PropertyRecordFilter &filter)
{
    PropertyRecordFilter counted = filter;
    // These three would distort the breakdown. With resolved set to true, for instance, the
    // unresolved count and amount would come out as 0.
    counted.primaryOwner.reset();
    counted.recordId.reset();
    counted.resolved.reset();
    return build(isLandlord, kind, ownerId, userId, counted, true);
}

// Assembles the statement and its positional arguments side by side. Each condition containing a
// placeholder must push its value at the same moment, because SQLite binds them purely by order.
// Filters that don't fit the kind are ignored: primaryOwner for logs, and the dates and resolved
// for owners.
PropertyRecordQuery PropertyRecordQuery::build(bool isLandlord, PropertyRecordKind kind,
    const QString &ownerId, const QString &userId, const PropertyRecordFilter &filter, bool summarize)
{
    const bool owners = kind == PropertyRecordKind::owners;
    // Owners live inside a JSON array on the property row, so their id is extracted from the array
    // element; a log has its own id column. The expression serves both the recordId filter and the
    // final sort key for owners.
    const QString recordKey
        = owners ? QStringLiteral("json_extract(o.value, '$.id')") : QStringLiteral("l.log_id");
    QStringList conditions {QStringLiteral("r.owner_id = ?")};
    std::vector<core::SqlValue> arguments {ownerId};
    pmsr::appendAccessPredicate(conditions, arguments, isLandlord, QStringLiteral("r.owner_id"),
        QStringLiteral("r.property_id"), userId);
    if (filter.propertyId) {
        conditions << QStringLiteral("r.property_id = ?");
        arguments.emplace_back(*filter.propertyId);
    }
    if (owners && filter.primaryOwner) {
        // An owner with no isPrimary field counts as not primary. Without the COALESCE the
        // comparison would give NULL and such owners would match neither value of the filter.
        conditions << QStringLiteral("COALESCE(json_extract(o.value, '$.isPrimary'), 0) = ?");
        arguments.emplace_back(qint64(*filter.primaryOwner ? 1 : 0));
    }
    if (filter.recordId) {
        conditions << recordKey + QStringLiteral(" = ?");
        arguments.emplace_back(*filter.recordId);
    }
    if (!owners) {
        conditions << QStringLiteral("l.log_type = ?");
        arguments.emplace_back(
            kind == PropertyRecordKind::expenses ? QStringLiteral("expense") : QStringLiteral("issue"));
        // The two bounds form a half-open range, start included and end excluded, so adjacent
        // periods such as two consecutive months never count the same log twice.
        if (filter.createdFrom) {
            conditions << QStringLiteral("l.created_at >= ?");
            arguments.emplace_back(filter.createdFrom->toIso8601String());
        }
        if (filter.createdBefore) {
            conditions << QStringLiteral("l.created_at < ?");
            arguments.emplace_back(filter.createdBefore->toIso8601String());
        }
        if (filter.resolved)
            conditions << (*filter.resolved ? QStringLiteral("l.resolved_at IS NOT NULL")
                                            : QStringLiteral("l.resolved_at IS NULL"));
    }
    const std::optional<QString> pattern = pmsr::likePattern(filter.search);
    // Joining with || yields NULL as soon as one operand is NULL, so the optional columns are
    // wrapped in COALESCE; otherwise one missing phone number would hide an owner from every
    // search. The property and parent names are searched along with the record's own text.
    if (pattern) {
        const QString recordText = owners
            ? QStringLiteral("COALESCE(json_extract(o.value, '$.name'), '') || ' ' || "
                             "COALESCE(json_extract(o.value, '$.email'), '') || ' ' || "
                             "COALESCE(json_extract(o.value, '$.phone'), '')")
            : QStringLiteral("COALESCE(l.title, '') || ' ' || COALESCE(l.description, '') || ' ' || "
                             "COALESCE(CAST(l.amount AS TEXT), '')");
        conditions << QStringLiteral("LOWER(") + recordText
                + QStringLiteral(
                    " || ' ' || r.property_name || ' ' || COALESCE(r.property_address, '') || ' ' || "
                    "COALESCE(parent.property_name, '')) LIKE ? ESCAPE '!'");
        arguments.emplace_back(*pattern);
    }
    // One row beyond the page size is requested so the caller can tell whether another page
    // exists: a limit of 20 binds 21. These two values must go in last, since LIMIT and OFFSET
    // close the statement. A negative offset becomes 0.
    if (!summarize)
        arguments.insert(
            arguments.end(), {qint64(recordLimit(filter.limit) + 1), qint64(std::max(0, filter.offset))});

    QString sql = QStringLiteral("SELECT ");
    if (summarize) {
        sql += QStringLiteral("COUNT(*) AS total, COUNT(DISTINCT r.property_id) AS properties,\n          ");
        // Both kinds return the same column names, with constant zeros where a figure doesn't
        // apply to owners, so one reader handles either result. SUM over no rows is NULL, hence
        // the COALESCE around the amounts.
        sql += owners
            ? QStringLiteral("COUNT(CASE WHEN json_extract(o.value, '$.isPrimary') = 1 THEN 1 END) AS "
                             "primary_owners, 0 AS unresolved, 0 AS resolved, 0 AS unresolved_amount, 0 AS "
                             "resolved_amount")
            : QStringLiteral(
                "COUNT(CASE WHEN l.resolved_at IS NULL THEN 1 END) AS unresolved,\n"
                "          COUNT(CASE WHEN l.resolved_at IS NOT NULL THEN 1 END) AS resolved,\n"
                "          COALESCE(SUM(CASE WHEN l.resolved_at IS NULL THEN l.amount ELSE 0 END), 0) AS "
                "unresolved_amount,\n"
                "          COALESCE(SUM(CASE WHEN l.resolved_at IS NOT NULL THEN l.amount ELSE 0 END), 0) "
                "AS resolved_amount");
    } else {
        sql += QStringLiteral("r.*, parent.property_name AS parent_name, ")
            + (owners ? QStringLiteral("o.value AS owner_json") : QStringLiteral("l.*"));
    }
    sql += QStringLiteral("\n      FROM PmsPropertyRead r ");
    // INDEXED BY makes SQLite reject the statement if the named index is missing or unusable,
    // rather than pick another plan. A change to the conditions or the sort order therefore has to
    // keep these indexes usable. With a single property, or a summary that searches, the planner
    // is left free.
    if (!filter.propertyId) {
        if (!summarize)
            sql += QStringLiteral("INDEXED BY idx_pms_property_read_record_order");
        else if (!pattern)
            sql += owners ? QStringLiteral("INDEXED BY idx_pms_property_owner_summary")
                          : QStringLiteral("INDEXED BY idx_pms_property_read_identity");
    }
    sql += QLatin1Char(' ');
    if (owners) {
        // Yields one row per owner in the array. Null or malformed JSON is replaced by an empty
        // array, so that property gives no rows instead of failing the whole query.
        sql += QStringLiteral(
            "JOIN json_each(CASE WHEN json_valid(r.owners_json) THEN r.owners_json ELSE '[]' END) o");
    } else {
        // SQLite never reorders the tables of a CROSS JOIN, so a page walks properties first and
        // then looks up each one's logs, in line with the property-first sort. A summary has no
        // order to keep and uses a plain JOIN. The user_id match ties a log to the same owner as
        // its property.
        sql += (summarize ? QStringLiteral("JOIN") : QStringLiteral("CROSS JOIN"))
            + pmsr::readSql(QStringLiteral(" {log} l "))
            + (summarize ? QString() : QStringLiteral("INDEXED BY idx_pms_log_property_cursor"))
            + QStringLiteral(" ON l.property_id = r.property_id AND l.user_id = r.owner_id");
    }
    sql += QStringLiteral("\n      ");
    // A page selects the parent's name and a search compares against it. A summary without a
    // search refers to no parent column, so it skips the join.
    if (!summarize || pattern)
        sql += recordParentJoin;
    sql += QStringLiteral("\n      WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (!summarize) {
        // The id at the end breaks ties between equal names or creation times. Without it, tied
        // records could change places between two requests, and OFFSET paging would repeat or miss
        // some.
        sql += QStringLiteral("\n      ORDER BY LOWER(r.property_name), r.property_id, ")
            + (owners ? QStringLiteral("LOWER(json_extract(o.value, '$.name')), ") + recordKey
                      : QStringLiteral("l.created_at DESC, l.log_id"))
            + QStringLiteral(" LIMIT ? OFFSET ?");
    }
    return {sql, arguments};
}

// Produces owner records without any SQL JSON function: SQL picks and orders the properties, and
// the owners are expanded, sorted and filtered here. The offset and wanted count owners, not
// properties. A negative wanted means no bound, which the summary uses to read them all.
std::vector<PropertyRecordRow> PmsReadRepository::ownerRowsWithoutSqlJson(core::Database &db, bool isLandlord,
    const QString &ownerId, const QString &userId, const PropertyRecordFilter &filter, qsizetype wanted)
{
    // Properties whose owner list is plainly empty are left out in SQL, so batches aren't spent on
    // rows that could give no record.
    QStringList conditions {QStringLiteral("r.owner_id = ?"),
        QStringLiteral("COALESCE(r.owners_json, '') NOT IN ('', '[]', 'null')")};
    std::vector<core::SqlValue> arguments {ownerId};
    pmsr::appendAccessPredicate(conditions, arguments, isLandlord, QStringLiteral("r.owner_id"),
        QStringLiteral("r.property_id"), userId);
    if (filter.propertyId) {
        conditions << QStringLiteral("r.property_id = ?");
        arguments.emplace_back(*filter.propertyId);
    }
    const QString sql
        = QStringLiteral("SELECT r.*, parent.property_name AS parent_name FROM PmsPropertyRead r\n")
        + recordParentJoin + QStringLiteral("\nWHERE ") + conditions.join(QStringLiteral(" AND "))
        + QStringLiteral(" ORDER BY LOWER(r.property_name), r.property_id LIMIT 100 OFFSET ?");
    const QString search = filter.search.trimmed().toLower();
    const qsizetype skip = std::max(0, filter.offset);
    std::vector<PropertyRecordRow> records;
    qsizetype seen = 0;
    // This offset steps through properties in fixed batches of 100 and is separate from the
    // filter's offset. Arguments are copied for each batch because only the last value changes.
    for (qint64 offset = 0;; offset += 100) {
        std::vector<core::SqlValue> batchArguments = arguments;
        batchArguments.emplace_back(offset);
        const std::vector<pms::Row> rows = pms::selectRows(db, sql, batchArguments);
        for (const pms::Row &row : rows) {
            const properties::PropertyModel property = PropertyCatalogueReadRow::propertyFromMap(row);
            std::vector<properties::PropertyOwner> owners
                = property.owners.value_or(std::vector<properties::PropertyOwner> {});
            // Sorts on lower-cased name and then id, the same keys as the SQL page. Properties
            // already arrive in order, so sorting within each one is enough to order the whole
            // list.
            std::stable_sort(owners.begin(), owners.end(), [](const auto &a, const auto &b) {
                const QString left = a.name.toLower();
                const QString right = b.name.toLower();
                return left != right ? left < right : a.id < b.id;
            });
            const std::optional<QString> parentName = pmsr::text(row, QStringLiteral("parent_name"));
            for (const properties::PropertyOwner &owner : owners) {
                if (filter.primaryOwner && *filter.primaryOwner != owner.isPrimary)
                    continue;
                if (filter.recordId && *filter.recordId != owner.id)
                    continue;
                // The same fields that the SQL search joins, but matched as a plain substring, so
                // % and _ have no special meaning here. Absent fields are removed first to leave a
                // single space between the remaining ones.
                QStringList parts {owner.name, owner.email.value_or(QString()),
                    owner.phone.value_or(QString()), property.propertyName,
                    property.propertyAddress.value_or(QString()), parentName.value_or(QString())};
                parts.removeAll(QString());
                if (!search.isEmpty() && !parts.join(QLatin1Char(' ')).toLower().contains(search))
                    continue;
                // Counted after the filters, so the offset refers to matching owners. With an
                // offset of 2, the first two matches see 0 and 1 and are skipped; the third sees 2
                // and is kept.
                if (seen++ < skip)
                    continue;
                records.push_back(PropertyRecordRow {property, parentName, std::nullopt, owner, {}});
                if (wanted >= 0 && qsizetype(records.size()) >= wanted)
                    return records;
            }
        }
        // A short batch is the last one. With exactly 100 properties, a second query runs, returns
        // nothing and ends the loop.
        if (rows.size() < 100)
            return records;
    }
}

// Parameters are taken by value because the coroutine suspends several times, and references to
// the caller's strings might not outlive that. The projection must be ready before the database is
// read.
QCoro::Task<PropertyRecordPage> PmsReadRepository::getPropertyRecords(
    bool isLandlord, PropertyRecordKind kind, QString ownerId, QString userId, PropertyRecordFilter filter)
{
    co_await m_projection.ensureOwnerReady(ownerId);
    // An owners page for a single property waits for that property's metadata refresh before
    // querying. A page across properties skips this step.
    if (kind == PropertyRecordKind::owners && filter.propertyId) {
        const QStringList ids {*filter.propertyId};
        co_await m_projection.refreshPropertyMetadataNow(ownerId, ids);
    }
    core::Database &db = *co_await m_projection.database();
    const int limit = recordLimit(filter.limit);
    const PropertyRecordQuery query = PropertyRecordQuery::page(isLandlord, kind, ownerId, userId, filter);
    PropertyRecordPage page;
    std::vector<pms::Row> rows;
    bool fallback = false;
    try {
        rows = pms::selectRows(db, query.sql, query.arguments);
    } catch (const core::SqliteError &error) {
        // Only an owners query can be answered without SQL JSON. Every other error, and any error
        // for expenses or issues, is passed on to the caller.
        if (kind != PropertyRecordKind::owners || !lacksSqlJson(error.message()))
            throw;
        fallback = true;
    }
    if (fallback) {
        // Asks for limit + 1 records, just as the SQL does, so the presence of another page is
        // detected the same way on both paths.
        std::vector<PropertyRecordRow> records
            = ownerRowsWithoutSqlJson(db, isLandlord, ownerId, userId, filter, qsizetype(limit) + 1);
        page.hasMore = qsizetype(records.size()) > limit;
        if (page.hasMore)
            records.resize(size_t(limit));
        page.rows = std::move(records);
    } else {
        // The extra row only signals that more exist and is never mapped. With a limit of 20, 21
        // rows give hasMore and 20 records, while 20 rows give 20 records and no further page.
        page.hasMore = qsizetype(rows.size()) > limit;
        for (qsizetype i = 0; i < qsizetype(rows.size()) && i < limit; ++i)
            page.rows.push_back(recordRowOf(rows[size_t(i)], kind));
    }
    co_return co_await withRecordHierarchies(std::move(page), isLandlord, ownerId, userId);
}

// Looks up the parent chains of the whole page in one call instead of one per record. The page is
// owned by this coroutine and handed back once filled in.
QCoro::Task<PropertyRecordPage> PmsReadRepository::withRecordHierarchies(
    PropertyRecordPage page, bool isLandlord, QString ownerId, QString userId)
{
    QStringList ids;
    for (const PropertyRecordRow &row : page.rows)
        ids << row.property.propertyId.value_or(QString());
    const QHash<QString, std::vector<PropertyRecordBreadcrumb>> crumbs
        = co_await getRecordPropertyHierarchies(isLandlord, ownerId, ids, userId);
    // A property missing from the result gets an empty hierarchy, and propertyLabel then falls
    // back to the parent name read with the row.
    for (PropertyRecordRow &row : page.rows)
        row = row.withHierarchy(crumbs.value(row.property.propertyId.value_or(QString())));
    co_return page;
}

QCoro::Task<PropertyRecordSummary> PmsReadRepository::getPropertyRecordSummary(
    bool isLandlord, PropertyRecordKind kind, QString ownerId, QString userId, PropertyRecordFilter filter)
{
    co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    const PropertyRecordQuery query = PropertyRecordQuery::summary(isLandlord, kind, ownerId, userId, filter);
    PropertyRecordSummary summary;
    try {
        const std::vector<pms::Row> rows = co_await aggregateQuery(db, query.sql, query.arguments);
        // An aggregate without GROUP BY returns one row even when nothing matches, so zero matches
        // arrive as zero counts. The empty row covers a result with no rows at all.
        const pms::Row row = rows.empty() ? pms::Row {} : rows.front();
        summary.total = pmsr::intOrZero(pmsr::column(row, QStringLiteral("total")));
        summary.unresolved = pmsr::intOrZero(pmsr::column(row, QStringLiteral("unresolved")));
        summary.resolved = pmsr::intOrZero(pmsr::column(row, QStringLiteral("resolved")));
        summary.properties = pmsr::intOrZero(pmsr::column(row, QStringLiteral("properties")));
        summary.primaryOwners = pmsr::intOrZero(pmsr::column(row, QStringLiteral("primary_owners")));
        summary.unresolvedAmount = pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("unresolved_amount")));
        summary.resolvedAmount = pmsr::doubleOrZero(pmsr::column(row, QStringLiteral("resolved_amount")));
    } catch (const std::exception &error) {
        // A worker's error arrives as its text.
        const auto *sqlite = dynamic_cast<const core::SqliteError *>(&error);
        const QString message = sqlite ? sqlite->message() : QString::fromUtf8(error.what());
        // The type of a worker's exception can't be relied on, so the message decides whether the
        // fallback applies, under the same rule as for pages.
        if (kind != PropertyRecordKind::owners || !lacksSqlJson(message))
            throw;
        // Mirrors the resets made for the summary query. The offset is cleared too, because the
        // in-memory reader honours it whereas the aggregate SQL has none; leaving it at 40 would
        // drop 40 owners from the totals.
        PropertyRecordFilter counted = filter;
        counted.offset = 0;
        counted.primaryOwner.reset();
        counted.recordId.reset();
        const std::vector<PropertyRecordRow> records
            = ownerRowsWithoutSqlJson(db, isLandlord, ownerId, userId, counted, -1);
        QSet<QString> properties;
        // Each record is one owner, so a property with three owners adds 3 to the total but 1 to
        // the set of properties. The resolved figures and amounts don't apply to owners and are
        // left untouched.
        for (const PropertyRecordRow &record : records) {
            properties.insert(record.property.propertyId.value_or(QString()));
            if (record.owner && record.owner->isPrimary)
                ++summary.primaryOwners;
        }
        summary.total = qint64(records.size());
        summary.properties = properties.size();
    }
    co_return summary;
}

// Lists properties rather than records, so log, owner and hierarchy stay empty. A search takes
// precedence over browsing and covers every accessible property at any level. With neither, the
// result is a flat list and parentId is ignored.
QCoro::Task<std::vector<PropertyRecordRow>> PmsReadRepository::getRecordProperties(bool browse,
    bool isLandlord, int limit, int offset, QString ownerId, std::optional<QString> parentId, QString search,
    QString userId)
{
    co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    QStringList conditions {QStringLiteral("r.owner_id = ?")};
    std::vector<core::SqlValue> arguments {ownerId};
    pmsr::appendAccessPredicate(conditions, arguments, isLandlord, QStringLiteral("r.owner_id"),
        QStringLiteral("r.property_id"), userId);
    const std::optional<QString> pattern = pmsr::likePattern(search);
    if (browse && !pattern) {
        if (parentId) {
            conditions << QStringLiteral("r.parent_id = ?");
            arguments.emplace_back(*parentId);
        } else if (isLandlord) {
            // Also treats a property as top level when its parent id points to no row of this
            // owner. It would otherwise be unreachable by browsing, since no listed parent leads
            // to it.
            conditions << QStringLiteral("(COALESCE(r.parent_id, '') = '' OR parent.property_id IS NULL)");
        } else {
            // A member's own top level: accessible properties whose parent the member may not see.
            conditions << QStringLiteral(
                              "NOT EXISTS (SELECT 1 FROM PmsPropertyRead ancestor WHERE ancestor.owner_id = "
                              "r.owner_id AND ancestor.property_id = r.parent_id AND ")
                    + pmsr::accessPredicate(
                        QStringLiteral("ancestor.owner_id"), QStringLiteral("ancestor.property_id"))
                    + QLatin1Char(')');
            // Belongs to the placeholder inside the ancestor's access condition, so it has to
            // follow the outer access arguments and precede the search and paging values.
            arguments.emplace_back(userId);
        }
    }
    if (pattern) {
        conditions << QStringLiteral(
            "LOWER(r.property_name || ' ' || COALESCE(r.property_address, '') || ' ' || "
            "COALESCE(parent.property_name, '')) LIKE ? ESCAPE '!'");
        arguments.emplace_back(*pattern);
    }
    // No extra row is requested here, so the caller gets at most the clamped limit and no sign of
    // whether more follow.
    arguments.insert(arguments.end(), {qint64(recordLimit(limit)), qint64(std::max(0, offset))});
    const QString sql
        = QStringLiteral("SELECT r.*, parent.property_name AS parent_name\n"
                         "      FROM PmsPropertyRead r LEFT JOIN PmsPropertyRead parent\n"
                         "      ON parent.owner_id = r.owner_id AND parent.property_id = r.parent_id\n"
                         "      WHERE ")
        + conditions.join(QStringLiteral(" AND "))
        + QStringLiteral(" ORDER BY LOWER(r.property_name), r.property_id LIMIT ? OFFSET ?");
    std::vector<PropertyRecordRow> records;
    for (const pms::Row &row : pms::selectRows(db, sql, arguments))
        records.push_back(PropertyRecordRow {PropertyCatalogueReadRow::propertyFromMap(row),
            pmsr::text(row, QStringLiteral("parent_name")), {}, {}, {}});
    co_return records;
}

// Returns, for each accessible property id, its path from the outermost known ancestor down to the
// property itself. Ids that are unknown or not accessible have no entry. Access is checked on the
// starting property only; ancestors are included regardless and marked as navigable or not.
QCoro::Task<QHash<QString, std::vector<PropertyRecordBreadcrumb>>>
PmsReadRepository::getRecordPropertyHierarchies(
    bool isLandlord, QString ownerId, QStringList propertyIds, QString userId)
{
    const QStringList ids = pms::cleanIds(propertyIds);
    QHash<QString, std::vector<PropertyRecordBreadcrumb>> result;
    if (ids.isEmpty())
        co_return result;
    co_await m_projection.ensureOwnerReady(ownerId);
    core::Database &db = *co_await m_projection.database();
    // Works in groups of 100 ids to bound the number of placeholders in one statement.
    for (const QStringList &chunk : pms::chunked(ids, 100)) {
        QStringList anchor {QStringLiteral("r.owner_id = ?"),
            QStringLiteral("r.property_id IN (%1)").arg(pms::placeholders(chunk.size()))};
        std::vector<core::SqlValue> arguments {ownerId};
        pms::append(arguments, chunk);
        pmsr::appendAccessPredicate(anchor, arguments, isLandlord, QStringLiteral("r.owner_id"),
            QStringLiteral("r.property_id"), userId);
        // From here the order follows the SQL text after the anchor: the owner for the recursive
        // step, the user for the navigation test (members only), and the owner for the final join.
        // Moving a piece of the SQL means moving its value too.
        arguments.emplace_back(ownerId);
        // A landlord may open every ancestor, so the test is the constant 1. For a member, the
        // access condition is evaluated per ancestor, so a parent the member can't open still
        // shows its name in the path.
        const QString navigation = isLandlord
            ? QStringLiteral("1")
            : pmsr::accessPredicate(QStringLiteral("r.owner_id"), QStringLiteral("r.property_id"));
        if (!isLandlord)
            arguments.emplace_back(userId);
        arguments.emplace_back(ownerId);
        // Climbs one parent per step from depth 0. The visited text stops loops: if A and B are
        // each other's parent, starting at A gives '|A|', then '|A|B|', and A is then refused. The
        // bars keep id 1 from matching inside 12. The depth test allows 64 ancestors at most.
        // Sorting by depth descending puts the outermost first, so a three-level path arrives as
        // depths 2, 1, 0.
        const QString sql
            = QStringLiteral(
                  "WITH RECURSIVE path(descendant_id, property_id, parent_id, depth, visited) AS (\n"
                  "        SELECT r.property_id, r.property_id, r.parent_id, 0, '|' || r.property_id || '|'\n"
                  "        FROM PmsPropertyRead r WHERE ")
            + anchor.join(QStringLiteral(" AND "))
            + QStringLiteral(
                "\n\n        UNION ALL\n"
                "        SELECT path.descendant_id, parent.property_id, parent.parent_id, path.depth + 1,\n"
                "          path.visited || parent.property_id || '|'\n"
                "        FROM path JOIN PmsPropertyRead parent ON parent.owner_id = ? AND "
                "parent.property_id = path.parent_id\n"
                "        WHERE path.depth < 64 AND instr(path.visited, '|' || parent.property_id || '|') = "
                "0\n"
                "      ) SELECT r.*, path.descendant_id, CASE WHEN ")
            + navigation
            + QStringLiteral(
                " THEN 1 ELSE 0 END AS can_navigate\n"
                "        FROM path CROSS JOIN PmsPropertyRead r ON r.owner_id = ? AND r.property_id = "
                "path.property_id\n"
                "        ORDER BY path.descendant_id, path.depth DESC");
        for (const pms::Row &row : pms::selectRows(db, sql, arguments)) {
            // Rows for one descendant arrive outermost first, so appending them in turn gives the
            // breadcrumbs in display order, which propertyLabel relies on.
            const QString descendant
                = pms::readText(pmsr::column(row, QStringLiteral("descendant_id"))).value_or(QString());
            result[descendant].push_back(
                PropertyRecordBreadcrumb {PropertyCatalogueReadRow::propertyFromMap(row),
                    pmsr::intOrZero(pmsr::column(row, QStringLiteral("can_navigate"))) == 1});
        }
    }
    co_return result;
}

} // namespace pms
