/*
 * Turns one sheet of a spreadsheet into typed rows for leases, payments, tenants or properties,
 * and lists the sheets and columns of a workbook. The four imports take the same path: loadSheet
 * decodes the file and finds the row of column names, RowCells finds cells through the column
 * mapping, and a row loop run inside neverRaising builds the result. Leases and payments share
 * readRowByRow, which collects an error for each refused row; tenants and properties have plain
 * loops that skip unusable rows without a word. The lease and payment calls use their object's
 * members again after the co_await, so that object must live until the task ends.
 */
#include "features/backup/data/spreadsheet_row_readers.h"

#include "core/crash_reporter.h"
#include "core/date_parser.h"
#include "core/logger.h"
#include "features/backup/data/spreadsheet_decoder.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cmath>
#include <functional>

// Off unless enabled (QT_LOGGING_RULES): its lines name files and stay on this machine.
Q_LOGGING_CATEGORY(lcSpreadsheetReaders, "tavenor.backup.spreadsheet", QtInfoMsg)

namespace backup {
namespace {

// What differs between the readers' failures.
struct ReaderTexts {
    // Returned when no row follows the column names.
    QString emptySheet;
    // Goes before the decoder's own message when the bytes cannot be read as a workbook.
    QString decodePrefix;
    // Goes before the text of a failed open and of exceptions that are not decode errors.
    QString catchAllPrefix;
};

// The lease and payment readers show this long form, with the advice to save again; the tenant and
// property readers show the short one.
const QString emptySheetLong = QStringLiteral(
    "The selected sheet appears empty or unreadable. If you are sure it has data, open the file in Microsoft "
    "Excel and \"Save As\" .xlsx, then import again.");
const QString emptySheetShort = QStringLiteral("The selected sheet appears empty or unreadable.");
const QString decodeLong
    = QStringLiteral("Invalid Excel file format. Please ensure the file is a valid .xlsx or .xls file. ");
const QString decodeShort
    = QStringLiteral("Invalid Excel file format. Please ensure the file is .xlsx or .xls. ");

// These sets copy the strings above when they are initialized. Initialization runs from top to
// bottom within a source file, so they must stay below those strings or they would copy
// unconstructed ones.
const ReaderTexts leaseTexts {emptySheetLong, decodeLong, QStringLiteral("Failed to parse Excel: ")};
const ReaderTexts paymentTexts {
    emptySheetLong, decodeLong, QStringLiteral("Failed to parse Payment Excel: ")};
const ReaderTexts tenantTexts {
    emptySheetShort, decodeShort, QStringLiteral("Failed to parse tenant Excel: ")};
const ReaderTexts propertyTexts {
    emptySheetShort, decodeShort, QStringLiteral("Failed to parse property Excel: ")};

void crashMessage(const QString &text, core::LogLevel level = core::LogLevel::warning)
{
    core::CrashReporter::instance().captureMessage(text, level);
}

// The rows of a sheet and the one holding the column names; the data rows follow it.
struct SheetRows {
    std::vector<SpreadsheetRow> rows;
    // Index into rows, counted from 0. loadSheet returns a sheet only when at least one row
    // follows this one, so rows[header] is valid there; on a default-constructed SheetRows it is
    // not.
    std::size_t header = 0;

    QStringList headers() const { return extractHeaders(rows[header]); }
    // A data row, or none for a row that repeats the header (it is never data).
    const SpreadsheetRow *dataRow(std::size_t index) const
    {
        // The whole row must equal the header row; one differing cell makes it data. The pointer
        // leads into rows and lasts only while that vector is unchanged.
        return rows[index] == rows[header] ? nullptr : &rows[index];
    }
};

// The rows of the sheet, or a failure; nothing is raised.
QCoro::Task<core::Result<SheetRows>> loadSheet(
    QString filePath, std::optional<QString> sheetName, ReaderTexts texts)
{
    // A folder fails this check as well as a missing path, and both get the same message.
    if (!QFileInfo(filePath).isFile())
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Excel file does not exist")));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::unexpected(core::Failure::server(texts.catchAllPrefix + file.errorString()));
    QByteArray bytes = file.readAll();
    // Closed before the co_await, so the file is not held open while the decoder works on the
    // bytes in memory.
    file.close();
    // The path may name the user; it stays on this machine.
    qCDebug(lcSpreadsheetReaders) << "Reading" << bytes.size() << "bytes from" << filePath;
    core::Logger::log(QStringLiteral("📊 Read %1 bytes from file").arg(bytes.size()));
    try {
        DecodedSpreadsheetSheet sheet = co_await decodeSpreadsheetSheet(std::move(bytes), sheetName);
        core::Logger::log(
            QStringLiteral("📊 Sheet has %1 total rows (including header)").arg(sheet.rows.size()));
        const std::size_t header = headerRowIndex(sheet.rows);
        // Needs the header and one row below it: with header 0 a sheet of one row is refused (1 <
        // 2), with header 2 it takes at least four rows. An empty sheet is refused too, so the
        // rows[header] lookups made later stay in range.
        if (sheet.rows.size() < header + 2)
            co_return std::unexpected(core::Failure::generic(texts.emptySheet));
        // Logged only when rows such as a title stand above the column names. The number counts
        // from 1, as spreadsheet programs show it.
        if (header > 0)
            core::Logger::log(QStringLiteral("📊 Column names found in row %1").arg(header + 1));
        co_return SheetRows {std::move(sheet.rows), header};
    } catch (const SpreadsheetDecodeException &error) {
        core::Logger::log(
            QStringLiteral("❌ Failed to decode Excel: ") + error.message(), core::LogLevel::error);
        // Decode errors get the prefix that names the accepted formats; the handler below gives
        // other exceptions the reader's general prefix.
        co_return std::unexpected(core::Failure::server(texts.decodePrefix + error.message()));
    } catch (const std::exception &error) {
        co_return std::unexpected(
            core::Failure::server(texts.catchAllPrefix + QString::fromUtf8(error.what())));
    }
}

// The cells of one data row, looked up through the mapping.
class RowCells {
public:
    // Keeps references only, so the row, the headers and the mapping must outlive this object. The
    // readers build one for each row and drop it before the next.
    RowCells(const SpreadsheetRow &row, const QStringList &headers, const ColumnMapping &mapping)
        : m_row(row), m_headers(headers), m_mapping(mapping)
    {
    }

    // Null when the key has no column, the column is not in this sheet, the row ends before it, or
    // the cell is empty. Callers cannot tell these cases apart; the other lookups here treat them
    // all as no value.
    const SpreadsheetCell *raw(const QString &key) const
    {
        const std::optional<QString> header = m_mapping.column(key);
        if (!header)
            return nullptr;
        // The position in the headers is used directly on the row, so the headers must have one
        // entry for each column, in order. When a name occurs twice the leftmost column wins: with
        // Unit, Rent, Rent the key mapped to Rent reads index 1.
        const qsizetype index = m_headers.indexOf(*header);
        if (index < 0 || index >= qsizetype(m_row.size()) || isEmptyCell(m_row[std::size_t(index)]))
            return nullptr;
        return &m_row[std::size_t(index)];
    }

    // A cell holding only spaces counts as absent, so required names tested through this are never
    // blank.
    std::optional<QString> text(const QString &key) const
    {
        const SpreadsheetCell *cell = raw(key);
        if (!cell)
            return std::nullopt;
        const QString value = cellText(*cell).trimmed();
        return value.isEmpty() ? std::nullopt : std::optional(value);
    }

    // Unreadable text gives nothing, just like an absent cell. That suits optional figures such as
    // the area; money() keeps the two cases apart.
    std::optional<double> number(const QString &key) const
    {
        const SpreadsheetCell *cell = raw(key);
        return cell ? numberOf(*cell) : std::nullopt;
    }

    // Nothing when there is no cell; a cell whose text is no amount reads as NaN.
    std::optional<double> money(const QString &key) const
    {
        const SpreadsheetCell *cell = raw(key);
        if (!cell)
            return std::nullopt;
        // NaN marks a cell that is filled but unreadable, so callers must test for it before using
        // the amount. The lease reader refuses the row, the payment reader turns it into 0.
        return moneyOf(*cell).value_or(std::nan(""));
    }

    std::optional<core::DateTime> date(const QString &key) const
    {
        const SpreadsheetCell *cell = raw(key);
        if (!cell)
            return std::nullopt;
        // Spreadsheets commonly store a date as a day number, so a numeric cell goes to the parser
        // as a number and is not turned into text first.
        if (const auto *number = std::get_if<double>(cell))
            return core::DateParser::parse(*number);
        return core::DateParser::parse(cellText(*cell));
    }

    // Whole months, at least 1.
    std::optional<qint64> cycle(const QString &key) const
    {
        const SpreadsheetCell *cell = raw(key);
        if (!cell)
            return std::nullopt;
        if (const auto *number = std::get_if<double>(cell)) {
            // The range is checked before the conversion, since casting NaN or a huge double to an
            // integer is undefined. 12.9 becomes 12, while 0.5 and 1200.5 are refused.
            if (!std::isfinite(*number) || *number < 1 || *number > 1200)
                return std::nullopt;
            return qint64(std::trunc(*number));
        }
        // Nine digits at most keep toLongLong from overflowing. Text must be a whole number: "6"
        // gives 6 and "6.0" gives nothing, though a numeric cell of 6.0 gives 6. A minus sign
        // passes the pattern but fails the check for at least 1.
        static const QRegularExpression whole(QStringLiteral("^[+-]?\\d{1,9}$"));
        const QString value = cellText(*cell).trimmed();
        if (!whole.match(value).hasMatch())
            return std::nullopt;
        const qint64 months = value.toLongLong();
        return months >= 1 ? std::optional(months) : std::nullopt;
    }

    static std::optional<double> numberOf(const SpreadsheetCell &cell)
    {
        if (const auto *number = std::get_if<double>(&cell))
            return *number;
        bool ok = false;
        const double value = cellText(cell).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
        return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
    }

    // Amount text may carry a currency code or symbol before or after the number ("ETB 5,000",
    // "5,000 Br"); other text is no amount.
    static std::optional<double> moneyOf(const SpreadsheetCell &cell)
    {
        // Numeric cells and bare numbers end here; only text that is not a plain number goes on to
        // the pattern.
        if (const std::optional<double> plain = numberOf(cell))
            return plain;
        // Anchored at both ends, so at most one mark may stand on each side and longer words make
        // the text no amount. "birr" is listed because it has four letters and the general code
        // takes exactly three.
        static const QRegularExpression marks(
            QStringLiteral("^(?:[A-Za-z]{3}|br|birr|ብር|[$€£¥₹])?\\s*([-+]?[\\d.,]+)\\s*(?:[A-Za-z]{3}|br|"
                           "birr|ብር|[$€£¥₹])?$"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = marks.match(cellText(cell).trimmed());
        if (!match.hasMatch())
            return std::nullopt;
        // The pattern lets through any run of digits, dots and commas, and numberOf has the last
        // word: "ETB 5,000" captures "5,000" and gives 5000, while "1.2.3 Br" captures "1.2.3" and
        // gives nothing.
        return numberOf(match.captured(1));
    }

private:
    const SpreadsheetRow &m_row;
    const QStringList &m_headers;
    const ColumnMapping &m_mapping;
};

// Runs a reader's row loop; whatever it raises becomes the reader's failure, as readers never raise.
template<class T>
core::Result<T> neverRaising(const ReaderTexts &texts, const std::function<core::Result<T>()> &body)
{
    // The body runs to its end before this returns, so callers may hand in lambdas that capture
    // their locals by reference. It must not hold a co_await.
    try {
        return body();
    } catch (const std::exception &error) {
        return std::unexpected(core::Failure::server(texts.catchAllPrefix + QString::fromUtf8(error.what())));
    } catch (...) {
        // Catches thrown values that do not derive from std::exception and so have no text to
        // show.
        return std::unexpected(core::Failure::server(texts.catchAllPrefix + QStringLiteral("Unknown error")));
    }
}

// Without row errors, what no row had: the columns that the reader needs.
QString noValidRowsText(const QString &title, const QStringList &errors, const QString &whenNoErrors)
{
    if (errors.isEmpty())
        return title + QStringLiteral("\n\n") + whenNoErrors;
    // Shows the first five errors and counts the rest: with seven errors the text ends in "... and
    // 2 more".
    QString text = title + QStringLiteral("\n\nErrors encountered:\n")
        + errors.mid(0, 5).join(QLatin1Char('\n')) + QLatin1Char('\n');
    if (errors.size() > 5)
        text += QStringLiteral("... and %1 more").arg(errors.size() - 5);
    return text;
}

// The row loop of the lease and payment readers: each row is read on its own; a row that raises
// is rejected with its error.
template<class T>
core::Result<std::vector<T>> readRowByRow(const SheetRows &sheet, const QString &noValidTitle,
    const QString &whenNoErrors,
    const std::function<std::optional<T>(const RowCells &, int rowNumber, QStringList &errors)> &parse,
    const ColumnMapping &mapping, QStringList *rejected)
{
    // The parse callback has three outcomes: a value accepts the row, nothing with an entry added
    // to errors refuses it, and nothing alone skips it unreported.
    const std::vector<SpreadsheetRow> &rows = sheet.rows;
    const QStringList headers = sheet.headers();
    std::vector<T> accepted;
    QStringList errors;
    for (std::size_t index = sheet.header + 1; index < rows.size(); ++index) {
        // The index counts from 0 and messages count from 1, so index 4 is reported as Row 5.
        // Repeated header rows still use up a number, which keeps later ones in step with the
        // sheet.
        const int rowNumber = int(index) + 1;
        const SpreadsheetRow *row = sheet.dataRow(index);
        if (!row)
            continue;
        // The try sits inside the loop so that one bad row costs only itself and the rows after it
        // are still read.
        try {
            if (std::optional<T> value = parse(RowCells(*row, headers, mapping), rowNumber, errors))
                accepted.push_back(std::move(*value));
        } catch (const std::exception &error) {
            const QString text = QString::fromUtf8(error.what());
            errors.append(QStringLiteral("Row %1: %2").arg(rowNumber).arg(text));
            crashMessage(
                QStringLiteral("❌ Row %1: Parse error - %2").arg(rowNumber).arg(text), core::LogLevel::error);
        }
    }
    if (!errors.isEmpty())
        crashMessage(QStringLiteral("⚠️ Encountered %1 errors during parsing").arg(errors.size()));
    // Handed over before the check for accepted rows, so the caller gets the full list even when
    // the import fails and its message shows only five. The pointer may be null, and entries
    // already in the list are kept.
    if (rejected)
        rejected->append(errors);
    // One good row is enough for success; the refused ones are then known only through the
    // rejected list.
    if (accepted.empty())
        return std::unexpected(core::Failure::generic(noValidRowsText(noValidTitle, errors, whenNoErrors)));
    // The second number is every row below the header, including skipped rows and repeated
    // headers.
    core::Logger::log(QStringLiteral("✅ Successfully parsed %1 rows from %2 data rows")
                          .arg(accepted.size())
                          .arg(rows.size() - sheet.header - 1));
    return accepted;
}

} // namespace

QCoro::Task<core::Result<ExcelSheetInfo>> AnalyzeExcelUseCase::call() const
{
    const QString filePath = m_filePath;
    if (!QFileInfo(filePath).isFile())
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Excel file does not exist")));
    try {
        QFile file(filePath);
        // Thrown rather than returned, so that a failed open is logged and worded by the
        // std::exception handler below.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        QByteArray bytes = file.readAll();
        core::Logger::log(QStringLiteral("📊 Read %1 bytes from Excel file").arg(bytes.size()));
        DecodedSpreadsheetWorkbook workbook = co_await analyzeSpreadsheetWorkbook(std::move(bytes));
        core::Logger::log(QStringLiteral("📊 Found %1 sheets: %2")
                              .arg(workbook.sheetNames.size())
                              .arg(workbook.sheetNames.join(QStringLiteral(", "))));
        core::Logger::log(QStringLiteral("✅ Successfully analyzed Excel file."));
        co_return ExcelSheetInfo {workbook.sheetNames, workbook.sheetColumns};
    } catch (const SpreadsheetDecodeException &error) {
        // The decoder's message goes to the log only; the user gets fixed advice instead.
        core::Logger::log(QStringLiteral("❌ Failed to decode Excel (even after repair): ") + error.message(),
            core::LogLevel::error);
        co_return std::unexpected(core::Failure::server(
            QStringLiteral("Could not read this Excel file. If you are sure it has data, "
                           "open it in Microsoft Excel and use \"Save "
                           "As\" .xlsx, then import again.")));
    } catch (const std::exception &error) {
        core::Logger::log(QStringLiteral("❌ Excel analysis failed: ") + QString::fromUtf8(error.what()),
            core::LogLevel::error);
        co_return std::unexpected(core::Failure::server(
            QStringLiteral("Failed to analyze Excel file: ") + QString::fromUtf8(error.what())));
    }
}

QCoro::Task<core::Result<std::vector<ExcelRowData>>> ImportExcelUseCase::call() const
{
    const ColumnMapping mapping = m_columnMapping;
    const std::optional<core::DateTime> defaultEndDate = m_defaultEndDate;
    const qint64 defaultCycle = m_defaultPaymentCycle;
    core::Result<SheetRows> rows = co_await loadSheet(m_filePath, m_sheetName, leaseTexts);
    if (!rows)
        co_return std::unexpected(rows.error());
    // Counts from 1 and is set before any row is read, so it is available even when no row turns
    // out valid.
    if (m_headerRow)
        *m_headerRow = int(rows->header) + 1;
    // Used only in the failure message, to show which column was searched for unit names.
    const QString unitColumn = mapping.column(QStringLiteral("unitName")).value_or(QString());
    co_return neverRaising<std::vector<ExcelRowData>>(leaseTexts, [&] {
        return readRowByRow<ExcelRowData>(
            *rows, QStringLiteral("No valid data found in Excel file."),
            QStringLiteral(
                "No row below the column names has a unit name in the column chosen for it (\"%1\"). "
                "Check that the columns are mapped to the sheet's header row.")
                .arg(unitColumn),
            [&](const RowCells &cells, int rowNumber, QStringList &errors) -> std::optional<ExcelRowData> {
                ExcelRowData row;
                const std::optional<QString> unitName = cells.text(QStringLiteral("unitName"));
                // A row without a unit name, such as a blank line, is skipped and not counted as
                // an error, so it does not appear among the rejected rows.
                if (!unitName) {
                    core::Logger::log(QStringLiteral("⚠️ Row %1: Skipped (no unit name)").arg(rowNumber),
                        core::LogLevel::debug);
                    return std::nullopt;
                }
                row.unitName = *unitName;
                row.unitArea = cells.number(QStringLiteral("unitArea"));
                row.bedroomCount = cells.number(QStringLiteral("bedroomCount"));
                row.bathroomCount = cells.number(QStringLiteral("bathroomCount"));
                row.tenantName = cells.text(QStringLiteral("tenantName"));
                row.tenantPhone = cells.text(QStringLiteral("tenantPhone"));
                row.businessName = cells.text(QStringLiteral("businessName"));
                row.rentAmount = cells.money(QStringLiteral("rentAmount"));
                // An absent rent is allowed and leaves the field empty; only a filled cell that
                // cannot be read as an amount refuses the row.
                if (row.rentAmount && std::isnan(*row.rentAmount)) {
                    errors.append(QStringLiteral("Row %1: Rent amount is not a number").arg(rowNumber));
                    crashMessage(
                        QStringLiteral("⚠️ Row %1: Invalid - unreadable rent amount").arg(rowNumber));
                    return std::nullopt;
                }
                row.startDate = cells.date(QStringLiteral("startDate"));
                row.endDate = cells.date(QStringLiteral("endDate"));
                // The default end applies only to a row with a start date, so a vacant unit does
                // not gain an end date. Without a chosen default the end stays empty.
                if (!row.endDate && row.startDate)
                    row.endDate = defaultEndDate;
                // raw() separates an absent cell from an unusable one. With a start date an empty
                // cell takes the default cycle, but a cell saying "monthly" or 0 leaves the cycle
                // empty instead of hiding the problem behind the default.
                if (!cells.raw(QStringLiteral("paymentCycle")))
                    row.paymentCycle = row.startDate ? std::optional(defaultCycle) : std::nullopt;
                else
                    row.paymentCycle = cells.cycle(QStringLiteral("paymentCycle"));
                // Only the start date is tested, after the defaults are filled in; a tenant row
                // whose end is still empty passes.
                if (row.hasTenant() && !row.startDate) {
                    errors.append(
                        QStringLiteral("Row %1: Tenant provided but missing start/end dates").arg(rowNumber));
                    crashMessage(
                        QStringLiteral("⚠️ Row %1: Invalid - tenant without dates").arg(rowNumber));
                    return std::nullopt;
                }
                return row;
            },
            mapping, m_rejected.get());
    });
}

QCoro::Task<core::Result<std::vector<PaymentRowData>>> ImportPaymentsFromExcelUseCase::call() const
{
    const ColumnMapping mapping = m_columnMapping;
    core::Result<SheetRows> rows = co_await loadSheet(m_filePath, m_sheetName, paymentTexts);
    if (!rows)
        co_return std::unexpected(rows.error());
    co_return neverRaising<std::vector<PaymentRowData>>(paymentTexts, [&] {
        return readRowByRow<PaymentRowData>(
            *rows, QStringLiteral("No valid payment data found in Excel file."),
            QStringLiteral(
                "No row below the column names has a tenant name, a payment date and an amount in the "
                "columns chosen for them."),
            [&](const RowCells &cells, int rowNumber, QStringList &errors) -> std::optional<PaymentRowData> {
                const std::optional<QString> tenantName = cells.text(QStringLiteral("tenantName"));
                const std::optional<core::DateTime> paymentDate = cells.date(QStringLiteral("paymentDate"));
                const std::optional<double> amount = cells.money(QStringLiteral("paidAmount"));
                // An unreadable amount is NaN and not missing, so it passes here and is reported
                // below. A row that truly lacks one of the three is skipped without an error.
                if (!tenantName || !paymentDate || !amount) {
                    core::Logger::log(
                        QStringLiteral("⚠️ Row %1: Skipped (missing required fields)").arg(rowNumber),
                        core::LogLevel::debug);
                    return std::nullopt;
                }
                // Unreadable amount text counts as 0, which is no payment.
                const double paid = std::isnan(*amount) ? 0.0 : *amount;
                // Refuses zero and negative amounts. An amount cell of "n/a" becomes NaN, then 0,
                // and is reported as invalid payment data.
                if (tenantName->trimmed().isEmpty() || !(paid > 0)) {
                    errors.append(QStringLiteral("Row %1: Invalid payment data").arg(rowNumber));
                    crashMessage(QStringLiteral("⚠️ Row %1: Invalid payment").arg(rowNumber));
                    return std::nullopt;
                }
                // An absent or unusable cycle stays empty and does not refuse the payment; no
                // default is put in its place.
                return PaymentRowData {
                    *tenantName, *paymentDate, paid, cells.cycle(QStringLiteral("paymentCycle"))};
            },
            mapping, m_rejected.get());
    });
}

QCoro::Task<core::Result<std::vector<ExcelRowData>>> ImportTenantExcelUseCase::call() const
{
    const ColumnMapping mapping = m_columnMapping;
    core::Result<SheetRows> rows = co_await loadSheet(m_filePath, m_sheetName, tenantTexts);
    if (!rows)
        co_return std::unexpected(rows.error());
    // This loop has no handler of its own for each row, so an exception from one row fails the
    // whole import through neverRaising, unlike the lease and payment readers.
    co_return neverRaising<std::vector<ExcelRowData>>(
        tenantTexts, [&]() -> core::Result<std::vector<ExcelRowData>> {
            const QStringList headers = rows->headers();
            std::vector<ExcelRowData> tenants;
            for (std::size_t index = rows->header + 1; index < rows->rows.size(); ++index) {
                const SpreadsheetRow *data = rows->dataRow(index);
                if (!data)
                    continue;
                const RowCells cells(*data, headers, mapping);
                const std::optional<QString> tenantName = cells.text(QStringLiteral("tenantName"));
                if (!tenantName)
                    continue;
                ExcelRowData row;
                // The tenant sheet is read without units, so a fixed marker fills the unit name.
                // Code that takes these rows must not treat it as a real unit.
                row.unitName = QStringLiteral("_PLACEHOLDER_");
                row.tenantName = tenantName;
                row.tenantPhone = cells.text(QStringLiteral("tenantPhone"));
                row.businessName = cells.text(QStringLiteral("businessName"));
                tenants.push_back(std::move(row));
            }
            if (tenants.empty())
                return std::unexpected(core::Failure::generic(
                    QStringLiteral("No valid tenant rows found. Ensure tenantName is mapped.")));
            core::Logger::log(QStringLiteral("✅ Parsed %1 tenant rows").arg(tenants.size()));
            return tenants;
        });
}

QCoro::Task<core::Result<std::vector<ExcelRowData>>> ImportPropertyExcelUseCase::call() const
{
    const ColumnMapping mapping = m_columnMapping;
    core::Result<SheetRows> rows = co_await loadSheet(m_filePath, m_sheetName, propertyTexts);
    if (!rows)
        co_return std::unexpected(rows.error());
    // As with tenants, an exception in any row fails the whole import, and rows without the
    // required name leave no trace in an error list.
    co_return neverRaising<std::vector<ExcelRowData>>(
        propertyTexts, [&]() -> core::Result<std::vector<ExcelRowData>> {
            const QStringList headers = rows->headers();
            std::vector<ExcelRowData> units;
            for (std::size_t index = rows->header + 1; index < rows->rows.size(); ++index) {
                const SpreadsheetRow *data = rows->dataRow(index);
                if (!data)
                    continue;
                const RowCells cells(*data, headers, mapping);
                const std::optional<QString> unitName = cells.text(QStringLiteral("unitName"));
                if (!unitName)
                    continue;
                ExcelRowData row;
                row.unitName = *unitName;
                // Figures that cannot be read stay empty and the unit is still kept. The tenant
                // and lease fields are left as ExcelRowData sets them.
                row.unitArea = cells.number(QStringLiteral("unitArea"));
                row.bedroomCount = cells.number(QStringLiteral("bedroomCount"));
                row.bathroomCount = cells.number(QStringLiteral("bathroomCount"));
                units.push_back(std::move(row));
            }
            if (units.empty())
                return std::unexpected(core::Failure::generic(
                    QStringLiteral("No valid property rows found. Ensure unitName is mapped.")));
            core::Logger::log(QStringLiteral("✅ Parsed %1 property rows").arg(units.size()));
            return units;
        });
}

} // namespace backup
