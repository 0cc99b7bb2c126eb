#pragma once

#include <QString>

namespace core {
class Database;
}

namespace store {

// Brings property kinds written by earlier versions into today's shape: property_type holds the
// hierarchy kind (site, building, floor, room), market_property_type the market type. Missing
// updated_at columns are added at every start; the kind repair runs once per database.
class VadarPropertySemanticsMigration {
public:
    // Everything but the final log line runs in one transaction; a failing statement rolls it back
    // (the repair is then tried again at the next start) and is rethrown.
    static void migrate(core::Database &db);

private:
    static void repairRequiredUpdatedAtColumns(core::Database &db);
    static void restorePropertyTable(core::Database &db);
    static void repairPropertyHierarchyFromTree(core::Database &db);
    static void restoreHierarchyOnlyTable(core::Database &db, const QString &table, bool upperCase);
    static void synchronizeDependentHierarchy(core::Database &db);
};

} // namespace store
