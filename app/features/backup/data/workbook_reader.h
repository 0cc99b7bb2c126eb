#pragma once

#include "features/backup/data/zip_archive.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace backup {

// One cell: empty, text, a number or true/false. Dates and times arrive as text (ISO-8601
// date-time, or hours:minutes:seconds).
using SpreadsheetCell = std::variant<std::monostate, QString, double, bool>;
using SpreadsheetRow = std::vector<SpreadsheetCell>;

// The cell's text form: numbers without a trailing ".0" when whole, "true"/"false", "" when empty.
QString cellText(const SpreadsheetCell &cell);
bool isEmptyCell(const SpreadsheetCell &cell);

struct SpreadsheetSheet {
    QString name;
    // Trimmed after the last non-empty row; every row as wide as the right-most non-empty column.
    std::vector<SpreadsheetRow> rows;
};

struct WorkbookLimits {
    ArchiveLimits archive;
    int maxSheets = 256;
    int maxRows = 1048576;
    int maxColumns = 16384;
    // Cells of all sheets together, counted as the rectangular tables they become.
    qint64 maxCells = 5000000;
};

// Our own reader of XLSX and ODS workbooks: shared and inline strings, numbers, booleans, dates
// and times (built-in and custom date formats), merged ranges (every cell of a range carries the
// value of its first cell) and repeated rows and cells. Sheets in workbook order. Throws
// WorkbookError for what it cannot read (an older .xls, a text file, a damaged archive) and for a
// workbook that goes past the limits.
std::vector<SpreadsheetSheet> readWorkbook(const QByteArray &bytes, const WorkbookLimits &limits = {});

} // namespace backup
