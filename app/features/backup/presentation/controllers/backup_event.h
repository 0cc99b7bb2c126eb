#pragma once

#include "features/backup/domain/process_bulk_import_requested.h"

#include <QString>

#include <variant>

namespace backup {

struct ExportBackupRequested {
    bool operator==(const ExportBackupRequested &) const = default;
};
// Restores a backup file chosen in the open-file dialog.
struct ImportBackupRequested {
    bool replaceExisting = false;
    bool operator==(const ImportBackupRequested &) const = default;
};
// Restores a given backup file (one downloaded from the cloud drive, or one the user confirmed).
struct ImportBackupFileRequested {
    QString filePath;
    bool replaceExisting = false;
    // The user confirmed restoring a backup made by another account.
    bool acceptOtherUsersBackup = false;
    // The file is a downloaded copy: removed once the import has ended (kept while a confirmation
    // is asked for).
    bool removeFileWhenDone = false;
    bool operator==(const ImportBackupFileRequested &) const = default;
};
struct ShareBackupRequested {
    QString filePath;
    bool operator==(const ShareBackupRequested &) const = default;
};

// Lists the sheets and columns of the import workbook.
struct AnalyzeExcelRequested {
    QString filePath;
    bool operator==(const AnalyzeExcelRequested &) const = default;
};
// Lists the sheets and columns of a separate payments workbook.
struct AnalyzePaymentsExcelRequested {
    QString filePath;
    bool operator==(const AnalyzePaymentsExcelRequested &) const = default;
};

// Reads the rows the request names and tells what the import would create, writing nothing.
struct PreviewBulkImportRequested {
    ProcessBulkImportRequested request;
    bool operator==(const PreviewBulkImportRequested &) const = default;
};

// Stops the running restore or import while it has written nothing yet.
struct CancelBackupRequested {
    bool operator==(const CancelBackupRequested &) const = default;
};

using BackupEvent = std::variant<ExportBackupRequested, ImportBackupRequested, ImportBackupFileRequested,
    ShareBackupRequested, AnalyzeExcelRequested, AnalyzePaymentsExcelRequested, ProcessBulkImportRequested,
    PreviewBulkImportRequested, CancelBackupRequested>;

} // namespace backup
