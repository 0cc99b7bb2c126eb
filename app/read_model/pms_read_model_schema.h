#pragma once

#include <QString>

namespace core {
class Database;
}
namespace core {
class Transaction;
}

namespace pms {

// Creates and upgrades the read model beside the store tables: its tables, the full-text table,
// the indexes, and the triggers that feed the projection queue.
class PmsReadModelSchema {
public:
    static constexpr int schemaVersion = 16;

    PmsReadModelSchema() = delete;

    // Returns whether the full-text table is usable. A failure of the first phase is thrown;
    // one of the full-text phases gives false.
    static bool install(core::Database &db);

private:
    // Adds the column when the table lacks it; returns whether it was added.
    static bool ensureColumn(
        core::Database &db, const QString &table, const QString &column, const QString &definition);
};

} // namespace pms
