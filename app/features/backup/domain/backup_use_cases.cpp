/*
 * Holds the fixed failure texts of a restore and the two operations that drive the repository. An
 * export is passed straight on, while an import runs validation first and starts the restore only
 * if that succeeds.
 */
#include "features/backup/domain/backup_use_cases.h"

namespace backup {

QString importCancelledMessage()
{
    // The text promises an untouched workspace, so it fits only a restore stopped before its first
    // write or rolled back.
    return QStringLiteral("Restore cancelled. Nothing was changed.");
}

QString restoreHoldsWritesMessage()
{
    return QStringLiteral(
        "A restore is replacing the workspace. This change was not saved; try again once it has finished.");
}

QString otherUsersBackupMessage()
{
    return QStringLiteral("This backup was made by another account. Confirm to restore it into yours.");
}

QCoro::Task<core::Result<QString>> ExportBackupUseCase::call()
{
    co_return co_await m_repository.exportAllData();
}

QCoro::Task<core::Result<ImportResult>> ImportBackupUseCase::call(
    QString filePath, ImportOptions options, ImportProgressReceiver onProgress)
{
    // Arguments of awaited calls are named first: GCC 12 destroys temporaries of a co_await
    // expression twice.
    if (onProgress) {
        // Reported from here, before the repository is given the receiver. The check is needed
        // because calling an empty std::function throws.
        const ImportProgress validating {ImportStage::validating, QStringLiteral("Validating backup…"), 0, 0};
        onProgress(validating);
    }
    QCoro::Task<core::Result<BackupValidationResult>> validation = m_repository.validateBackup(filePath);
    const core::Result<BackupValidationResult> validated = co_await std::move(validation);
    if (!validated)
        co_return core::fail(validated.error());
    // onProgress is moved away here, so it must not be called afterwards.
    QCoro::Task<core::Result<ImportResult>> import
        = m_repository.importData(filePath, std::move(onProgress), options);
    co_return co_await std::move(import);
}

} // namespace backup
