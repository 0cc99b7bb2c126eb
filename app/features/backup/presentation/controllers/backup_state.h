#pragma once

#include "features/backup/domain/excel_row_data.h"
#include "features/backup/domain/import_result.h"
#include "features/backup/domain/process_bulk_import_requested.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

namespace backup {

struct BackupInitial {
    bool operator==(const BackupInitial &) const = default;
};

struct BackupInProgress {
    QString message;
    int current = 0;
    int total = 0;
    std::optional<ImportStage> stage;
    // The screen offers to cancel: nothing is written yet, or a stop keeps what was.
    bool cancellable = false;

    // Cancel is offered while nothing is written, and while records are written in chunks when
    // `chunkedWrites` (a stop between two chunks keeps what was written).
    static BackupInProgress fromImport(const ImportProgress &progress, bool chunkedWrites = false)
    {
        const bool writing = progress.stage != ImportStage::validating
            && progress.stage != ImportStage::clearingExisting && progress.stage != ImportStage::finalizing;
        return {progress.message, progress.current, progress.total, progress.stage,
            progress.stage == ImportStage::validating || (chunkedWrites && writing)};
    }
    // current / total clamped to 0…1; none while total is 0.
    std::optional<double> progress() const
    {
        if (total <= 0)
            return std::nullopt;
        return std::clamp(double(current) / double(total), 0.0, 1.0);
    }
    int percent() const
    {
        const std::optional<double> value = progress();
        return value ? int(std::lround(*value * 100)) : 0;
    }
    bool operator==(const BackupInProgress &) const = default;
};

struct BackupExportSuccess {
    QString filePath;
    bool operator==(const BackupExportSuccess &) const = default;
};

struct BackupImportSuccess {
    ImportResult result;
    bool operator==(const BackupImportSuccess &) const = default;
};

struct BackupError {
    QString message;
    bool operator==(const BackupError &) const = default;
};

// The user cancelled the operation before anything was written.
struct BackupCancelled {
    bool operator==(const BackupCancelled &) const = default;
};

// The import workbook was read for the request without saving anything: what the import would
// create and every row that cannot be read, with its reason.
struct BackupImportPreview {
    ProcessBulkImportRequested request;
    int units = 0;
    int tenants = 0;
    int leases = 0;
    int payments = 0;
    QStringList rejectedRows;
    // The row (from 1) of the master sheet's column names.
    int headerRow = 1;
    bool operator==(const BackupImportPreview &) const = default;
};

// The chosen backup was made by another account: the screen asks, and sends
// ImportBackupFileRequested with acceptOtherUsersBackup set when the user agrees.
struct BackupNeedsConfirmation {
    QString filePath;
    bool replaceExisting = false;
    QString message;
    bool operator==(const BackupNeedsConfirmation &) const = default;
};

// The import workbook was analysed: its sheets in workbook order and the header names of each
// sheet that has rows.
struct BackupExcelAnalyzed {
    QStringList sheetNames;
    std::vector<std::pair<QString, QStringList>> sheetColumns;
    bool operator==(const BackupExcelAnalyzed &) const = default;
};

// The payments workbook was analysed.
struct BackupPaymentsExcelAnalyzed {
    QStringList sheetNames;
    std::vector<std::pair<QString, QStringList>> sheetColumns;
    bool operator==(const BackupPaymentsExcelAnalyzed &) const = default;
};

using BackupState = std::variant<BackupInitial, BackupInProgress, BackupExportSuccess, BackupImportSuccess,
    BackupError, BackupNeedsConfirmation, BackupExcelAnalyzed, BackupPaymentsExcelAnalyzed, BackupCancelled,
    BackupImportPreview>;

} // namespace backup
