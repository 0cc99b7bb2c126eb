// The property projection: read rows, ancestor rows, rollups and search documents of a set of
// properties of one owner.

#include "core/bulk_insert.h"
#include "core/database.h"
#include "core/logger.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_sorting.h"
#include "store/synced_entities.h"

#include <QElapsedTimer>

namespace pms {

namespace {

const QString pmsKindWords = QStringLiteral("('site', 'building', 'floor', 'room')");

// Store columns copied unchanged into a read column of the same name, taken from the schemas:
// those of the property, then of the displayed tenant, the active contract and its agreement.
struct PmsCopiedColumns {
    QStringList property;
    QStringList tenant;
    QStringList contract;
    QStringList agreement;
};

template<class M>
QStringList pmsSchemaColumnsIn(const QSet<QString> &readColumns, QSet<QString> &taken)
{
    QStringList columns;
    for (const store::LocalColumn &column : store::schemaOf<M>().localColumns()) {
        if (!readColumns.contains(column.column) || taken.contains(column.column))
            continue;
        taken.insert(column.column);
        columns << column.column;
    }
    return columns;
}

const PmsCopiedColumns &pmsCopiedColumns(core::Database &db)
{
    static const PmsCopiedColumns copied = [&db] {
        const QStringList names
            = pms::selectTexts(db, QStringLiteral("SELECT name FROM pragma_table_info('PmsPropertyRead')"));
        const QSet<QString> readColumns(names.begin(), names.end());
        // Derived or renamed: never copied as they stand.
        QSet<QString> taken = {QStringLiteral("property_type"), QStringLiteral("market_property_type"),
            QStringLiteral("is_publicly_listed"), QStringLiteral("owner_id")};
        PmsCopiedColumns result;
        result.property = pmsSchemaColumnsIn<store::Property>(readColumns, taken);
        result.tenant = pmsSchemaColumnsIn<store::Tenant>(readColumns, taken);
        result.contract = pmsSchemaColumnsIn<store::Contract>(readColumns, taken);
        result.agreement = pmsSchemaColumnsIn<store::Agreement>(readColumns, taken);
        return result;
    }();
    return copied;
}

QString pmsPrefixed(const QStringList &columns, const QString &alias)
{
    QStringList parts;
    for (const QString &column : columns)
        parts << alias + QLatin1Char('.') + column + QStringLiteral(" AS ") + column;
    return parts.join(QStringLiteral(", "));
}

// "(?2, ?a, ?b), ..." for the chains of idCount ids: each id (?2 to ?n+1) with its names and ids,
// which are numbered after the owner, the ids and the projection time.
QString pmsHierarchyRows(qsizetype idCount)
{
    QStringList rows;
    rows.reserve(idCount);
    for (qsizetype i = 0, first = idCount + 3; i < idCount; ++i, first += 2)
        rows << QStringLiteral("(?%1, ?%2, ?%3)").arg(i + 2).arg(first).arg(first + 1);
    return rows.join(QStringLiteral(", "));
}

// The owner's "Property" rows on the chains of the ids: the ids' own rows and every row reached
// through the owner's parent links. The chains of a batch share most of their ancestors, so their
// rows are read once, by one walk over the distinct ones.
PmsChainNodes pmsChainNodes(pms::StatementCache &cache, const QString &ownerId, const QStringList &ids)
{
    PmsChainNodes nodes;
    pms::StatementCache::Loan loan = cache.use(pms::storeSql(
        QStringLiteral("WITH RECURSIVE nodes(property_id, parent_id, property_name) AS ("
                       " SELECT p.property_id, p.parent_id, p.property_name FROM {property} p"
                       " INDEXED BY idx_pms_source_property_id WHERE p.user_id = ?1 AND p.property_id IN (%1)"
                       " UNION SELECT p.property_id, p.parent_id, p.property_name FROM nodes n"
                       " JOIN {property} p INDEXED BY idx_pms_source_property_id ON p.user_id = ?1"
                       " AND p.property_id = n.parent_id)"
                       " SELECT property_id, parent_id, property_name FROM nodes")
            .arg(pms::placeholders(ids.size()))));
    core::Statement &statement = *loan;
    statement.bind(1, ownerId);
    for (int i = 0; i < ids.size(); ++i)
        statement.bind(i + 2, ids[i]);
    nodes.reserve(ids.size() * 2);
    while (statement.step()) {
        const QString id = statement.columnText(0);
        if (!nodes.contains(id))
            nodes.insert(id, {statement.columnOptionalText(1), statement.columnOptionalText(2)});
    }
    return nodes;
}

// The hierarchy names and ids of each id, bound after it in pmsHierarchyRows: the names that
// are set, of the property and of each ancestor reached through the owner's parent links (at most
// 100 steps up), from the top down. Chain rows already read for these ids (or more) may be given.
void pmsAppendHierarchyValues(pms::StatementCache &cache, const QString &ownerId, const QStringList &ids,
    std::vector<core::SqlValue> &args, const PmsChainNodes *known = nullptr)
{
    const PmsChainNodes nodes = known ? *known : pmsChainNodes(cache, ownerId, ids);
    QStringList names;
    QStringList chain;
    for (const QString &origin : ids) {
        names.clear();
        chain.clear();
        QString id = origin;
        auto node = nodes.constFind(id);
        for (int depth = 0; node != nodes.constEnd(); ++depth) {
            if (node->name && !node->name->isEmpty())
                names.prepend(*node->name);
            chain.prepend(id);
            if (depth == 100 || !node->parent)
                break;
            id = *node->parent;
            node = nodes.constFind(id);
        }
        if (names.isEmpty())
            args.emplace_back(nullptr);
        else
            args.emplace_back(names.join(QStringLiteral(" / ")));
        args.emplace_back(chain.join(QLatin1Char('/')));
    }
}

// The ancestor rows of ids that have none yet, followed in memory over their chain rows: each id
// of the owner with depth 0, then each row reached through the owner's parent links, at most 100
// steps up. In a loop of parent links a pair keeps its first, least depth.
void pmsInsertFreshClosure(
    pms::StatementCache &cache, const QString &ownerId, const QStringList &ids, const PmsChainNodes &nodes)
{
    std::vector<core::SqlValue> rows;
    rows.reserve(size_t(ids.size()) * 12);
    QSet<QString> seen;
    for (const QString &origin : ids) {
        auto node = nodes.constFind(origin);
        seen.clear();
        QString id = origin;
        for (qint64 depth = 0; node != nodes.constEnd() && !seen.contains(id); ++depth) {
            seen.insert(id);
            rows.emplace_back(id);
            rows.emplace_back(origin);
            rows.emplace_back(depth);
            if (depth == 100 || !node->parent)
                break;
            id = *node->parent;
            node = nodes.constFind(id);
        }
    }
    // Statements of up to 200 rows: 3 values each after the owner (?1). Their texts once per size.
    thread_local QHash<qsizetype, QString> texts;
    constexpr qsizetype perStatement = 200;
    const qsizetype total = qsizetype(rows.size() / 3);
    for (qsizetype first = 0; first < total; first += perStatement) {
        const qsizetype count = std::min(perStatement, total - first);
        auto text = texts.constFind(count);
        if (text == texts.constEnd()) {
            QStringList values;
            values.reserve(count);
            for (qsizetype i = 0; i < count; ++i)
                values << QStringLiteral("(?1, ?%1, ?%2, ?%3)").arg(3 * i + 2).arg(3 * i + 3).arg(3 * i + 4);
            text = texts.insert(count,
                QStringLiteral(
                    "INSERT OR IGNORE INTO PmsPropertyClosure(owner_id, ancestor_id, descendant_id, "
                    "depth) VALUES ")
                    + values.join(QStringLiteral(", ")));
        }
        pms::StatementCache::Loan loan = cache.use(*text);
        core::Statement &statement = *loan;
        statement.bind(1, ownerId);
        for (qsizetype i = 0; i < 3 * count; ++i)
            statement.bind(int(i + 2), rows[size_t(3 * first + i)]);
        statement.exec();
    }
}

// The projection query in two parts: the common table expressions, then the final select of the
// read columns. The owner is ?1 and the ids are ?2 to ?n+1.
struct PmsProjectionQuery {
    QString tables;
    QString select;
};

PmsProjectionQuery pmsProjectionQuery(core::Database &db, qsizetype idCount)
{
    const PmsCopiedColumns &copied = pmsCopiedColumns(db);
    const QString ids = pmsHierarchyRows(idCount);
    const QString sql = pms::storeSql(QStringLiteral(
        // The requested rows with the names and ids of their chains, worked out beforehand
        // (pmsAppendHierarchyValues).
        "WITH RECURSIVE chains(property_id, names, ids) AS (VALUES %1),"
        " requested AS (SELECT p.*, ch.names AS pms_chain_names, ch.ids AS pms_chain_ids FROM chains ch"
        " CROSS JOIN {property} p INDEXED BY idx_pms_source_property_id"
        " WHERE p.user_id = ?1 AND p.property_id = ch.property_id),"
        " active_contract_ranked AS (SELECT c.*, ROW_NUMBER() OVER (PARTITION BY c.property_id"
        " ORDER BY c.contract_start_date DESC, c.contract_id DESC) AS rank_number FROM requested r"
        " CROSS JOIN {contract} c INDEXED BY idx_pms_source_contract_property WHERE c.user_id = ?1"
        " AND c.property_id = r.property_id AND c.contract_ended_on IS NULL),"
        " active_contract AS (SELECT * FROM active_contract_ranked WHERE rank_number = 1),"
        " active_contract_count AS (SELECT property_id, COUNT(*) AS open_count FROM active_contract_ranked"
        " GROUP BY property_id),"
        " agreement_ranked AS (SELECT a.*, ROW_NUMBER() OVER (PARTITION BY a.contract_id"
        " ORDER BY a.updated_at DESC, a.agreement_id DESC) AS rank_number FROM active_contract ac"
        " CROSS JOIN {agreement} a INDEXED BY idx_pms_agreement_contract_history WHERE a.user_id = ?1"
        " AND a.contract_id = ac.contract_id),"
        " active_agreement AS (SELECT * FROM agreement_ranked WHERE rank_number = 1),"
        " payment_ranked AS (SELECT pm.payment_id, pm.agreement_id, pm.actual_payed_date, pm.paid_amount,"
        " pm.paid_for_cycle, ROW_NUMBER() OVER (PARTITION BY pm.agreement_id ORDER BY pm.actual_payed_date "
        "DESC,"
        " pm.payment_id DESC) AS rank_number FROM active_agreement aa CROSS JOIN {payment} pm"
        " INDEXED BY idx_pms_payment_agreement_history WHERE pm.user_id = ?1 AND pm.agreement_id = "
        "aa.agreement_id),"
        " latest_payment AS (SELECT * FROM payment_ranked WHERE rank_number = 1),"
        " direct_tenants AS (SELECT t.property_id, COUNT(t.tenant_id) AS tenant_count FROM requested r"
        " CROSS JOIN {tenant} t INDEXED BY idx_pms_source_tenant_property WHERE t.user_id = ?1"
        " AND t.property_id = r.property_id GROUP BY t.property_id),"
        " direct_logs AS (SELECT l.property_id, COUNT(l.log_id) AS issues,"
        " SUM(CASE WHEN l.log_type = 'expense' THEN 1 ELSE 0 END) AS expenses,"
        " SUM(CASE WHEN l.log_type = 'expense' THEN COALESCE(l.amount, 0) ELSE 0 END) AS amount"
        " FROM requested r CROSS JOIN {log} l INDEXED BY idx_pms_log_property_cursor WHERE l.user_id = ?1"
        " AND l.property_id = r.property_id AND l.log_type IN ('issue', 'expense') AND l.resolved_at IS NULL"
        " GROUP BY l.property_id) "
        "SELECT %2,"
        " CASE WHEN COALESCE(r.property_type, '') <> '' THEN LOWER(r.property_type)"
        " WHEN LOWER(r.market_property_type) IN %6 THEN LOWER(r.market_property_type) ELSE NULL END AS "
        "property_type,"
        " CASE WHEN LOWER(r.market_property_type) IN %6 THEN NULL ELSE r.market_property_type END"
        " AS market_property_type, r.is_publicly_listed AS is_publicly_listed, r.owners AS owners_json,"
        " r.property_picture_urls AS pictures_json, r.updated_at AS property_updated_at,"
        " r.created_by AS property_created_by, COALESCE(r.pms_chain_names, '') AS hierarchy_names,"
        " COALESCE(r.pms_chain_ids, '') AS hierarchy_ids, %3, t.updated_at AS tenant_updated_at,"
        " t.created_by AS tenant_created_by, c.contract_id AS active_contract_id, %4,"
        " c.is_duration_preferred AS duration_preferred, c.updated_at AS contract_updated_at,"
        " c.created_by AS contract_created_by, %5, a.updated_at AS agreement_updated_at,"
        " a.created_by AS agreement_created_by, lp.payment_id AS latest_payment_id,"
        " lp.actual_payed_date AS latest_payment_date, lp.paid_amount AS latest_payment_amount,"
        " lp.paid_for_cycle AS latest_payment_cycle, COALESCE(dt.tenant_count, 0) AS direct_tenant_count,"
        " COALESCE(cc.open_count, 0) AS direct_active_contracts, COALESCE(dl.issues, 0) AS "
        "direct_issue_count,"
        " COALESCE(dl.expenses, 0) AS direct_expense_count, COALESCE(dl.amount, 0) AS direct_issue_amount"
        " FROM requested r LEFT JOIN active_contract c ON c.property_id = r.property_id"
        " LEFT JOIN {tenant} t INDEXED BY idx_pms_source_tenant_id ON t.user_id = ?1 AND t.tenant_id = "
        "COALESCE(c.tenant_id, (SELECT "
        "assigned.tenant_id"
        " FROM {tenant} assigned INDEXED BY idx_pms_source_tenant_property WHERE assigned.user_id = ?1"
        " AND assigned.property_id = r.property_id ORDER BY assigned.updated_at DESC, assigned.tenant_id "
        "DESC LIMIT 1))"
        " LEFT JOIN active_agreement a ON a.contract_id = c.contract_id"
        " LEFT JOIN latest_payment lp ON lp.agreement_id = a.agreement_id"
        " LEFT JOIN active_contract_count cc ON cc.property_id = r.property_id"
        " LEFT JOIN direct_tenants dt ON dt.property_id = r.property_id"
        " LEFT JOIN direct_logs dl ON dl.property_id = r.property_id")
                                          .arg(ids, pmsPrefixed(copied.property, QStringLiteral("r")),
                                              pmsPrefixed(copied.tenant, QStringLiteral("t")),
                                              pmsPrefixed(copied.contract, QStringLiteral("c")),
                                              pmsPrefixed(copied.agreement, QStringLiteral("a")),
                                              pmsKindWords));
    const qsizetype split = sql.indexOf(QStringLiteral(" GROUP BY l.property_id) SELECT ")) + 24;
    return {sql.left(split), sql.mid(split)};
}

QString pmsProjectionSql(core::Database &db, qsizetype idCount)
{
    const PmsProjectionQuery query = pmsProjectionQuery(db, idCount);
    return query.tables + query.select;
}

// The columns the projection query gives, in its order.
const QStringList &pmsProjectionColumns(pms::StatementCache &cache)
{
    static const QStringList names = [&cache] {
        pms::StatementCache::Loan loan = cache.use(pmsProjectionSql(cache.database(), 1));
        QStringList result;
        for (int i = 0; i < loan->columnCount(); ++i)
            result << loan->columnName(i);
        return result;
    }();
    return names;
}

// New read rows written straight from the projection query, with the values the row step of
// writePropertyProjection adds or normalises worked out in SQL. The projection time is ?n+2.
QString pmsBuildProjectionInsertSql(pms::StatementCache &cache, qsizetype idCount)
{
    const PmsProjectionQuery query = pmsProjectionQuery(cache.database(), idCount);
    QStringList columns;
    QStringList values;
    for (const QString &column : pmsProjectionColumns(cache)) {
        columns << column;
        if (column == QLatin1String("property_name"))
            values << QStringLiteral("COALESCE(q.property_name, '')");
        else if (column == QLatin1String("duration_preferred")
            || column == QLatin1String("is_publicly_listed"))
            values << QStringLiteral("pms_bool(q.%1)").arg(column);
        else
            values << QStringLiteral("q.") + column;
    }
    columns << QStringLiteral("owner_id") << QStringLiteral("sort_bucket") << QStringLiteral("sort_number")
            << QStringLiteral("sort_name") << QStringLiteral("projected_at");
    const QString name = QStringLiteral("COALESCE(q.property_name, ''), q.property_type");
    values << QStringLiteral("?1") << QStringLiteral("pms_sort_key(%1, 0)").arg(name)
           << QStringLiteral("pms_sort_key(%1, 1)").arg(name)
           << QStringLiteral("pms_sort_key(%1, 2)").arg(name)
           << QLatin1Char('?') + QString::number(idCount + 2);
    return QStringLiteral("INSERT OR REPLACE INTO PmsPropertyRead(%1) ")
               .arg(columns.join(QStringLiteral(", ")))
        + query.tables
        + QStringLiteral(" SELECT %1 FROM (%2) q WHERE q.property_id IS NOT NULL AND q.property_id <> ''")
              .arg(values.join(QStringLiteral(", ")), query.select);
}

// The text once per batch size (and thread): its columns come from the schemas, which do not change
// while the application runs.
QString pmsProjectionInsertSql(pms::StatementCache &cache, qsizetype idCount)
{
    thread_local QHash<qsizetype, QString> texts;
    auto found = texts.constFind(idCount);
    if (found == texts.constEnd())
        found = texts.insert(idCount, pmsBuildProjectionInsertSql(cache, idCount));
    return *found;
}

// The stored read rows of the ids: property id to column name and value.
QHash<QString, QHash<QString, core::SqlValue>> pmsStoredReadRows(
    pms::StatementCache &cache, const QString &ownerId, const QStringList &ids)
{
    QHash<QString, QHash<QString, core::SqlValue>> stored;
    pms::StatementCache::Loan loan
        = cache.use(QStringLiteral("SELECT * FROM PmsPropertyRead WHERE owner_id = ? AND property_id IN (%1)")
                        .arg(pms::placeholders(ids.size())));
    core::Statement &statement = *loan;
    statement.bind(1, ownerId);
    for (int i = 0; i < ids.size(); ++i)
        statement.bind(i + 2, ids[i]);
    const int columns = statement.columnCount();
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names << statement.columnName(i);
    while (statement.step()) {
        QHash<QString, core::SqlValue> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.insert(names[i], statement.columnValue(i));
        stored.insert(pms::readText(row.value(QStringLiteral("property_id"))).value_or(QString()), row);
    }
    return stored;
}

// Equal as stored: a number written to a REAL or INTEGER column reads back as the same number in
// the column's type.
bool pmsSameStoredValue(const core::SqlValue &stored, const core::SqlValue &value)
{
    if (stored == value)
        return true;
    const auto number = [](const core::SqlValue &v) -> std::optional<double> {
        if (const auto *integer = std::get_if<qint64>(&v))
            return double(*integer);
        if (const auto *real = std::get_if<double>(&v))
            return *real;
        return std::nullopt;
    };
    const std::optional<double> a = number(stored);
    const std::optional<double> b = number(value);
    return a && b && *a == *b;
}

// The read columns that a search document is made of.
bool pmsIsSearchColumn(const QString &column)
{
    static const QSet<QString> columns = {QStringLiteral("property_name"), QStringLiteral("hierarchy_names"),
        QStringLiteral("tenant_first_name"), QStringLiteral("tenant_last_name"),
        QStringLiteral("business_name"), QStringLiteral("owners_json"), QStringLiteral("property_address")};
    return columns.contains(column);
}

// New rows are inserted; a row already stored is updated in the columns whose values changed (and
// its projection time), so that the table's indexes over unchanged columns are not rewritten.
// Returns the ids of stored rows whose search columns kept their values.
QSet<QString> pmsEnqueueReadRowWrites(core::SqlBatch &batch, const QString &ownerId,
    const QHash<QString, QHash<QString, core::SqlValue>> &stored, const std::vector<core::SqlRow> &rows)
{
    QSet<QString> searchUnchanged;
    std::vector<core::SqlRow> inserted;
    for (const core::SqlRow &row : rows) {
        QString propertyId;
        for (const auto &[column, value] : row) {
            if (column == QLatin1String("property_id"))
                propertyId = pms::readText(value).value_or(QString());
        }
        const auto old = stored.constFind(propertyId);
        if (old == stored.constEnd()) {
            inserted.push_back(row);
            continue;
        }
        QStringList assignments;
        std::vector<core::SqlValue> arguments;
        bool searchChanged = false;
        for (const auto &[column, value] : row) {
            const auto previous = old->constFind(column);
            if (column != QLatin1String("projected_at") && previous != old->constEnd()
                && pmsSameStoredValue(*previous, value))
                continue;
            searchChanged = searchChanged || pmsIsSearchColumn(column);
            assignments << core::quoteSqlIdentifier(column) + QStringLiteral(" = ?");
            arguments.push_back(value);
        }
        if (!searchChanged)
            searchUnchanged.insert(propertyId);
        arguments.emplace_back(ownerId);
        arguments.emplace_back(propertyId);
        batch.add(QStringLiteral("UPDATE PmsPropertyRead SET %1 WHERE owner_id = ? AND property_id = ?")
                      .arg(assignments.join(QStringLiteral(", "))),
            std::move(arguments));
    }
    core::enqueueBulkInsert(
        batch, QStringLiteral("PmsPropertyRead"), inserted, core::ConflictAlgorithm::replace);
    return searchUnchanged;
}

qint64 pmsElapsedMs(const QElapsedTimer &timer, qint64 since = 0)
{
    return timer.elapsed() - since;
}

} // namespace

QCoro::Task<> PmsProjectionService::projectPropertyIdsUnlocked(
    core::Database &db, QString ownerId, QStringList ids, bool rebuildRollupsFlag)
{
    projectPropertyIdsNow(db, ownerId, ids, rebuildRollupsFlag);
    co_return;
}

void PmsProjectionService::projectPropertyIdsNow(
    core::Database &db, const QString &ownerId, QStringList ids, bool rebuildRollupsFlag)
{
    ids = pms::cleanIds(ids);
    if (ids.isEmpty())
        return;
    const qint64 epoch = mutationEpochFor(ownerId);
    QElapsedTimer stopwatch;
    stopwatch.start();

    // The parts below write in savepoints of one transaction, so the step commits once. A part that
    // fails is undone alone and the parts before it are committed, as with a transaction each.
    const pms::RelaxedSync relaxed(db);
    core::Savepoint step(db, QStringLiteral("pms_property_step"));
    try {
        writePropertyProjection(db, ownerId, ids, rebuildRollupsFlag, epoch, stopwatch);
    } catch (...) {
        step.release();
        throw;
    }
    step.release();
}

void PmsProjectionService::writePropertyProjection(core::Database &db, const QString &ownerId,
    const QStringList &ids, bool rebuildRollupsFlag, qint64 epoch, const QElapsedTimer &stopwatch)
{
    // Nothing below waits or writes the store, so chain rows read for the ancestor rows still hold
    // for the hierarchy names of the new read rows.
    PmsChainNodes walked;
    rebuildClosureForDescendants(db, ownerId, ids, &walked);
    const qint64 closureMs = stopwatch.elapsed();
    // Properties without a read row get theirs straight from the projection query; stored rows
    // are read and compared, so that only their changed columns are written.
    const QHash<QString, QHash<QString, core::SqlValue>> stored
        = pmsStoredReadRows(statements(db), ownerId, ids);
    QStringList fresh;
    QStringList known;
    for (const QString &id : ids)
        (stored.contains(id) ? known : fresh) << id;
    std::vector<core::SqlRow> rows;
    if (!known.isEmpty())
        rows = readPropertyProjectionRows(db, ownerId, known);
    const qint64 readMs = stopwatch.elapsed() - closureMs;
    if (mutationEpochFor(ownerId) != epoch)
        return;

    const QString projectedAt = pms::utcNowText();
    qint64 prepareMs = 0;
    qint64 commitMs = 0;
    const qint64 writeStart = stopwatch.elapsed();
    QSet<QString> searchUnchanged;
    {
        core::Savepoint transaction(db, QStringLiteral("pms_read_rows"));
        if (mutationEpochFor(ownerId) == epoch) {
            std::vector<core::SqlRow> written;
            written.reserve(rows.size());
            for (core::SqlRow &row : rows) {
                QString name;
                QString kind;
                bool hasId = false;
                for (auto &[column, value] : row) {
                    if (column == QLatin1String("property_id"))
                        hasId = pms::hasText(pms::readText(value));
                    else if (column == QLatin1String("property_name")) {
                        name = pms::readText(value).value_or(QString());
                        value = name;
                    } else if (column == QLatin1String("property_type"))
                        kind = pms::readText(value).value_or(QString());
                    else if (column == QLatin1String("duration_preferred")
                        || column == QLatin1String("is_publicly_listed"))
                        value = qint64(pms::toSqliteBool(value));
                }
                if (!hasId)
                    continue;
                const PmsSortKey key = pms::sortingFor(name, kind);
                row.emplace_back(QStringLiteral("owner_id"), ownerId);
                row.emplace_back(QStringLiteral("sort_bucket"), qint64(key.bucket));
                row.emplace_back(QStringLiteral("sort_number"), key.number);
                row.emplace_back(QStringLiteral("sort_name"), key.name);
                row.emplace_back(QStringLiteral("projected_at"), projectedAt);
                written.push_back(std::move(row));
            }
            core::SqlBatch batch;
            searchUnchanged = pmsEnqueueReadRowWrites(batch, ownerId, stored, written);
            prepareMs = stopwatch.elapsed() - writeStart;
            if (!fresh.isEmpty()) {
                std::vector<core::SqlValue> args {ownerId};
                pms::append(args, fresh);
                args.emplace_back(projectedAt);
                pmsAppendHierarchyValues(
                    statements(db), ownerId, fresh, args, walked.isEmpty() ? nullptr : &walked);
                pms::execute(statements(db), pmsProjectionInsertSql(statements(db), fresh.size()), args);
            }
            batch.apply(db);
            transaction.release();
            commitMs = stopwatch.elapsed() - writeStart - prepareMs;
        }
    }
    const qint64 writeMs = stopwatch.elapsed() - writeStart;
    if (rebuildRollupsFlag)
        rebuildRollups(db, ownerId, ancestorIdsForDescendants(db, ownerId, ids));
    const qint64 searchStart = stopwatch.elapsed();
    refreshSearchRows(db, ownerId, withoutCurrentSearchDocuments(db, ownerId, ids, searchUnchanged));
    const qint64 searchMs = stopwatch.elapsed() - searchStart;
    const qint64 totalMs = pmsElapsedMs(stopwatch);
    if (totalMs > 299) {
        core::Logger::log(
            QStringLiteral("Property projection batch: rows=%1 closure_ms=%2 read_ms=%3 prepare_ms=%4 "
                           "commit_ms=%5 write_ms=%6 search_ms=%7 total_ms=%8")
                .arg(ids.size())
                .arg(closureMs)
                .arg(readMs)
                .arg(prepareMs)
                .arg(commitMs)
                .arg(writeMs)
                .arg(searchMs)
                .arg(totalMs),
            core::LogLevel::debug);
    }
}

void PmsProjectionService::rebuildClosureForDescendants(
    core::Database &db, const QString &ownerId, const QStringList &ids, PmsChainNodes *walked)
{
    const pms::RelaxedSync relaxed(db);
    if (ids.isEmpty())
        return;
    core::Savepoint transaction(db, QStringLiteral("pms_closure"));
    std::vector<core::SqlValue> args {ownerId};
    pms::append(args, ids);
    // Every step keeps to the owner's rows, so a parent id of another owner ends the walk. Only the
    // rows that differ from the walk are deleted and inserted: an unchanged chain writes nothing.
    // The ids are ?2 to ?n+1 in both statements, which name them twice.
    QStringList numbered;
    for (qsizetype i = 0; i < ids.size(); ++i)
        numbered << QLatin1Char('?') + QString::number(i + 2);
    const QString list = numbered.join(QStringLiteral(", "));
    const QString steps = pms::storeSql(QStringLiteral(
        "WITH RECURSIVE walk(descendant_id, ancestor_id, parent_id, depth) AS ("
        " SELECT p.property_id, p.property_id, p.parent_id, 0 FROM {property} p WHERE p.user_id = ?1"
        " AND p.property_id IN (%1)"
        " UNION ALL SELECT a.descendant_id, p.property_id, p.parent_id, a.depth + 1 FROM walk a"
        " JOIN {property} p ON p.user_id = ?1 AND p.property_id = a.parent_id WHERE a.depth < 100)")
                                            .arg(list));
    const QString walk = steps
        + QStringLiteral(", wanted AS MATERIALIZED (SELECT ancestor_id, descendant_id, MIN(depth) AS depth"
                         " FROM walk GROUP BY ancestor_id, descendant_id)");
    // Ids without ancestor rows (a first projection) need neither the deletion nor the comparison
    // with stored rows: their chains, read once for the batch, are inserted as they stand.
    const bool stored = !pms::selectTexts(statements(db),
        QStringLiteral("SELECT descendant_id FROM PmsPropertyClosure INDEXED BY idx_pms_closure_descendant"
                       " WHERE owner_id = ?1 AND descendant_id IN (%1) LIMIT 1")
            .arg(list),
        args)
                             .isEmpty();
    if (!stored) {
        PmsChainNodes nodes = pmsChainNodes(statements(db), ownerId, ids);
        pmsInsertFreshClosure(statements(db), ownerId, ids, nodes);
        transaction.release();
        if (walked)
            *walked = std::move(nodes);
        return;
    }
    pms::execute(statements(db),
        walk
            + QStringLiteral(
                " DELETE FROM PmsPropertyClosure WHERE owner_id = ?1 AND descendant_id IN (%1)"
                " AND NOT EXISTS (SELECT 1 FROM wanted w WHERE w.ancestor_id = PmsPropertyClosure.ancestor_id"
                " AND w.descendant_id = PmsPropertyClosure.descendant_id"
                " AND w.depth = PmsPropertyClosure.depth)")
                  .arg(list),
        args);
    pms::execute(statements(db),
        QStringLiteral(
            "INSERT OR REPLACE INTO PmsPropertyClosure(owner_id, ancestor_id, descendant_id, depth) ")
            + walk
            + QStringLiteral(
                " SELECT ?1, w.ancestor_id, w.descendant_id, w.depth FROM wanted w WHERE NOT EXISTS"
                " (SELECT 1 FROM PmsPropertyClosure c WHERE c.owner_id = ?1 AND c.ancestor_id = w.ancestor_id"
                " AND c.descendant_id = w.descendant_id AND c.depth = w.depth)"),
        args);
    transaction.release();
}

std::vector<core::SqlRow> PmsProjectionService::readPropertyProjectionRows(
    core::Database &db, const QString &ownerId, const QStringList &ids)
{
    std::vector<core::SqlValue> chains;
    pmsAppendHierarchyValues(statements(db), ownerId, ids, chains);
    pms::StatementCache::Loan loan = statements(db).use(pmsProjectionSql(db, ids.size()));
    core::Statement &statement = *loan;
    statement.bind(1, ownerId);
    for (int i = 0; i < ids.size(); ++i)
        statement.bind(i + 2, ids[i]);
    // The projection time of the insert form (?n+2) is not used here.
    pms::bindList(statement, chains, int(ids.size()) + 3);
    std::vector<core::SqlRow> rows;
    const int columns = statement.columnCount();
    std::vector<QString> names;
    for (int i = 0; i < columns; ++i)
        names.push_back(statement.columnName(i));
    while (statement.step()) {
        core::SqlRow row;
        row.reserve(columns + 6);
        for (int i = 0; i < columns; ++i)
            row.emplace_back(names[i], statement.columnValue(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

QStringList PmsProjectionService::ancestorIdsForDescendants(
    core::Database &db, const QString &ownerId, const QStringList &ids)
{
    if (ids.isEmpty())
        return {};
    std::vector<core::SqlValue> args {ownerId};
    pms::append(args, ids);
    return pms::selectTexts(statements(db),
        // Without table statistics the planner would walk the owner's whole key for the DISTINCT.
        QStringLiteral(
            "SELECT DISTINCT ancestor_id FROM PmsPropertyClosure INDEXED BY idx_pms_closure_descendant"
            " WHERE owner_id = ? AND descendant_id IN (%1)")
            .arg(pms::placeholders(ids.size())),
        args);
}

void PmsProjectionService::refreshSearchRows(
    core::Database &db, const QString &ownerId, const QStringList &ids)
{
    const pms::RelaxedSync relaxed(db);
    if (!m_ftsAvailable || ids.isEmpty())
        return;
    // The documents mirror the read rows as they stand, so they are written from them in SQL.
    std::vector<core::SqlValue> args {ownerId};
    pms::append(args, ids);
    const QString list = pms::placeholders(ids.size());
    core::Savepoint transaction(db, QStringLiteral("pms_search"));
    // Identity rows made now get row ids above every earlier one (the key counts up and is never
    // reused), and documents are only ever written under an identity's row id: those ids hold no
    // document to delete.
    const qint64 earlierRowids = pms::selectInteger(
        db, QStringLiteral("SELECT COALESCE(MAX(search_rowid), 0) FROM PmsPropertySearchIdentity"));
    pms::execute(statements(db),
        QStringLiteral(
            "INSERT OR IGNORE INTO PmsPropertySearchIdentity(owner_id, property_id)"
            " SELECT owner_id, property_id FROM PmsPropertyRead WHERE owner_id = ? AND property_id IN (%1)")
            .arg(list),
        args);
    deleteSearchDocuments(db, ownerId, ids, earlierRowids);
    pms::execute(statements(db),
        QStringLiteral(
            "INSERT INTO PmsPropertySearch(rowid, owner_id, property_id, property_name, hierarchy_names,"
            " tenant_name, business_name, owner_names, property_address)"
            " SELECT i.search_rowid, r.owner_id, r.property_id, r.property_name, r.hierarchy_names,"
            " TRIM(COALESCE(r.tenant_first_name, '') || ' ' || COALESCE(r.tenant_last_name, '')),"
            " COALESCE(r.business_name, ''), COALESCE(r.owners_json, ''), COALESCE(r.property_address, '')"
            " FROM PmsPropertyRead r CROSS JOIN PmsPropertySearchIdentity i ON i.owner_id = r.owner_id"
            " AND i.property_id = r.property_id WHERE r.owner_id = ? AND r.property_id IN (%1)")
            .arg(list),
        args);
    transaction.release();
}

QStringList PmsProjectionService::withoutCurrentSearchDocuments(
    core::Database &db, const QString &ownerId, const QStringList &ids, const QSet<QString> &searchUnchanged)
{
    if (!m_ftsAvailable || searchUnchanged.isEmpty())
        return ids;
    const QStringList unchanged(searchUnchanged.begin(), searchUnchanged.end());
    std::vector<core::SqlValue> args {ownerId};
    pms::append(args, unchanged);
    const QStringList current = pms::selectTexts(statements(db),
        QStringLiteral("SELECT i.property_id FROM PmsPropertySearchIdentity i WHERE i.owner_id = ? AND"
                       " i.property_id IN (%1) AND EXISTS (SELECT 1 FROM PmsPropertySearch s WHERE s.rowid = "
                       "i.search_rowid)")
            .arg(pms::placeholders(unchanged.size())),
        args);
    const QSet<QString> skipped(current.begin(), current.end());
    QStringList result;
    for (const QString &id : ids) {
        if (!skipped.contains(id))
            result << id;
    }
    return result;
}

void PmsProjectionService::deleteSearchDocuments(
    core::Database &db, const QString &ownerId, const QStringList &ids, qint64 rowidsUpTo)
{
    if (ids.isEmpty() || !m_ftsAvailable)
        return;
    std::vector<core::SqlValue> args {ownerId};
    pms::append(args, ids);
    args.emplace_back(rowidsUpTo);
    pms::execute(statements(db),
        QStringLiteral(
            "DELETE FROM PmsPropertySearch WHERE rowid IN (SELECT search_rowid FROM "
            "PmsPropertySearchIdentity WHERE owner_id = ? AND property_id IN (%1) AND search_rowid <= ?)")
            .arg(pms::placeholders(ids.size())),
        args);
}

} // namespace pms
