/*
 * Brings up the process-wide store: configuration first, then the repairs, then the scheduling of
 * the indexes, which is not reached when an earlier step fails.
 */
#include "store/store_startup.h"

#include "store/maintenance/hierarchy_summary_installer.h"
#include "store/maintenance/listing_migration_recovery.h"
#include "store/maintenance/performance_indexes.h"
#include "store/maintenance/property_semantics_migration.h"

namespace store {

void runStartupRepairs(VadarRepository &store)
{
    // Recovery gets initialize() as a callback, so it decides when the schema migrations run
    // within its own work.
    VadarListingMigrationRecovery::initialize(store.database(), [&store] { store.initialize(); });
    VadarPropertySemanticsMigration::migrate(store.database());
    PropertyHierarchySummaryInstaller::install(store.database());
}

core::Result<void> startStore(StoreSettings settings, PerformanceIndexInstaller &indexes)
{
    if (core::Result<void> configured = VadarRepository::configure(std::move(settings)); !configured)
        return configured;
    runStartupRepairs(VadarRepository::instance());
    // The store is looked up when the callback runs, so no reference to it is kept meanwhile.
    indexes.schedule([]() -> core::Database & { return VadarRepository::instance().database(); });
    return {};
}

core::Result<void> startStore(StoreSettings settings)
{
    return startStore(std::move(settings), PerformanceIndexInstaller::instance());
}

} // namespace store
