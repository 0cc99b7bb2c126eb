/*
 * Turns workbook bytes into either one sheet's rows or a summary of sheet and header names. Both
 * public coroutines follow the same path: a worker entry repairs and reads the workbook inside
 * guarded, answers with a Reply, and valueOrThrow turns an error reply into an exception in the
 * awaiting coroutine. The size of the input decides whether the entry runs on the calling thread
 * or through QtConcurrent; the result is the same.
 */
#include "features/backup/data/spreadsheet_decoder.h"

#include "features/backup/data/workbook_repair.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <QSet>

#include <algorithm>
#include <new>
#include <variant>

namespace backup {
namespace {

// A failure carried as a value out of the worker. The code tells the cases apart, but valueOrThrow
// passes on the message alone.
struct DecodeError {
    QString code;
    QString message;
};

template<class T>
using Reply = std::variant<T, DecodeError>;

std::vector<SpreadsheetSheet> decodeWorkbook(const QByteArray &bytes, bool repair)
{
    return readWorkbook(repair ? repairXlsxIfNeeded(bytes) : bytes);
}

QString joinedNames(const std::vector<SpreadsheetSheet> &sheets)
{
    QStringList names;
    for (const SpreadsheetSheet &sheet : sheets)
        names.append(sheet.name);
    return names.join(QStringLiteral(", "));
}

SpreadsheetSheet *findSheet(std::vector<SpreadsheetSheet> &sheets, const QString &name)
{
    for (SpreadsheetSheet &sheet : sheets) {
        if (sheet.name == name)
            return &sheet;
    }
    return nullptr;
}

// The worker entries: plain values in and out, never raising.
template<class Body>
auto guarded(Body body) -> decltype(body())
{
    try {
        // The bad_alloc handler has to come before the std::exception one, which would otherwise
        // match it as a base class and lose the size message.
        return body();
    } catch (const std::bad_alloc &) {
        return DecodeError {
            QStringLiteral("invalidWorkbook"), QStringLiteral("The workbook is too large to import.")};
    } catch (const std::exception &error) {
        return DecodeError {QStringLiteral("invalidWorkbook"), QString::fromUtf8(error.what())};
    } catch (...) {
        return DecodeError {QStringLiteral("invalidWorkbook"), QStringLiteral("Unknown error")};
    }
}

Reply<DecodedSpreadsheetSheet> decodeSelectedSheet(QByteArray bytes, std::optional<QString> requested)
{
    return guarded([&]() -> Reply<DecodedSpreadsheetSheet> {
        std::vector<SpreadsheetSheet> sheets = decodeWorkbook(bytes, true);
        if (sheets.empty())
            return DecodeError {
                QStringLiteral("emptyWorkbook"), QStringLiteral("Excel file contains no sheets")};
        // Points into the sheets vector, which must not grow or shrink until the rows have been
        // moved out below.
        SpreadsheetSheet *chosen = &sheets.front();
        if (requested) {
            chosen = findSheet(sheets, *requested);
            if (!chosen)
                return DecodeError {QStringLiteral("missingSheet"),
                    QStringLiteral("Sheet \"%1\" not found. Available: %2")
                        .arg(*requested, joinedNames(sheets))};
        }
        DecodedSpreadsheetSheet result;
        for (const SpreadsheetSheet &sheet : sheets)
            result.availableSheets.append(sheet.name);
        result.selectedSheet = chosen->name;
        // Moved, not copied, since a sheet can be large; the local vector is dropped right after.
        result.rows = std::move(chosen->rows);
        return result;
    });
}

Reply<DecodedSpreadsheetWorkbook> analyzeWorkbook(QByteArray bytes)
{
    return guarded([&]() -> Reply<DecodedSpreadsheetWorkbook> {
        const std::vector<SpreadsheetSheet> sheets = decodeWorkbook(bytes, true);
        if (sheets.empty())
            return DecodeError {
                QStringLiteral("emptyWorkbook"), QStringLiteral("Excel file contains no sheets")};
        DecodedSpreadsheetWorkbook result;
        for (const SpreadsheetSheet &sheet : sheets) {
            result.sheetNames.append(sheet.name);
            // A sheet without rows is listed by name only. The check also makes the index valid,
            // as headerRowIndex may answer 0.
            if (!sheet.rows.empty())
                result.sheetColumns.emplace_back(
                    sheet.name, extractHeaders(sheet.rows[headerRowIndex(sheet.rows)]));
        }
        if (result.sheetColumns.empty())
            return DecodeError {
                QStringLiteral("emptySheets"), QStringLiteral("No sheets with readable data were detected")};
        return result;
    });
}

template<class T>
T valueOrThrow(Reply<T> reply)
{
    if (auto *error = std::get_if<DecodeError>(&reply))
        throw SpreadsheetDecodeException(error->message);
    return std::get<T>(std::move(reply));
}

} // namespace

QStringList extractHeaders(const SpreadsheetRow &firstRow)
{
    QStringList headers;
    for (std::size_t index = 0; index < firstRow.size(); ++index) {
        const QString name = cellText(firstRow[index]).trimmed();
        // Equal header texts are kept as they are, so the list can hold duplicates and positions
        // still match the cells.
        headers.append(name.isEmpty() ? QStringLiteral("Column %1").arg(index + 1) : name);
    }
    return headers;
}

// Example: a row with only "Rent list", a blank row, then "Unit" and "Rent" gives 2. Row 0 is a
// title with a wider row below, row 1 is blank, and row 2 holds two different texts.
std::size_t headerRowIndex(const std::vector<SpreadsheetRow> &rows)
{
    constexpr std::size_t scanned = 20;
    const std::size_t end = std::min(rows.size(), scanned);
    const auto filledCells = [](const SpreadsheetRow &row) {
        return std::ranges::count_if(row, [](const SpreadsheetCell &cell) { return !isEmptyCell(cell); });
    };
    // One text, alone or repeated across merged cells.
    const auto titleLike = [](const SpreadsheetRow &row) {
        QSet<QString> texts;
        for (const SpreadsheetCell &cell : row) {
            if (isEmptyCell(cell))
                continue;
            // A number or other non-text value means the row is not a title, even when it is the
            // only filled cell.
            const QString *text = std::get_if<QString>(&cell);
            if (!text)
                return false;
            texts.insert(text->trimmed());
        }
        return texts.size() == 1;
    };
    for (std::size_t index = 0; index < end; ++index) {
        if (filledCells(rows[index]) == 0)
            continue;
        // Looks no further than the scanned rows, so a lone text whose wider row comes after the
        // first 20 is taken as the header.
        const bool widerBelow = std::any_of(rows.begin() + qsizetype(index) + 1,
            rows.begin() + qsizetype(end), [&](const SpreadsheetRow &row) { return filledCells(row) >= 2; });
        if (titleLike(rows[index]) && widerBelow)
            continue;
        return index;
    }
    // Reached when the scanned rows are all blank, even if later rows hold data.
    return 0;
}

QCoro::Task<DecodedSpreadsheetSheet> decodeSpreadsheetSheet(
    QByteArray bytes, std::optional<QString> sheetName)
{
    // A file of exactly the threshold size already goes to the worker; smaller ones are decoded
    // before the coroutine first suspends.
    if (bytes.size() < spreadsheetWorkerThreshold)
        co_return valueOrThrow(decodeSelectedSheet(std::move(bytes), std::move(sheetName)));
    co_return valueOrThrow(
        co_await QtConcurrent::run(&decodeSelectedSheet, std::move(bytes), std::move(sheetName)));
}

QCoro::Task<DecodedSpreadsheetWorkbook> analyzeSpreadsheetWorkbook(QByteArray bytes)
{
    if (bytes.size() < spreadsheetWorkerThreshold)
        co_return valueOrThrow(analyzeWorkbook(std::move(bytes)));
    co_return valueOrThrow(co_await QtConcurrent::run(&analyzeWorkbook, std::move(bytes)));
}

} // namespace backup
