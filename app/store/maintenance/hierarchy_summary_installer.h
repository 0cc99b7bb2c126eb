#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace core {
class Database;
}

namespace store {

// Keeps SummaryCount (buildings, floors and rooms below each typed property) and SummaryCountTotal
// (one "ASSETS" row of totals per owner) in step with the Property table, by a rebuild and by
// triggers on every insert and delete of a property.
class PropertyHierarchySummaryInstaller {
public:
    // Every start: the summary indexes. Once per database: drop the older triggers, rebuild both
    // tables and install the triggers. All in one transaction; a failure rolls back and is rethrown.
    static void install(core::Database &db);
    // Rebuilds both tables for one owner and reinstalls the triggers, in one transaction (a
    // savepoint inside the caller's transaction). Does nothing unless both summary tables exist.
    static void rebuildOwner(core::Database &db, const QString &ownerId);
    // The same rebuild slice by slice of the owner's ids (its properties and its summary rows), the event
    // loop turning between slices, so that a large portfolio never holds it. The triggers stay installed
    // throughout: a write between slices is counted as ever and a slice already rebuilt stays right.
    // A slice whose rows already hold the right counts is left as it is. sliceSize 0 sizes the
    // slices by their time. Each slice is its own savepoint; a failure rolls back that slice only.
    static QCoro::Task<> rebuildOwnerGivingWay(core::Database &db, QString ownerId, int sliceSize = 0);

    // The trigger names, in the order in which they are dropped.
    static const QStringList &triggerNames();
    // The triggers that install() creates (the totals on insert are kept by one trigger).
    static const QStringList &installedTriggerNames();
    // The trigger statements as installed on this database (local table names).
    static QStringList localTriggerStatements(core::Database &db);

private:
    // SummaryCountTotal came out of the migrations unique on total_count_type alone, so a second
    // owner could not get a row of their own. Rebuilds it once with uniqueness on the owner and the
    // count type together; returns whether it did so now.
    static bool repairOwnerScopedTotals(core::Database &db);
    static void ensureSummaryIndexes(core::Database &db);
    static void dropLegacyTriggers(core::Database &db);
    static void rebuildSummaryCounts(core::Database &db, const std::optional<QString> &ownerId);
    static void rebuildTotalCounts(core::Database &db, const std::optional<QString> &ownerId);
    static void installTriggers(core::Database &db);
    static bool triggersMissing(core::Database &db);
    static void rebuildAll(core::Database &db, const std::optional<QString> &ownerId);
    // The rows a rebuild writes (property_id, user_id, parent_id, property_type, buildings, floors,
    // rooms) for the properties that pass the filters on the tree's start and on the row ("p").
    static QString expectedRowsSql(const QString &startFilter, const QString &rowFilter);
    // The property_counts text of a row of expectedRowsSql.
    static QString countsJson();
    // One slice of rebuildOwnerGivingWay: the owner's summary rows with ids in (after, upto].
    static void rebuildSlice(core::Database &db, const QString &ownerId, const std::optional<QString> &after,
        const std::optional<QString> &upto);
};

} // namespace store
