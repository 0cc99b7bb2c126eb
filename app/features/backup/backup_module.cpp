#include "features/backup/backup_module.h"

#include "core/async_lock.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/backup/data/backup_repository_impl.h"
#include "features/backup/data/pms_import_projection_work.h"
#include "features/backup/data/spreadsheet_import_reader.h"
#include "features/backup/domain/backup_use_cases.h"
#include "features/backup/presentation/backup_bloc.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "store/vadar_repository.h"

#include <QFileDialog>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace backup {

using core::keepingDependencies;
using core::registeredAs;

namespace {

// The backup repository with the read model's import hooks and the import lock it was built on.
struct BackupRepositoryParts {
    std::shared_ptr<pms::PmsReadRepository> read;
    core::AsyncLock importLock;
    explicit BackupRepositoryParts(std::shared_ptr<pms::PmsReadRepository> repository)
        : read(std::move(repository))
    {
    }
};

QCoro::Task<core::Result<void>> backupEnsureImportedDataReady(
    core::ServiceRegistry *registry, backup::ImportProgressReceiver onProgress)
{
    std::shared_ptr<core::UserSession> session = registry->get<core::UserSession>();
    const std::shared_ptr<const core::User> user = session->user();
    if (!user)
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Import session ended")));
    const QString userId = user->userId;
    if (onProgress)
        onProgress(backup::ImportProgress {
            backup::ImportStage::finalizing, QStringLiteral("Indexing imported properties…"), 0, 0});
    std::shared_ptr<pms::PmsProjectionService> projection = registry->get<pms::PmsProjectionService>();
    co_await projection->ensureOwnerReady(userId);
    co_await projection->ensureReminderReady(userId);
    const std::shared_ptr<const core::User> now = session->user();
    if (!now || now->userId != userId)
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Import session changed")));
    co_return core::Result<void> {};
}

QCoro::Task<std::optional<QString>> pickBackupFileFromDialog()
{
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QString(), QString(), QStringLiteral("Backups (*.json *.ndjson)"));
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<> backupNextFrame()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(16);
    co_await timer;
}

QCoro::Task<> backupInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<backup::BackupRepository>([r] {
        auto store = r->get<store::VadarRepository>();
        auto session = r->get<core::UserSession>();
        auto parts = std::make_shared<BackupRepositoryParts>(r->get<pms::PmsReadRepository>());
        return keepingDependencies<backup::BackupRepository>(
            std::make_unique<backup::BackupRepositoryImpl>(
                *store, *session, parts->read.get(), parts->importLock),
            store, session, parts);
    });
    registry.registerLazySingleton<backup::ExportBackupUseCase>([r] {
        auto repository = r->get<backup::BackupRepository>();
        return keepingDependencies(std::make_unique<backup::ExportBackupUseCase>(*repository), repository);
    });
    registry.registerLazySingleton<backup::ImportBackupUseCase>([r] {
        auto repository = r->get<backup::BackupRepository>();
        return keepingDependencies(std::make_unique<backup::ImportBackupUseCase>(*repository), repository);
    });
    registry.registerFactory<backup::BackupBloc>([r] {
        auto repository = r->get<backup::BackupRepository>();
        auto exportBackup = r->get<backup::ExportBackupUseCase>();
        auto importBackup = r->get<backup::ImportBackupUseCase>();
        auto spreadsheets = std::make_shared<backup::SpreadsheetImportReader>();
        backup::BackupBloc::Dependencies dependencies;
        dependencies.repository = repository.get();
        dependencies.exportBackup = exportBackup.get();
        dependencies.importBackup = importBackup.get();
        dependencies.spreadsheets = spreadsheets.get();
        dependencies.ensureImportedDataReady = [r](backup::ImportProgressReceiver onProgress) {
            return backupEnsureImportedDataReady(r, std::move(onProgress));
        };
        dependencies.notifier = &core::DataChangeNotifier::instance();
        dependencies.pickBackupFile = pickBackupFileFromDialog;
        dependencies.nextFrame = backupNextFrame;
        dependencies.clock = &core::Clock::system();
        return keepingDependencies(std::make_unique<backup::BackupBloc>(std::move(dependencies)), repository,
            exportBackup, importBackup, spreadsheets);
    });
    co_return;
}

} // namespace

QCoro::Task<> BackupModule::registerServices(core::ServiceRegistry &registry)
{
    co_await backupInitializeDependencies(registry);
    core::registerSharedInstance<BackupBloc>(registry);
}

} // namespace backup
