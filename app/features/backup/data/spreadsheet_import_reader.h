#pragma once

#include "core/failure.h"
#include "features/backup/domain/excel_row_data.h"
#include "features/backup/domain/process_bulk_import_requested.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace backup {

// The units (master rows joined with the section sheets' rows) and the payments of an import.
struct BulkImportRows {
    std::vector<ExcelRowData> units;
    // Absent when no payments were mapped.
    std::optional<std::vector<PaymentRowData>> payments;
};

// Reads every sheet an import request names. A section sheet that was mapped but cannot be read
// fails the whole read, like the master and payments sheets, so that nothing is saved from a
// half-read workbook. onProgress receives the progress texts in order.
[[nodiscard]] QCoro::Task<Result<BulkImportRows>> readBulkImportRows(
    ProcessBulkImportRequested request, std::function<void(const QString &)> onProgress = {});

// "Saving N units to database..." or "Saving N units and M payments...".
QString savingProgressText(const BulkImportRows &rows);

} // namespace backup
