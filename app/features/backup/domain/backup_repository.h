#pragma once

#include "core/failure.h"
#include "features/backup/domain/excel_row_data.h"
#include "features/backup/domain/import_result.h"
#include "features/backup/domain/process_bulk_import_requested.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace backup {

using ImportProgressReceiver = std::function<void(const ImportProgress &)>;

// A backup file that passed every check; the decoded backup is kept for the import.
struct BackupValidationResult {
    bool isValid = true;
    // The id of the user who made the backup (none for a backup without one).
    std::optional<QString> backupUserId;
    int totalRecords = 0;

    bool operator==(const BackupValidationResult &) const = default;
};

// What a restore may do besides writing the records of the file.
struct ImportOptions {
    // Remove the owner's records that the file does not hold.
    bool replaceExisting = false;
    // The user confirmed restoring a backup made by another account.
    bool acceptOtherUsersBackup = false;
    // Asked once more before the first write, and for a replace between its chunks; true stops the
    // restore with importCancelledMessage(), a replace rolled back.
    std::function<bool()> cancelled;
};

// How a long import writes: in chunks of rows, each committed with its queued requests, the event
// loop turning between them so that the progress is painted and Cancel is heard.
struct ImportWriteControl {
    ImportProgressReceiver onProgress;
    // Asked between chunks; true stops the import there, keeping what was written.
    std::function<bool()> cancelled;
};

// Backups of the workspace (export, validation, restore) and the save of a spreadsheet import.
// Every operation returns a failure instead of throwing.
class BackupRepository {
public:
    virtual ~BackupRepository() = default;

    // The full path of the written backup file.
    [[nodiscard]] virtual QCoro::Task<core::Result<QString>> exportAllData() = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<BackupValidationResult>> validateBackup(QString filePath)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<ImportResult>> importData(
        QString filePath, ImportProgressReceiver onProgress, ImportOptions options)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<ImportResult>> saveBulkImport(
        BulkImportPlacement placement, std::vector<ExcelRowData> rows,
        std::optional<std::vector<PaymentRowData>> payments, ImportWriteControl control)
        = 0;
};

// The failure text of a restore that needs the user's confirmation first: the backup was made by
// another account. The backup controller turns it into BackupNeedsConfirmation.
QString otherUsersBackupMessage();
// The failure text of a restore cancelled before it wrote anything.
QString importCancelledMessage();
// A write refused while a restore that replaces the workspace holds its transaction open.
QString restoreHoldsWritesMessage();

} // namespace backup
