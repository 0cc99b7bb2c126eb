#pragma once

#include "core/failure.h"
#include "store/vadar_repository.h"

namespace store {

class PerformanceIndexInstaller;

// The three start-up repairs, one after the other: the schema migrations inside the listing
// migration recovery, the property kind repair, then the hierarchy summaries. Each throws on failure
// and leaves the later ones undone.
void runStartupRepairs(VadarRepository &store);

// The store's start-up: configures the process-wide store, runs its start-up repairs and schedules
// the performance indexes (after the first frame and a further 1,500 ms) without waiting for them.
// A configuration failure is returned; a failing repair throws.
[[nodiscard]] core::Result<void> startStore(StoreSettings settings, PerformanceIndexInstaller &indexes);
[[nodiscard]] core::Result<void> startStore(StoreSettings settings);

} // namespace store
