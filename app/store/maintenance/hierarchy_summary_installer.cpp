/*
 * Keeps the per-property counts in SummaryCount and the per-owner totals in SummaryCountTotal in
 * step with Property, by recounting the rows and by SQLite triggers that adjust the numbers on
 * later writes. install covers the whole database and recounts when that is due; rebuildOwner
 * recounts one owner. A recount drops the triggers, refills the tables and then creates the
 * triggers again, because live triggers would react to the recount's own deletes. The trigger
 * texts use the backend's table names and are translated before use, and their order must match
 * installedTriggerNames.
 */
#include "store/maintenance/hierarchy_summary_installer.h"

#include "core/database.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/maintenance/local_maintenance.h"

#include <QRegularExpression>
#include <QSet>

namespace store {

namespace {

const QString propertyTable = QStringLiteral("Property");
const QString summaryTable = QStringLiteral("SummaryCount");
const QString totalsTable = QStringLiteral("SummaryCountTotal");
const QString tenantTable = QStringLiteral("Tenant");
const QString ownerScopedTotalsIndex = QStringLiteral("index_SummaryCountTotal_on_user_id_total_count_type");

// A count member of a SummaryCount row's JSON, 0 when missing.
QString member(const QString &row, const char *name)
{
    // An empty row gives the bare column, as an UPDATE of the row itself needs; member("OLD",
    // "rooms") reads OLD.property_counts instead. The cast makes a number stored as JSON text
    // compare and add as an integer.
    return QStringLiteral("CAST(COALESCE(json_extract(%1property_counts, '$.%2'), 0) AS INTEGER)")
        .arg(row.isEmpty() ? QString() : row + QLatin1Char('.'), QString::fromLatin1(name));
}

QString count(const char *name)
{
    return member(QString(), name);
}

// The member of the deleted property's own summary row.
QString ownCount(const char *name)
{
    // The outer COALESCE covers a property without a summary row: the subquery is then NULL, and
    // subtracting it would wipe out the ancestor's count. The row has to be read before it is
    // deleted.
    return QStringLiteral(
        "COALESCE((SELECT %1 FROM summary_counts AS own WHERE own.property_id = OLD.property_id "
        "LIMIT 1), 0)")
        .arg(member(QStringLiteral("own"), name));
}

QString parentOf(const QString &id)
{
    // Nests to climb the tree: parentOf(parentOf(x)) lies two levels above x. A root or an unknown
    // id gives NULL, which matches no row in the IN lists below.
    return QStringLiteral("(SELECT parent_id FROM properties WHERE property_id = %1 LIMIT 1)").arg(id);
}

// The nine trigger statements, written against the backend's table names. The totals on insert are
// kept by one trigger (tr_update_total_counts_insert) whose two steps run in a fixed order, so an
// owner's first property is never counted twice; tr_init_total_counts is only dropped.
QStringList backendTriggerStatements(bool hasTenantTable)
{
    // The choice is fixed in the trigger text: without a Tenant table the literal 0 stays in use
    // until the triggers are created again. A trigger naming an absent table would fail when it
    // fires.
    const QString tenants = hasTenantTable
        ? QStringLiteral("(SELECT COUNT(*) FROM \"Tenant\" AS t WHERE t.user_id = NEW.user_id)")
        : QStringLiteral("0");
    // The json_set call is left open here: the UPDATEs that use it append their path and value
    // pairs and the closing bracket. A NULL property_counts starts from an empty object.
    const QString setCounts = QStringLiteral("property_counts = json_set(COALESCE(property_counts, '{}')");

    QStringList statements;
    // A property already counted (written again with INSERT OR REPLACE, which fires no delete
    // trigger) still has its own summary row: the ancestors are raised only when it has none, so
    // each insert costs a few index lookups however large the owner's tree.
    const QString uncounted = QStringLiteral(
        "NOT EXISTS (SELECT 1 FROM summary_counts AS own WHERE own.property_id = NEW.property_id)");
    // In a chain of site, building, floor and room, a new room raises '$.rooms' on all three
    // ancestors, found as NEW.parent_id, %5 and %7; a floor raises two levels and a building one.
    // The INSERT has to come last: the summary row it writes makes the test %3 false, so placed
    // first it would stop the ancestors from being raised.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_property_insert AFTER INSERT ON properties BEGIN "
        "UPDATE summary_counts SET %1, '$.buildings', %2 + 1) "
        "WHERE NEW.property_type = 'building' AND property_id = NEW.parent_id AND %3; "
        "UPDATE summary_counts SET %1, '$.floors', %4 + 1) "
        "WHERE NEW.property_type = 'floor' AND property_id IN (NEW.parent_id, %5) AND %3; "
        "UPDATE summary_counts SET %1, '$.rooms', %6 + 1) "
        "WHERE NEW.property_type = 'room' AND property_id IN (NEW.parent_id, %5, %7) AND %3; "
        "INSERT OR IGNORE INTO summary_counts (property_id, property_type, user_id, parent_id, "
        "property_counts) SELECT NEW.property_id, NEW.property_type, NEW.user_id, NEW.parent_id, "
        "CASE NEW.property_type WHEN 'site' THEN '{\"buildings\":0,\"floors\":0,\"rooms\":0}' "
        "WHEN 'building' THEN '{\"floors\":0,\"rooms\":0}' WHEN 'floor' THEN '{\"rooms\":0}' "
        "ELSE '{}' END "
        // The schema has no unique index on summary_counts.property_id, so the check is ours.
        "WHERE NEW.property_id IS NOT NULL AND %3; "
        "END")
                      .arg(setCounts, count("buildings"), uncounted, count("floors"),
                          parentOf(QStringLiteral("NEW.parent_id")), count("rooms"),
                          parentOf(parentOf(QStringLiteral("NEW.parent_id"))));

    // BEFORE DELETE keeps the property and its summary row readable for parentOf and ownCount.
    // Deleting a floor with 3 rooms from a building that holds 2 floors and 5 rooms leaves 1 floor
    // and 2 rooms. For an empty floor this UPDATE takes off 0, and the DELETE at the end makes
    // tr_summary_floor_delete take off the 1. That DELETE must stay last, since ownCount reads the
    // row it removes.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_property_delete BEFORE DELETE ON properties BEGIN "
        "UPDATE summary_counts SET %1, '$.rooms', %2 - 1) "
        "WHERE OLD.property_type = 'room' AND property_id IN (OLD.parent_id, %3, %4); "
        "UPDATE summary_counts SET %1, '$.floors', %5 - CASE WHEN %6 <> 0 THEN 1 ELSE 0 END, "
        "'$.rooms', %2 - %6) "
        "WHERE OLD.property_type = 'floor' AND property_id IN (OLD.parent_id, %3); "
        // An empty building is taken off its parent by tr_summary_building_delete; doing it
        // here as well would count it twice.
        "UPDATE summary_counts SET %1, '$.buildings', %7 - 1, '$.floors', %5 - %8, "
        "'$.rooms', %2 - %6) "
        "WHERE OLD.property_type = 'building' AND property_id = OLD.parent_id AND %8 + %6 <> 0; "
        "DELETE FROM summary_counts WHERE property_id = OLD.property_id; "
        "END")
                      .arg(setCounts, count("rooms"), parentOf(QStringLiteral("OLD.parent_id")),
                          parentOf(parentOf(QStringLiteral("OLD.parent_id"))), count("floors"),
                          ownCount("rooms"), count("buildings"), ownCount("floors"));

    // Takes the summary rows of the site's direct children along and lowers no ancestor. Those
    // deletes can in turn fire the building and floor triggers below.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_summary_site_delete AFTER DELETE ON summary_counts "
        "WHEN OLD.property_type = 'site' BEGIN "
        "DELETE FROM summary_counts WHERE parent_id = OLD.property_id; "
        "UPDATE summary_counts SET property_counts = '{\"buildings\":0,\"floors\":0,\"rooms\":0}' "
        "WHERE property_id = OLD.property_id; "
        "END");

    // Fires for a building with no floors and no rooms, the case tr_property_delete leaves out, so
    // the parent loses the building on one of the two paths and not on both. A building with 2
    // floors fails the WHEN test, because tr_property_delete has already taken it off together
    // with its floors and rooms.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_summary_building_delete AFTER DELETE ON summary_counts "
        "WHEN OLD.property_type = 'building' AND %1 = 0 AND %2 = 0 BEGIN "
        "DELETE FROM summary_counts WHERE parent_id = OLD.property_id; "
        "DELETE FROM summary_counts WHERE parent_id IN "
        "(SELECT child.property_id FROM summary_counts AS child WHERE child.parent_id = "
        "OLD.property_id); "
        "UPDATE summary_counts SET %3, '$.buildings', %4 - 1, '$.floors', %5 - %1, "
        "'$.rooms', %6 - %2) WHERE property_id = OLD.parent_id; "
        "END")
                      .arg(member(QStringLiteral("OLD"), "floors"), member(QStringLiteral("OLD"), "rooms"),
                          setCounts, count("buildings"), count("floors"), count("rooms"));

    // The same split for floors: one with rooms fails the WHEN test and was taken off by
    // tr_property_delete. Both levels are reached through the parent's summary row, so without
    // that row neither UPDATE finds anything to lower.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_summary_floor_delete AFTER DELETE ON summary_counts "
        "WHEN OLD.property_type = 'floor' AND %1 = 0 BEGIN "
        "DELETE FROM summary_counts WHERE parent_id = OLD.property_id; "
        "UPDATE summary_counts SET %2, '$.floors', %3 - 1) WHERE property_id = OLD.parent_id; "
        "UPDATE summary_counts SET %2, '$.floors', %3 - 1) WHERE property_id = "
        "(SELECT parent.parent_id FROM summary_counts AS parent WHERE parent.property_id = "
        "OLD.parent_id LIMIT 1); "
        "END")
                      .arg(member(QStringLiteral("OLD"), "rooms"), setCounts, count("floors"));

    QStringList increments;
    QStringList decrements;
    QStringList totals;
    const QStringList kinds {
        QStringLiteral("site"), QStringLiteral("building"), QStringLiteral("floor"), QStringLiteral("room")};
    // Paired with kinds by position, and in the same order as the total columns in the trigger's
    // INSERT below.
    const QStringList columns {QStringLiteral("total_sites"), QStringLiteral("total_buildings"),
        QStringLiteral("total_floors"), QStringLiteral("total_rooms")};
    // Run before the row is written, when a row that INSERT OR REPLACE is about to overwrite (it fires
    // no delete trigger) is still there: a row of the same owner and kind is already counted. The
    // check is one key lookup, where counting the owner's properties at every insert made a bulk
    // write quadratic.
    const QString counted = QStringLiteral(
        "EXISTS (SELECT 1 FROM properties AS old WHERE old._vadar_id = NEW._vadar_id AND "
        "old.user_id IS NEW.user_id AND lower(old.property_type) IS lower(NEW.property_type))");
    // Example for the totals: an owner without a totals row has rooms under keys 1 and 2, and key
    // 2 is written again as a room. The query counts one other room, the comparison adds 1 for the
    // new row, and the result is 2.
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        // The owner's first totals: the rows already there (less the one being overwritten) and the new one.
        totals << QStringLiteral("(SELECT COUNT(*) FROM properties AS p WHERE p.user_id = NEW.user_id AND "
                                 "lower(p.property_type) = '%1' AND p._vadar_id IS NOT NEW._vadar_id) + "
                                 "(lower(NEW.property_type) = '%1')")
                      .arg(kinds[i]);
        increments << QStringLiteral(
            "%1 = COALESCE(%1, 0) + (CASE WHEN lower(NEW.property_type) = '%2' THEN 1 ELSE 0 END)")
                          .arg(columns[i], kinds[i]);
        // A count of 0 stays at 0 rather than going negative, and a NULL stays NULL, because the
        // comparison is then not true and the ELSE branch applies.
        decrements << QStringLiteral("%1 = CASE WHEN lower(OLD.property_type) = '%2' AND %1 > 0 THEN %1 - 1 "
                                     "ELSE %1 END")
                          .arg(columns[i], kinds[i]);
    }
    // The placeholder is filled with NEW or OLD by the trigger concerned. The 'ASSETS' test keeps
    // totals rows of another type out of the triggers' reach.
    const QString ownersRow = QStringLiteral("user_id = %1.user_id AND total_count_type = 'ASSETS'");

    // For an owner's first room the UPDATE finds no row and the INSERT writes total_rooms 1; in
    // the other order the UPDATE would then raise it to 2. Once a totals row exists, the INSERT
    // selects nothing. total_tenants is set by this INSERT and left alone by the UPDATE.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_update_total_counts_insert BEFORE INSERT ON properties "
        "WHEN NEW.user_id IS NOT NULL BEGIN "
        "UPDATE summary_count_totals SET %1 WHERE %2 AND NOT %5; "
        "INSERT OR REPLACE INTO summary_count_totals (user_id, total_count_type, total_sites, "
        "total_buildings, total_floors, total_rooms, total_tenants) "
        "SELECT NEW.user_id, 'ASSETS', %3, %4 "
        "WHERE NOT EXISTS (SELECT 1 FROM summary_count_totals WHERE %2); "
        "END")
                      .arg(increments.join(QStringLiteral(", ")), ownersRow.arg(QStringLiteral("NEW")),
                          totals.join(QStringLiteral(", ")), tenants, counted);

    // A property of a kind outside the four leaves the columns as they are, since each CASE then
    // falls to its ELSE.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_update_total_counts_delete BEFORE DELETE ON properties "
        "WHEN OLD.user_id IS NOT NULL BEGIN "
        "UPDATE summary_count_totals SET %1 WHERE %2; "
        "END")
                      .arg(decrements.join(QStringLiteral(", ")), ownersRow.arg(QStringLiteral("OLD")));

    // Has to run after the delete: earlier, the property being deleted would still be found as a
    // remaining one and the totals row would stay. Deleting an owner's last property therefore
    // removes the row instead of leaving zeros.
    statements << QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS tr_delete_analytics_total_counts AFTER DELETE ON properties "
        "WHEN OLD.user_id IS NOT NULL AND NOT EXISTS "
        "(SELECT 1 FROM properties AS remaining WHERE remaining.user_id = OLD.user_id) BEGIN "
        "DELETE FROM summary_count_totals WHERE %1; "
        "END")
                      .arg(ownersRow.arg(QStringLiteral("OLD")));
    return statements;
}

QString toLocalNames(QString statement, bool summaryHasHierarchyType)
{
    // The word boundaries keep a table name from being replaced inside a longer identifier.
    static const QRegularExpression totals(QStringLiteral("\\bsummary_count_totals\\b"));
    static const QRegularExpression summaries(QStringLiteral("\\bsummary_counts\\b"));
    static const QRegularExpression properties(QStringLiteral("\\bproperties\\b"));
    statement.replace(totals, QStringLiteral("\"SummaryCountTotal\""));
    statement.replace(summaries, QStringLiteral("\"SummaryCount\""));
    statement.replace(properties, QStringLiteral("\"Property\""));

    // Must match the trigger text as it stands after the renaming above, quotes and spacing
    // included. Only tr_property_insert contains it, so the other statements get no extra column.
    const QString insert = QStringLiteral("INSERT OR IGNORE INTO \"SummaryCount\"");
    const qsizetype at = statement.indexOf(insert);
    if (summaryHasHierarchyType && at >= 0) {
        const QString column = QStringLiteral("property_type,");
        const qsizetype columnAt = statement.indexOf(column, at);
        statement.insert(columnAt + column.size(), QStringLiteral(" hierarchy_type,"));
        const QString value = QStringLiteral("NEW.property_type");
        // Searching from the column list onwards skips the NEW.property_type tests earlier in the
        // trigger and hits the value in the SELECT. Both lists grow by one entry right after
        // property_type, which keeps columns and values aligned.
        const qsizetype valueAt = statement.indexOf(value, columnAt);
        statement.insert(valueAt + value.size(), QStringLiteral(", NEW.property_type"));
    }
    return statement;
}

bool triggerExists(core::Database &db, const QString &name)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
    statement.bind(1, name);
    return statement.step();
}

bool hasSummaryTables(core::Database &db)
{
    // Both are needed: the counts are taken from Property and written to SummaryCount.
    return LocalMaintenance::tableExists(db, propertyTable)
        && LocalMaintenance::tableExists(db, summaryTable);
}

bool hasTotalsTables(core::Database &db)
{
    return LocalMaintenance::tableExists(db, propertyTable) && LocalMaintenance::tableExists(db, totalsTable);
}

// The first five triggers keep SummaryCount, the others SummaryCountTotal.
bool isSummaryTrigger(const QString &name)
{
    // A name with neither prefix is treated as a totals trigger, so the name of a new trigger
    // decides which tables it depends on.
    return name.startsWith(QStringLiteral("tr_property_")) || name.startsWith(QStringLiteral("tr_summary_"));
}

} // namespace

const QStringList &PropertyHierarchySummaryInstaller::triggerNames()
{
    // tr_init_total_counts is listed so that dropLegacyTriggers removes it, although no statement
    // here creates it. The other names follow the order of backendTriggerStatements, which
    // installTriggers relies on.
    static const QStringList names {QStringLiteral("tr_property_insert"),
        QStringLiteral("tr_property_delete"), QStringLiteral("tr_summary_site_delete"),
        QStringLiteral("tr_summary_building_delete"), QStringLiteral("tr_summary_floor_delete"),
        QStringLiteral("tr_init_total_counts"), QStringLiteral("tr_update_total_counts_insert"),
        QStringLiteral("tr_update_total_counts_delete"), QStringLiteral("tr_delete_analytics_total_counts")};
    return names;
}

const QStringList &PropertyHierarchySummaryInstaller::installedTriggerNames()
{
    static const QStringList names = [] {
        QStringList installed = triggerNames();
        installed.removeOne(QStringLiteral("tr_init_total_counts"));
        return installed;
    }();
    return names;
}

QStringList PropertyHierarchySummaryInstaller::localTriggerStatements(core::Database &db)
{
    // The hierarchy_type column is optional; where it exists, the trigger and the recount both
    // fill it with the same value as property_type.
    const bool hasHierarchyType
        = LocalMaintenance::columnSet(db, summaryTable).contains(QStringLiteral("hierarchy_type"));
    QStringList statements;
    for (const QString &statement : backendTriggerStatements(LocalMaintenance::tableExists(db, tenantTable)))
        statements.append(toLocalNames(statement, hasHierarchyType));
    return statements;
}

void PropertyHierarchySummaryInstaller::install(core::Database &db)
{
    core::withTransaction(db, [&] {
        LocalMaintenance::ensureTable(db);
        // Comes before the indexes are ensured, because dropping the old totals table also drops
        // the indexes on it.
        const bool repaired = repairOwnerScopedTotals(db);
        ensureSummaryIndexes(db);
        if (!LocalMaintenance::isComplete(db, QString::fromLatin1(LocalMaintenance::hierarchySummariesKey))) {
            rebuildAll(db, std::nullopt);
            // Set after the recount, so a rebuild that throws does not reach the mark. rebuildAll
            // also creates the triggers again, which is why triggersMissing need not be asked on
            // this path.
            LocalMaintenance::markComplete(db, QString::fromLatin1(LocalMaintenance::hierarchySummariesKey));
        } else if (repaired || triggersMissing(db)) {
            // Totals written under the old constraint may belong to the wrong owner, and a table
            // rebuild by a later migration drops the triggers on that table.
            rebuildAll(db, std::nullopt);
        }
    });
    core::Logger::log(
        QStringLiteral("Original hierarchy summary counts and triggers are ready."), core::LogLevel::info);
}

void PropertyHierarchySummaryInstaller::rebuildOwner(core::Database &db, const QString &ownerId)
{
    // Property is not tested here; the recounts and installTriggers check for it themselves.
    if (!LocalMaintenance::tableExists(db, summaryTable) || !LocalMaintenance::tableExists(db, totalsTable))
        return;
    core::Savepoint savepoint(db, QStringLiteral("hierarchy_summary_owner"));
    LocalMaintenance::ensureTable(db);
    const bool repaired = repairOwnerScopedTotals(db);
    ensureSummaryIndexes(db);
    // The triggers disappear for the whole database although one owner is recounted, so they have
    // to be back before the savepoint is released, or later writes for other owners would go
    // uncounted.
    dropLegacyTriggers(db);
    rebuildSummaryCounts(db, ownerId);
    // After a repair the totals of all owners are recounted, while SummaryCount is still rebuilt
    // for this owner alone, since the repair changes nothing but the totals table.
    rebuildTotalCounts(db, repaired ? std::nullopt : std::optional<QString>(ownerId));
    installTriggers(db);
    savepoint.release();
}

void PropertyHierarchySummaryInstaller::rebuildAll(core::Database &db, const std::optional<QString> &ownerId)
{
    dropLegacyTriggers(db);
    rebuildSummaryCounts(db, ownerId);
    rebuildTotalCounts(db, ownerId);
    installTriggers(db);
}

bool PropertyHierarchySummaryInstaller::repairOwnerScopedTotals(core::Database &db)
{
    const QString key = QString::fromLatin1(LocalMaintenance::ownerScopedTotalsKey);
    // True is returned only by the call that rebuilds the table; both callers use it to widen
    // their recount.
    if (LocalMaintenance::isComplete(db, key))
        return false;
    const QSet<QString> columnSet = LocalMaintenance::columnSet(db, totalsTable);
    // Nothing is marked here, so a table without these columns is looked at again on the next
    // call.
    if (!columnSet.contains(QStringLiteral("user_id"))
        || !columnSet.contains(QStringLiteral("total_count_type")))
        return false;

    // Rebuilt the way the migrations rebuild a table: every column with its type, no UNIQUE.
    QStringList definitions;
    QStringList columns;
    // A column user_id of type varchar with notnull 1, no default and pk 0 becomes its quoted name
    // followed by varchar NOT NULL. UNIQUE constraints do not appear in this listing, which is how
    // they drop out of the new table.
    core::Statement info = db.prepare(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                                     "pragma_table_info('SummaryCountTotal') ORDER BY cid"));
    while (info.step()) {
        QString definition = LocalMaintenance::quoted(info.columnText(0));
        if (!info.columnText(1).isEmpty())
            definition += QLatin1Char(' ') + info.columnText(1);
        if (info.columnBool(2))
            definition += QStringLiteral(" NOT NULL");
        // The default is stored as SQL text, with its own quotes for a string, so it is appended
        // unchanged.
        if (!info.isNull(3))
            definition += QStringLiteral(" DEFAULT ") + info.columnText(3);
        if (info.columnInt64(4) > 0)
            definition += QStringLiteral(" PRIMARY KEY");
        definitions.append(definition);
        columns.append(LocalMaintenance::quoted(info.columnText(0)));
    }

    // Legacy renaming leaves the trigger bodies that name SummaryCountTotal as they are.
    core::Statement legacy = db.prepare(QStringLiteral("PRAGMA legacy_alter_table"));
    const bool wasLegacy = legacy.step() && legacy.columnBool(0);
    legacy = core::Statement();
    db.exec(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    try {
        const QString columnList = columns.join(QStringLiteral(", "));
        // SQLite cannot drop a UNIQUE constraint in place, so the table is renamed, created again
        // under its old name and refilled by column name.
        db.exec(QStringLiteral("ALTER TABLE \"SummaryCountTotal\" RENAME TO \"temp_SummaryCountTotal\""));
        db.exec(QStringLiteral("CREATE TABLE \"SummaryCountTotal\" (%1)")
                    .arg(definitions.join(QStringLiteral(", "))));
        db.exec(
            QStringLiteral("INSERT INTO \"SummaryCountTotal\" (%1) SELECT %1 FROM \"temp_SummaryCountTotal\"")
                .arg(columnList));
        db.exec(QStringLiteral("DROP TABLE \"temp_SummaryCountTotal\""));
        // Allows one row per owner and total_count_type, which the INSERT OR REPLACE statements
        // rely on to replace a row rather than add a second. The copied rows must not hold the
        // same pair twice, or creating the index fails.
        db.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON \"SummaryCountTotal\" (user_id, "
                               "total_count_type)")
                    .arg(LocalMaintenance::quoted(ownerScopedTotalsIndex)));
    } catch (...) {
        // The setting belongs to the connection and is not restored by a rollback, so the error
        // path has to put it back too. If it was on before, it stays on.
        if (!wasLegacy)
            db.exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        throw;
    }
    if (!wasLegacy)
        db.exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    LocalMaintenance::markComplete(db, key);
    return true;
}

void PropertyHierarchySummaryInstaller::ensureSummaryIndexes(core::Database &db)
{
    // The first index serves the triggers' many lookups by property_id, the second the work on one
    // owner. Neither is unique, so they do not prevent duplicate rows.
    if (LocalMaintenance::tableExists(db, summaryTable)) {
        db.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_local_summary_property ON \"SummaryCount\"(property_id);"
            "CREATE INDEX IF NOT EXISTS idx_local_summary_owner_property ON \"SummaryCount\"(user_id, "
            "property_id);"));
    }
    if (LocalMaintenance::tableExists(db, totalsTable)) {
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_summary_total_owner_type ON "
                               "\"SummaryCountTotal\"(user_id, total_count_type)"));
    }
}

void PropertyHierarchySummaryInstaller::dropLegacyTriggers(core::Database &db)
{
    // The statements use CREATE TRIGGER IF NOT EXISTS, which keeps an existing body, so a changed
    // trigger text takes effect only after this drop.
    for (const QString &name : triggerNames())
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
}

void PropertyHierarchySummaryInstaller::rebuildSummaryCounts(
    core::Database &db, const std::optional<QString> &ownerId)
{
    if (!hasSummaryTables(db))
        return;
    // The old rows have to go first: INSERT OR REPLACE cannot be counted on to replace them
    // without a unique index, and rows of properties that no longer exist would stay behind.
    if (ownerId) {
        core::Statement remove = db.prepare(QStringLiteral("DELETE FROM \"SummaryCount\" WHERE user_id = ?"));
        remove.bind(1, *ownerId);
        remove.exec();
    } else {
        db.exec(QStringLiteral("DELETE FROM \"SummaryCount\""));
    }

    const bool hasHierarchyType
        = LocalMaintenance::columnSet(db, summaryTable).contains(QStringLiteral("hierarchy_type"));
    // With an owner given, the filter applies at the start of the recursion and again to the
    // result rows, under different column names. Both use :owner, so one bind fills both.
    const QString ownerFilter = ownerId ? QStringLiteral(" AND user_id = :owner") : QString();
    core::Statement insert
        = db.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO \"SummaryCount\" (property_id, user_id, parent_id, property_type%1,"
            " property_counts) SELECT property_id, user_id, parent_id, property_type%2, %3 FROM (%4)")
                         .arg(hasHierarchyType ? QStringLiteral(", hierarchy_type") : QString(),
                             hasHierarchyType ? QStringLiteral(", property_type") : QString(), countsJson(),
                             expectedRowsSql(ownerFilter,
                                 ownerId ? QStringLiteral(" AND p.user_id = :owner") : QString())));
    if (ownerId)
        insert.bind(":owner", *ownerId);
    insert.exec();
}

QString PropertyHierarchySummaryInstaller::countsJson()
{
    // Writes all three members whatever the kind, while tr_property_insert gives a floor just
    // {"rooms":0}. Both forms read the same, since member() takes a missing member as 0.
    return QStringLiteral("json_object('buildings', buildings, 'floors', floors, 'rooms', rooms)");
}

// Properties of other kinds are walked through, so what lies below them still counts for the
// ancestors, but they get no row of their own. A child with a different owner is not followed; IS
// lets properties without an owner match one another. The filters are appended to WHERE clauses
// and so must be empty or begin with AND.
QString PropertyHierarchySummaryInstaller::expectedRowsSql(
    const QString &startFilter, const QString &rowFilter)
{
    // pairs lists a property with itself at depth 0 and with its descendants below. For a chain of
    // site S, building B, floor F and room R, S is paired with S, B, F and R at depths 0 to 3,
    // which gives 1 building, 1 floor and 1 room; depth > 0 keeps a property out of its own
    // counts. The limit of 100 ends the recursion when parent_id values form a loop, which UNION
    // ALL would otherwise follow without end.
    return QStringLiteral(
        "WITH RECURSIVE pairs(ancestor_id, owner_id, descendant_id, kind, depth) AS ("
        " SELECT property_id, user_id, property_id, lower(property_type), 0 FROM \"Property\""
        " WHERE property_id IS NOT NULL AND trim(property_id) <> ''%1"
        " UNION ALL"
        " SELECT pairs.ancestor_id, pairs.owner_id, child.property_id, lower(child.property_type),"
        "  pairs.depth + 1"
        " FROM pairs JOIN \"Property\" AS child ON child.parent_id = pairs.descendant_id"
        "  AND child.user_id IS pairs.owner_id"
        // "+": children are looked up by (user_id, parent_id); the id's range would pick an
        // index by (user_id, property_id) and scan every property of the owner at each step.
        " WHERE +child.property_id IS NOT NULL AND trim(child.property_id) <> '' AND pairs.depth < 100"
        "), counts AS ("
        " SELECT ancestor_id, owner_id,"
        "  SUM(CASE WHEN depth > 0 AND kind = 'building' THEN 1 ELSE 0 END) AS buildings,"
        "  SUM(CASE WHEN depth > 0 AND kind = 'floor' THEN 1 ELSE 0 END) AS floors,"
        "  SUM(CASE WHEN depth > 0 AND kind = 'room' THEN 1 ELSE 0 END) AS rooms"
        " FROM pairs GROUP BY ancestor_id, owner_id"
        ")"
        " SELECT p.property_id AS property_id, COALESCE(p.user_id, '') AS user_id, p.parent_id AS parent_id,"
        "  lower(p.property_type) AS property_type, COALESCE(c.buildings, 0) AS buildings,"
        "  COALESCE(c.floors, 0) AS floors, COALESCE(c.rooms, 0) AS rooms"
        " FROM \"Property\" AS p LEFT JOIN counts AS c ON c.ancestor_id = p.property_id"
        "  AND c.owner_id IS p.user_id"
        " WHERE p.property_id IS NOT NULL AND trim(p.property_id) <> ''"
        "  AND lower(p.property_type) IN ('site', 'building', 'floor', 'room')%2")
        .arg(startFilter, rowFilter);
}

void PropertyHierarchySummaryInstaller::rebuildTotalCounts(
    core::Database &db, const std::optional<QString> &ownerId)
{
    if (!hasTotalsTables(db))
        return;
    // Rows with another total_count_type are left alone. An owner who has no properties ends up
    // without an 'ASSETS' row, the same state tr_delete_analytics_total_counts leaves.
    core::Statement remove
        = db.prepare(QStringLiteral("DELETE FROM \"SummaryCountTotal\" WHERE total_count_type = "
                                    "'ASSETS'%1")
                         .arg(ownerId ? QStringLiteral(" AND user_id = ?") : QString()));
    if (ownerId)
        remove.bind(1, *ownerId);
    remove.exec();

    const QString tenants = LocalMaintenance::tableExists(db, tenantTable)
        ? QStringLiteral("(SELECT COUNT(*) FROM \"Tenant\" AS t WHERE t.user_id = k.user_id)")
        : QStringLiteral("0");
    // Counted by the stored kind first, which an index by (user_id, property_type) answers without
    // reading the rows, then by its lower-case form.
    core::Statement insert
        = db.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO \"SummaryCountTotal\" (user_id, total_count_type, total_sites, "
            "total_buildings, total_floors, total_rooms, total_tenants) "
            "SELECT k.user_id, 'ASSETS', "
            "SUM(CASE WHEN lower(k.kind) = 'site' THEN k.n ELSE 0 END), "
            "SUM(CASE WHEN lower(k.kind) = 'building' THEN k.n ELSE 0 END), "
            "SUM(CASE WHEN lower(k.kind) = 'floor' THEN k.n ELSE 0 END), "
            "SUM(CASE WHEN lower(k.kind) = 'room' THEN k.n ELSE 0 END), %1 "
            "FROM (SELECT user_id, property_type AS kind, COUNT(*) AS n FROM \"Property\" "
            "WHERE user_id IS NOT NULL%2 GROUP BY user_id, property_type) AS k GROUP BY k.user_id")
                         .arg(tenants, ownerId ? QStringLiteral(" AND user_id = ?") : QString()));
    if (ownerId)
        insert.bind(1, *ownerId);
    insert.exec();
}

void PropertyHierarchySummaryInstaller::installTriggers(core::Database &db)
{
    const bool summaries = hasSummaryTables(db);
    const bool totals = hasTotalsTables(db);
    const QStringList statements = localTriggerStatements(db);
    // Statement i belongs to name i, so the two lists must keep the same length and order;
    // otherwise the wrong tables would be checked. A trigger whose tables are absent is skipped,
    // because SQLite refuses to create a trigger on a missing table.
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const bool isSummary = isSummaryTrigger(installedTriggerNames()[i]);
        if ((isSummary && summaries) || (!isSummary && totals))
            db.exec(statements[i]);
    }
}

bool PropertyHierarchySummaryInstaller::triggersMissing(core::Database &db)
{
    const bool summaries = hasSummaryTables(db);
    const bool totals = hasTotalsTables(db);
    for (const QString &name : installedTriggerNames()) {
        const bool wanted = isSummaryTrigger(name) ? summaries : totals;
        // Checks for the name and not the text: a trigger with an outdated body counts as present.
        // Triggers whose tables are absent are not reported, or install would recount on each run
        // without being able to create them.
        if (wanted && !triggerExists(db, name))
            return true;
    }
    return false;
}

} // namespace store
