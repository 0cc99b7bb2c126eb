#pragma once

#include "core/failure.h"
#include "features/backup/domain/backup_repository.h"

namespace pms {
class PmsProjectionService;
}
namespace core {
class UserSession;
}

namespace backup {

// The readiness wait after an import: reports "Indexing imported properties…", waits until the
// signed-in user's read model and reminders are ready and fails when that user is no longer
// signed in ("Import session ended") or another one is ("Import session changed").
[[nodiscard]] QCoro::Task<core::Result<void>> ensureImportedDataReady(
    pms::PmsProjectionService &service, const core::UserSession &session, ImportProgressReceiver onProgress);

} // namespace backup
