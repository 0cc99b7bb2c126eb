#pragma once

#include "features/backup/domain/spreadsheet_import_source.h"

namespace backup {

// Reads every sheet an import request names. A section sheet that was mapped but cannot be read
// fails the whole read, like the master and payments sheets, so that nothing is saved from a
// half-read workbook. onProgress receives the progress texts in order.
[[nodiscard]] QCoro::Task<core::Result<BulkImportRows>> readBulkImportRows(
    ProcessBulkImportRequested request, ImportReadProgress onProgress = {});

// The workbooks of an import read from disk through the row readers.
class SpreadsheetImportReader final : public SpreadsheetImportSource {
public:
    QCoro::Task<core::Result<ExcelSheetInfo>> analyzeWorkbook(QString filePath) override;
    QCoro::Task<core::Result<BulkImportRows>> readImportRows(
        ProcessBulkImportRequested request, ImportReadProgress onProgress) override;
};

} // namespace backup
