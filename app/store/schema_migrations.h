#pragma once

#include "store/migration.h"

#include <vector>

namespace core {
class Database;
}

namespace store {

// The 49 migrations that build the local store tables, in ascending version order.
std::vector<Migration> allMigrations();

// Applies, in version order, every migration newer than the highest version recorded in
// MigrationVersions. Each migration runs in one transaction together with its version row, so a
// failing statement leaves nothing of that migration behind. Throws SqliteError on failure.
void applyMigrations(core::Database &db, const std::vector<Migration> &migrations = allMigrations());

// The highest recorded version, or -1 when none is recorded (the table is created when missing).
qint64 latestAppliedMigration(core::Database &db);

} // namespace store
