#pragma once

#include "features/backup/data/workbook_reader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace backup {

// Raised on the caller's side when the decoder answers with an error; what() is the message.
class SpreadsheetDecodeException : public std::exception {
public:
    explicit SpreadsheetDecodeException(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

struct DecodedSpreadsheetSheet {
    QStringList availableSheets;
    QString selectedSheet;
    // Header row first; empty when the sheet has no rows.
    std::vector<SpreadsheetRow> rows;

    bool operator==(const DecodedSpreadsheetSheet &) const = default;
};

struct DecodedSpreadsheetWorkbook {
    QStringList sheetNames;
    // Header names of each sheet that has rows, in workbook order.
    std::vector<std::pair<QString, QStringList>> sheetColumns;

    bool operator==(const DecodedSpreadsheetWorkbook &) const = default;
};

// Files from this size on are decoded in a background worker of their own.
constexpr qsizetype spreadsheetWorkerThreshold = 131072;

// All rows of one sheet (the first when none is named). Raises SpreadsheetDecodeException.
QCoro::Task<DecodedSpreadsheetSheet> decodeSpreadsheetSheet(
    QByteArray bytes, std::optional<QString> sheetName = std::nullopt);
// The sheet names and the header names of every sheet with rows. Raises SpreadsheetDecodeException.
QCoro::Task<DecodedSpreadsheetWorkbook> analyzeSpreadsheetWorkbook(QByteArray bytes);

// One name per cell of a header row: the cell's text trimmed; a blank cell is "Column " and its
// 1-based position.
QStringList extractHeaders(const SpreadsheetRow &firstRow);

// The row that holds the column names: the first row of the top ones that is neither blank nor a
// title (one text, alone or merged across the columns, above a row of two or more cells); 0 for a
// blank sheet.
std::size_t headerRowIndex(const std::vector<SpreadsheetRow> &rows);

} // namespace backup
