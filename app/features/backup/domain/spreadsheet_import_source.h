#pragma once

#include "core/failure.h"
#include "features/backup/domain/excel_row_data.h"
#include "features/backup/domain/process_bulk_import_requested.h"

#include <QString>
#include <QStringList>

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
    // "Row 7: Rent amount is not a number": every row that was left out, with its reason.
    QStringList rejectedRows;
    // The master sheet's row (from 1) that holds the column names; rows above it were titles.
    int headerRow = 1;

    bool operator==(const BulkImportRows &) const = default;
};

// "Saving N units to database..." or "Saving N units and M payments...".
QString savingProgressText(const BulkImportRows &rows);
// The same of counts; payments absent when none were mapped.
QString savingProgressText(qsizetype units, std::optional<qsizetype> payments);

// Receives each progress text of a read; the read goes on once the returned task completes.
using ImportReadProgress = std::function<QCoro::Task<>(QString)>;

// The workbooks of a spreadsheet import: the sheets and columns offered for mapping, and the rows
// that an import request names. Failures are returned, never thrown.
class SpreadsheetImportSource {
public:
    virtual ~SpreadsheetImportSource() = default;

    [[nodiscard]] virtual QCoro::Task<core::Result<ExcelSheetInfo>> analyzeWorkbook(QString filePath) = 0;
    // Reads the master, section and payments sheets of the request; a sheet that cannot be read
    // fails the whole read.
    [[nodiscard]] virtual QCoro::Task<core::Result<BulkImportRows>> readImportRows(
        ProcessBulkImportRequested request, ImportReadProgress onProgress)
        = 0;
};

} // namespace backup
