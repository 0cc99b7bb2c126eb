#pragma once

#include "core/failure.h"
#include "features/backup/data/import_projection_work.h"
#include "features/backup/domain/backup_repository.h"

namespace pms {
class PmsProjectionService;
}
namespace core {
class UserSession;
}

namespace backup {

// The import hooks of the read model's projection service.
class PmsImportProjectionWork final : public ImportProjectionWork {
public:
    explicit PmsImportProjectionWork(pms::PmsProjectionService &service) : m_service(service) { }

    QCoro::Task<> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job) override;
    QCoro::Task<> markImportPending(QString ownerId) override;
    QCoro::Task<> rebuildOwnerAfterImport(QString ownerId,
        std::function<void(int current, int total)> onProgress,
        std::function<void(const QString &stage)> onStage) override;

private:
    pms::PmsProjectionService &m_service;
};

// The readiness wait after an import: reports "Indexing imported properties…", waits until the
// signed-in user's read model and reminders are ready and fails when that user is no longer
// signed in ("Import session ended") or another one is ("Import session changed").
[[nodiscard]] QCoro::Task<core::Result<void>> ensureImportedDataReady(
    pms::PmsProjectionService &service, const core::UserSession &session, ImportProgressReceiver onProgress);

} // namespace backup
