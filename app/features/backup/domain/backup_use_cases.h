#pragma once

#include "features/backup/domain/backup_repository.h"

namespace backup {

class ExportBackupUseCase {
public:
    explicit ExportBackupUseCase(BackupRepository &repository) : m_repository(repository) { }
    // The full path of the written file.
    [[nodiscard]] QCoro::Task<core::Result<QString>> call();

private:
    BackupRepository &m_repository;
};

// Validates the file, then restores it.
class ImportBackupUseCase {
public:
    explicit ImportBackupUseCase(BackupRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<ImportResult>> call(
        QString filePath, ImportOptions options, ImportProgressReceiver onProgress);

private:
    BackupRepository &m_repository;
};

} // namespace backup
