/*
 * Separates two meanings that once shared property_type: market words move to
 * market_property_type, and the hierarchy kind is restored from hierarchy_type or inferred from
 * neighbours in the property tree. The steps build on each other inside one transaction: Property
 * is repaired first, then the kinds in Contract and SummaryCount, and last the kinds of Property
 * are copied onto the contracts. Each step reads the columns that exist and skips what the
 * database lacks, because one failing statement undoes the whole run.
 */
#include "store/maintenance/property_semantics_migration.h"

#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/maintenance/local_maintenance.h"

#include <QStringList>

namespace store {

namespace {

// The four hierarchy kinds as an SQL list of our own constants.
const QString hierarchyKinds = QStringLiteral("('site', 'building', 'floor', 'room')");
// Spelled in the form normalizedMarketType produces, lower case with underscores; an entry in
// another spelling would never match.
const QStringList marketTypes {QStringLiteral("house"), QStringLiteral("apartment"),
    QStringLiteral("commercial"), QStringLiteral("office"), QStringLiteral("warehouse"),
    QStringLiteral("land"), QStringLiteral("mixed_use")};
const QStringList tablesNeedingUpdatedAt {QStringLiteral("Agreement"), QStringLiteral("Contract"),
    QStringLiteral("Payment"), QStringLiteral("Property"), QStringLiteral("Tenant")};

// Builds an SQL expression, not a value: 'Mixed-Use' and 'mixed use' both evaluate to 'mixed_use'.
// The column name is spliced in unquoted, so only our own constants belong here.
QString normalizedMarketType(const QString &column)
{
    return QStringLiteral("lower(replace(replace(%1, '-', '_'), ' ', '_'))").arg(column);
}

// SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a duplicate, hence the look-up first. Rows
// already present read NULL in the new column.
void addTextColumnIfMissing(core::Database &db, const QString &table, const QString &column)
{
    if (!LocalMaintenance::columnSet(db, table).contains(column)) {
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                    .arg(LocalMaintenance::quoted(table), LocalMaintenance::quoted(column)));
    }
}

} // namespace

void VadarPropertySemanticsMigration::migrate(core::Database &db)
{
    core::withTransaction(db, [&] {
        // Stands outside the completion check, so a database whose kinds were repaired long ago
        // still gets a missing updated_at.
        repairRequiredUpdatedAtColumns(db);
        LocalMaintenance::ensureTable(db);
        if (!LocalMaintenance::isComplete(db, QString::fromLatin1(LocalMaintenance::propertySemanticsKey))) {
            restorePropertyTable(db);
            repairPropertyHierarchyFromTree(db);
            restoreHierarchyOnlyTable(db, QStringLiteral("Contract"), false);
            restoreHierarchyOnlyTable(db, QStringLiteral("SummaryCount"), true);
            synchronizeDependentHierarchy(db);
            // Written in the same transaction as the repairs, so the marker and the repaired rows
            // are committed together or not at all.
            LocalMaintenance::markComplete(db, QString::fromLatin1(LocalMaintenance::propertySemanticsKey));
        }
    });
    core::Logger::log(QStringLiteral("Local property hierarchy restored; market property type remains additive."),
        core::LogLevel::info);
}

void VadarPropertySemanticsMigration::repairRequiredUpdatedAtColumns(core::Database &db)
{
    QStringList repaired;
    for (const QString &table : tablesNeedingUpdatedAt) {
        const QSet<QString> columns = LocalMaintenance::columnSet(db, table);
        // An empty set means there is no such table to alter; without this test ALTER TABLE would
        // fail and roll back the migration.
        if (columns.isEmpty() || columns.contains(QStringLiteral("updated_at")))
            continue;
        db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN \"updated_at\" DATETIME")
                    .arg(LocalMaintenance::quoted(table)));
        repaired.append(table);
    }
    if (!repaired.isEmpty()) {
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("Repaired missing Vadar updated_at column for: ")
            + repaired.join(QStringLiteral(", ")) + QLatin1Char('.'));
    }
}

void VadarPropertySemanticsMigration::restorePropertyTable(core::Database &db)
{
    const QString property = QStringLiteral("Property");
    if (LocalMaintenance::columnSet(db, property).isEmpty())
        return;
    // Both columns must exist before the statements below are prepared, since those name them
    // without a further check.
    addTextColumnIfMissing(db, property, QStringLiteral("property_type"));
    addTextColumnIfMissing(db, property, QStringLiteral("market_property_type"));
    const QSet<QString> columns = LocalMaintenance::columnSet(db, property);

    // The old property_type mixed both meanings; a market type found there moves to its own column.
    QStringList placeholders;
    for (qsizetype i = 0; i < marketTypes.size(); ++i)
        placeholders.append(QStringLiteral("?"));
    // Must run before property_type is overwritten from hierarchy_type, or the market word would
    // be lost. A row with property_type 'Mixed-Use' and a blank market type gets
    // market_property_type 'mixed_use'; a market type already filled in is kept. The old word
    // stays in property_type until a later step finds a hierarchy kind for the row.
    core::Statement market = db.prepare(QStringLiteral("UPDATE Property SET market_property_type = %1 "
                                                 "WHERE %1 IN (%2) AND (market_property_type IS NULL OR "
                                                 "trim(market_property_type) = '')")
                                      .arg(normalizedMarketType(QStringLiteral("property_type")),
                                          placeholders.join(QStringLiteral(", "))));
    // SQLite numbers its parameters from 1, the list from 0.
    for (qsizetype i = 0; i < marketTypes.size(); ++i)
        market.bind(int(i + 1), marketTypes[i]);
    market.exec();

    // Replaces property_type only where it is not yet a kind, so 'office' with hierarchy_type
    // 'Floor' becomes 'floor'. COALESCE lets NULL count as untyped; a bare NULL NOT IN (...)
    // yields NULL and would skip the row.
    if (columns.contains(QStringLiteral("hierarchy_type"))) {
        db.exec(QStringLiteral(
            "UPDATE Property SET property_type = lower(hierarchy_type) "
            "WHERE lower(hierarchy_type) IN %1 AND lower(COALESCE(property_type, '')) NOT IN %1")
                    .arg(hierarchyKinds));
    }
    db.exec(QStringLiteral("UPDATE Property SET property_type = lower(property_type) "
                           "WHERE lower(property_type) IN %1 AND property_type <> lower(property_type)")
                .arg(hierarchyKinds));
    // Covers values outside marketTypes as well: 'Tiny-House' becomes 'tiny_house'. The inequality
    // keeps rows already in this form from being rewritten.
    db.exec(QStringLiteral("UPDATE Property SET market_property_type = %1 "
                           "WHERE market_property_type IS NOT NULL AND market_property_type <> %1")
                .arg(normalizedMarketType(QStringLiteral("market_property_type"))));
}

void VadarPropertySemanticsMigration::repairPropertyHierarchyFromTree(core::Database &db)
{
    const QSet<QString> columns = LocalMaintenance::columnSet(db, QStringLiteral("Property"));
    if (!columns.contains(QStringLiteral("property_id")) || !columns.contains(QStringLiteral("parent_id"))
        || !columns.contains(QStringLiteral("property_type")))
        return;

    // These serve the look-ups below, which go from a property to its children by parent_id and to
    // its parent by property_id, within one user_id.
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_local_hierarchy_owner_id ON Property(user_id, property_id);"
        "CREATE INDEX IF NOT EXISTS idx_local_hierarchy_owner_parent ON Property(user_id, parent_id);"
        "CREATE INDEX IF NOT EXISTS idx_local_hierarchy_id ON Property(property_id);"
        "CREATE INDEX IF NOT EXISTS idx_local_hierarchy_parent_type ON Property(parent_id, property_type, "
        "property_id);"));

    // The recursive query is needed only if at least one row lacks a kind; NULL counts as lacking
    // one.
    core::Statement untyped = db.prepare(
        QStringLiteral("SELECT 1 FROM Property WHERE lower(COALESCE(property_type, '')) NOT IN %1 LIMIT 1")
            .arg(hierarchyKinds));
    // Levels run from site 0 to room 3. Under a building (1), an untyped child gets 2, 'floor',
    // and its own untyped child 3, 'room'. An untyped parent of both a floor and a room receives
    // the hints 1 and 2; minimum and maximum differ, so it stays as it is. The distance limit also
    // ends the recursion when parent links form a loop. IS, unlike =, matches rows whose user_id
    // is NULL on both sides.
    if (untyped.step()) {
        // Hints travel at most three steps from a typed property, down to untyped children and up to
        // untyped parents; a kind is inferred only where all hints agree on one level.
        db.exec(QStringLiteral(
            "WITH RECURSIVE hints(user_id, property_id, parent_id, level, distance) AS ("
            " SELECT user_id, property_id, parent_id,"
            "  CASE lower(property_type) WHEN 'site' THEN 0 WHEN 'building' THEN 1 WHEN 'floor' THEN 2"
            "  ELSE 3 END, 0"
            " FROM Property WHERE property_id IS NOT NULL AND lower(COALESCE(property_type, '')) IN %1"
            " UNION"
            " SELECT child.user_id, child.property_id, child.parent_id, hints.level + 1, hints.distance + 1"
            " FROM hints JOIN Property AS child ON child.parent_id = hints.property_id"
            "  AND child.user_id IS hints.user_id"
            " WHERE hints.level < 3 AND hints.distance < 3"
            "  AND lower(COALESCE(child.property_type, '')) NOT IN %1"
            " UNION"
            " SELECT parent.user_id, parent.property_id, parent.parent_id, hints.level - 1,"
            "  hints.distance + 1"
            " FROM hints JOIN Property AS parent ON parent.property_id = hints.parent_id"
            "  AND parent.user_id IS hints.user_id"
            " WHERE hints.level > 0 AND hints.distance < 3"
            "  AND lower(COALESCE(parent.property_type, '')) NOT IN %1"
            "), inferred AS ("
            " SELECT user_id, property_id, MIN(level) AS level FROM hints"
            " GROUP BY user_id, property_id HAVING MIN(level) = MAX(level)"
            ")"
            " UPDATE Property SET property_type = ("
            "  SELECT CASE inferred.level WHEN 0 THEN 'site' WHEN 1 THEN 'building' WHEN 2 THEN 'floor'"
            "   ELSE 'room' END"
            "  FROM inferred WHERE inferred.property_id = Property.property_id"
            "   AND inferred.user_id IS Property.user_id)"
            " WHERE lower(COALESCE(property_type, '')) NOT IN %1 AND EXISTS ("
            "  SELECT 1 FROM inferred WHERE inferred.property_id = Property.property_id"
            "   AND inferred.user_id IS Property.user_id)")
                    .arg(hierarchyKinds));
    }

    // Runs after the inference so that hierarchy_type receives inferred kinds too. Rows still
    // without a kind keep their old hierarchy_type.
    if (columns.contains(QStringLiteral("hierarchy_type"))) {
        db.exec(QStringLiteral("UPDATE Property SET hierarchy_type = property_type "
                               "WHERE lower(property_type) IN %1 AND hierarchy_type IS NOT property_type")
                    .arg(hierarchyKinds));
    }
}

// For tables whose property_type holds only the kind, so no market word is saved before it is
// replaced. With upperCase, 'office' beside hierarchy_type 'Floor' becomes 'FLOOR', otherwise
// 'floor'.
void VadarPropertySemanticsMigration::restoreHierarchyOnlyTable(
    core::Database &db, const QString &table, bool upperCase)
{
    if (LocalMaintenance::columnSet(db, table).isEmpty())
        return;
    addTextColumnIfMissing(db, table, QStringLiteral("property_type"));
    const QSet<QString> columns = LocalMaintenance::columnSet(db, table);
    const QString quotedTable = LocalMaintenance::quoted(table);
    const QString caseFunction = upperCase ? QStringLiteral("upper") : QStringLiteral("lower");

    // Indexing a missing column is an error that would roll back the whole repair, hence the
    // column check.
    if (table == QStringLiteral("Contract") && columns.contains(QStringLiteral("contract_id")))
        db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_contract_id ON Contract(contract_id)"));

    if (columns.contains(QStringLiteral("hierarchy_type"))) {
        core::Statement restore
            = db.prepare(QStringLiteral("UPDATE %1 SET property_type = %2(hierarchy_type) "
                                        "WHERE hierarchy_type IS NOT NULL AND trim(hierarchy_type) <> ? "
                                        "AND lower(COALESCE(property_type, '')) NOT IN %3")
                             .arg(quotedTable, caseFunction, hierarchyKinds));
        restore.bind(1, QStringLiteral(""));
        restore.exec();
    }
    // Also runs without a hierarchy_type column, to bring values already present to the table's
    // letter case.
    db.exec(QStringLiteral("UPDATE %1 SET property_type = %2(property_type) "
                           "WHERE property_type IS NOT NULL AND property_type <> %2(property_type)")
                .arg(quotedTable, caseFunction));
}

// The property's kind wins over the one the contract has just restored from its own columns, so
// this has to come after both repairs.
void VadarPropertySemanticsMigration::synchronizeDependentHierarchy(core::Database &db)
{
    const QSet<QString> columns = LocalMaintenance::columnSet(db, QStringLiteral("Contract"));
    if (!columns.contains(QStringLiteral("property_id")) || !columns.contains(QStringLiteral("property_type"))
        || !LocalMaintenance::columnSet(db, QStringLiteral("Property"))
                .contains(QStringLiteral("property_type")))
        return;
    // Shared by the value and the condition below, so both look at the same properties. Its own %1
    // takes the kinds before the fragment is spliced in.
    const QString matchingProperty
        = QStringLiteral("FROM Property WHERE Property.property_id = Contract.property_id AND "
                         "Property.user_id IS Contract.user_id "
                         "AND lower(Property.property_type) IN %1");
    // Without EXISTS, a contract with no matching typed property would have its kind set to NULL.
    // IS NOT also catches a contract whose kind is NULL and passes over those that already agree.
    db.exec(QStringLiteral(
        "UPDATE Contract SET property_type = (SELECT lower(Property.property_type) %1 LIMIT 1) "
        "WHERE EXISTS (SELECT 1 %1 AND lower(Property.property_type) IS NOT Contract.property_type)")
                .arg(matchingProperty.arg(hierarchyKinds)));
}

} // namespace store
