#pragma once

#include "features/sync/data/sync_delete_path.h"
#include "features/sync/data/sync_integrity.h"
#include "features/sync/data/sync_media.h"
#include "features/sync/data/sync_run.h"
#include "features/sync/data/sync_upsert_path.h"

namespace store {

// The passes of a sync over one run object, in the order they are made.
struct SyncPasses {
    SyncPasses(VadarRepository &repository, BackendClient &mainClient, const core::SessionUserSource &session,
        SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles, core::Clock &clock,
        SyncEngineSettings settings)
        : run(repository, mainClient, session, propertyFiles, leaseFiles, clock, std::move(settings)),
          media(run), upserts(run, media), deletes(run, media), integrity(run)
    {
    }

    SyncRun run;
    SyncMedia media;
    SyncUpsertPass upserts;
    SyncDeletePass deletes;
    SyncIntegrityCheck integrity;
};

} // namespace store
