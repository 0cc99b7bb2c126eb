/*
 * Reads the workbooks an import request names and joins their sheets into one set of rows. The
 * master sheet comes first, and its rows stand in for the property, tenant and contract sections
 * unless a section has a sheet of its own. The four row sets are then merged by composite key into
 * units, and payments are read last from their own file if one is mapped. The first sheet that
 * fails ends the read with its error, while rejected single rows are gathered in a shared list and
 * returned beside the good ones.
 */
#include "features/backup/data/spreadsheet_import_reader.h"

#include "features/backup/data/spreadsheet_row_readers.h"
#include "features/backup/domain/row_merge.h"

namespace backup {
namespace {

// Falling back to the master sheet lets the caller detect an override by comparing names: a
// section with no entry and one that names the master sheet are treated alike.
QString importSectionSheet(const ProcessBulkImportRequested &request, const QString &section)
{
    const auto found = request.sectionSheets.find(section);
    return found != request.sectionSheets.end() ? found->second : request.masterSheet;
}

// A section with no entry yields an empty mapping. For property and tenant that means the override
// sheet is not read.
ColumnMapping importSectionMapping(const ProcessBulkImportRequested &request, const QString &section)
{
    const auto found = request.sectionMappings.find(section);
    return found != request.sectionMappings.end() ? found->second : ColumnMapping();
}

} // namespace

// Use cases and their tasks are named locals: GCC 12 destroys temporaries of a co_await
// expression twice.
QCoro::Task<core::Result<BulkImportRows>> readBulkImportRows(
    ProcessBulkImportRequested request, ImportReadProgress onProgress)
{
    // The coroutine reaches onProgress through this lambda object, so the lambda must stay a named
    // local that outlives each task it starts. An empty callback makes every call a no-op.
    const auto progress = [&onProgress](const char *text) -> QCoro::Task<> {
        if (!onProgress)
            co_return;
        QCoro::Task<> shown = onProgress(QString::fromUtf8(text));
        co_await std::move(shown);
    };
    QCoro::Task<> reading = progress("Reading Excel file...");
    co_await std::move(reading);
    const QString propertySheet = importSectionSheet(request, QStringLiteral("property"));
    const QString tenantSheet = importSectionSheet(request, QStringLiteral("tenant"));
    const QString contractSheet = importSectionSheet(request, QStringLiteral("contract"));

    // The readers fill these shared objects while they run, so their contents count only after
    // call() has been awaited.
    auto rejected = std::make_shared<QStringList>();
    ImportExcelUseCase masterReader(request.filePath, request.columnMapping, request.masterSheet,
        request.defaultEndDate, request.defaultPaymentCycle);
    masterReader.collectRejectedRows(rejected);
    // Row 1 is reported unless the master reader stores another header row here.
    auto headerRow = std::make_shared<int>(1);
    masterReader.collectHeaderRow(headerRow);
    QCoro::Task<core::Result<std::vector<ExcelRowData>>> masterRead = masterReader.call();
    core::Result<std::vector<ExcelRowData>> master = co_await std::move(masterRead);
    if (!master)
        co_return std::unexpected(master.error());

    // A copy, because the merge takes the master rows as well as the three section sets.
    std::vector<ExcelRowData> propertyRows = *master;
    const ColumnMapping propertyMapping = importSectionMapping(request, QStringLiteral("property"));
    // Both conditions must hold: with a sheet named "Units" but an empty mapping, the master rows
    // stay in use and no error is raised.
    if (propertySheet != request.masterSheet && !propertyMapping.isEmpty()) {
        QCoro::Task<> shown = progress("Reading property details...");
        co_await std::move(shown);
        const ImportPropertyExcelUseCase reader(request.filePath, propertyMapping, propertySheet);
        QCoro::Task<core::Result<std::vector<ExcelRowData>>> read = reader.call();
        core::Result<std::vector<ExcelRowData>> rows = co_await std::move(read);
        if (!rows)
            co_return std::unexpected(rows.error());
        propertyRows = std::move(*rows);
    }

    std::vector<ExcelRowData> tenantRows = *master;
    const ColumnMapping tenantMapping = importSectionMapping(request, QStringLiteral("tenant"));
    if (tenantSheet != request.masterSheet && !tenantMapping.isEmpty()) {
        QCoro::Task<> shown = progress("Reading tenant data from override sheet...");
        co_await std::move(shown);
        const ImportTenantExcelUseCase reader(request.filePath, tenantMapping, tenantSheet);
        QCoro::Task<core::Result<std::vector<ExcelRowData>>> read = reader.call();
        core::Result<std::vector<ExcelRowData>> rows = co_await std::move(read);
        if (!rows)
            co_return std::unexpected(rows.error());
        tenantRows = std::move(*rows);
    }

    std::vector<ExcelRowData> contractRows = *master;
    // Here a differing sheet name is enough. A missing contract mapping reaches the reader as an
    // empty one.
    if (contractSheet != request.masterSheet) {
        QCoro::Task<> shown = progress("Reading contract data...");
        co_await std::move(shown);
        ImportExcelUseCase reader(request.filePath, importSectionMapping(request, QStringLiteral("contract")),
            contractSheet, request.defaultEndDate, request.defaultPaymentCycle);
        // A separate list, so that these rows can be prefixed with their sheet name before joining
        // the common list: a rejected "x" from sheet "Leases" becomes "Leases: x", while master
        // rows stay without a prefix.
        auto contractRejected = std::make_shared<QStringList>();
        reader.collectRejectedRows(contractRejected);
        QCoro::Task<core::Result<std::vector<ExcelRowData>>> read = reader.call();
        core::Result<std::vector<ExcelRowData>> rows = co_await std::move(read);
        if (!rows)
            co_return std::unexpected(rows.error());
        contractRows = std::move(*rows);
        for (const QString &row : std::as_const(*contractRejected))
            rejected->append(contractSheet + QStringLiteral(": ") + row);
    }

    BulkImportRows result;
    result.units = mergeRowsByCompositeKey(
        *master, propertyRows, tenantRows, contractRows, request.sectionKeys, request.linkingKeys);

    // The file path, the mapping and at least one mapped column are all needed; otherwise
    // result.payments stays as constructed.
    if (request.paymentsFilePath && request.paymentsColumnMapping
        && !request.paymentsColumnMapping->isEmpty()) {
        QCoro::Task<> shown = progress("Reading Payment data...");
        co_await std::move(shown);
        ImportPaymentsFromExcelUseCase reader(
            *request.paymentsFilePath, *request.paymentsColumnMapping, request.paymentsSheetName);
        auto paymentRejected = std::make_shared<QStringList>();
        reader.collectRejectedRows(paymentRejected);
        QCoro::Task<core::Result<std::vector<PaymentRowData>>> read = reader.call();
        core::Result<std::vector<PaymentRowData>> payments = co_await std::move(read);
        if (!payments)
            co_return std::unexpected(payments.error());
        result.payments = std::move(*payments);
        for (const QString &row : std::as_const(*paymentRejected))
            rejected->append(request.paymentsSheetName.value_or(QString()) + QStringLiteral(": ") + row);
    }
    // Copied only now, since the contract and payment steps above append to the list. Its order is
    // master, contract, payments.
    result.rejectedRows = *rejected;
    result.headerRow = *headerRow;
    co_return result;
}

QCoro::Task<core::Result<ExcelSheetInfo>> SpreadsheetImportReader::analyzeWorkbook(QString filePath)
{
    // The analyzer is a local of this coroutine, so it lives until the analysis it started has
    // finished.
    const AnalyzeExcelUseCase analyzer(std::move(filePath));
    QCoro::Task<core::Result<ExcelSheetInfo>> analysis = analyzer.call();
    co_return co_await std::move(analysis);
}

QCoro::Task<core::Result<BulkImportRows>> SpreadsheetImportReader::readImportRows(
    ProcessBulkImportRequested request, ImportReadProgress onProgress)
{
    QCoro::Task<core::Result<BulkImportRows>> reading
        = readBulkImportRows(std::move(request), std::move(onProgress));
    co_return co_await std::move(reading);
}

} // namespace backup
