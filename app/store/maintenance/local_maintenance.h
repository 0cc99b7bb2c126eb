#pragma once

#include <QSet>
#include <QString>

namespace core {
class Database;
}

namespace store {

// The table TavenorLocalMaintenance, in which one-time repairs of the local database record that
// they are done, and the small schema look-ups those repairs share. Rows are only ever inserted.
class LocalMaintenance {
public:
    static constexpr const char *propertySemanticsKey = "property_semantics_v2";
    static constexpr const char *hierarchySummariesKey = "hierarchy_summaries_v2";
    static constexpr const char *ownerScopedTotalsKey = "summary_count_totals_per_owner_v1";

    static void ensureTable(core::Database &db);
    // Whether the repair named by the key has recorded itself; false while the table is missing.
    static bool isComplete(core::Database &db, const QString &key);
    static void markComplete(core::Database &db, const QString &key);

    // The column names of a table; empty when the table is missing or cannot be read.
    static QSet<QString> columnSet(core::Database &db, const QString &table);
    // Whether sqlite_master has a table of exactly that name.
    static bool tableExists(core::Database &db, const QString &table);
    // The name wrapped in double quotes, inner quotes doubled.
    static QString quoted(const QString &identifier);
};

} // namespace store
