#include "features/backup/data/spreadsheet_import_reader.h"

#include "features/backup/data/spreadsheet_row_readers.h"
#include "features/backup/domain/row_merge.h"

namespace backup {
namespace {

QString sectionSheet(const ProcessBulkImportRequested &request, const QString &section)
{
    const auto found = request.sectionSheets.find(section);
    return found != request.sectionSheets.end() ? found->second : request.masterSheet;
}

ColumnMapping sectionMapping(const ProcessBulkImportRequested &request, const QString &section)
{
    const auto found = request.sectionMappings.find(section);
    return found != request.sectionMappings.end() ? found->second : ColumnMapping();
}

} // namespace

QCoro::Task<Result<BulkImportRows>> readBulkImportRows(
    ProcessBulkImportRequested request, std::function<void(const QString &)> onProgress)
{
    auto progress = [&](const char *text) {
        if (onProgress)
            onProgress(QString::fromUtf8(text));
    };
    progress("Reading Excel file...");
    const QString propertySheet = sectionSheet(request, QStringLiteral("property"));
    const QString tenantSheet = sectionSheet(request, QStringLiteral("tenant"));
    const QString contractSheet = sectionSheet(request, QStringLiteral("contract"));

    Result<std::vector<ExcelRowData>> master = co_await ImportExcelUseCase(request.filePath,
        request.columnMapping, request.masterSheet, request.defaultEndDate, request.defaultPaymentCycle)
                                                   .call();
    if (!master)
        co_return std::unexpected(master.error());

    std::vector<ExcelRowData> propertyRows = *master;
    const ColumnMapping propertyMapping = sectionMapping(request, QStringLiteral("property"));
    if (propertySheet != request.masterSheet && !propertyMapping.isEmpty()) {
        progress("Reading property details...");
        Result<std::vector<ExcelRowData>> rows
            = co_await ImportPropertyExcelUseCase(request.filePath, propertyMapping, propertySheet).call();
        if (!rows)
            co_return std::unexpected(rows.error());
        propertyRows = std::move(*rows);
    }

    std::vector<ExcelRowData> tenantRows = *master;
    const ColumnMapping tenantMapping = sectionMapping(request, QStringLiteral("tenant"));
    if (tenantSheet != request.masterSheet && !tenantMapping.isEmpty()) {
        progress("Reading tenant data from override sheet...");
        Result<std::vector<ExcelRowData>> rows
            = co_await ImportTenantExcelUseCase(request.filePath, tenantMapping, tenantSheet).call();
        if (!rows)
            co_return std::unexpected(rows.error());
        tenantRows = std::move(*rows);
    }

    std::vector<ExcelRowData> contractRows = *master;
    if (contractSheet != request.masterSheet) {
        progress("Reading contract data...");
        Result<std::vector<ExcelRowData>> rows = co_await ImportExcelUseCase(request.filePath,
            sectionMapping(request, QStringLiteral("contract")), contractSheet, request.defaultEndDate,
            request.defaultPaymentCycle)
                                                     .call();
        if (!rows)
            co_return std::unexpected(rows.error());
        contractRows = std::move(*rows);
    }

    BulkImportRows result;
    result.units = mergeRowsByCompositeKey(
        *master, propertyRows, tenantRows, contractRows, request.sectionKeys, request.linkingKeys);

    if (request.paymentsFilePath && request.paymentsColumnMapping
        && !request.paymentsColumnMapping->isEmpty()) {
        progress("Reading Payment data...");
        Result<std::vector<PaymentRowData>> payments = co_await ImportPaymentsFromExcelUseCase(
            *request.paymentsFilePath, *request.paymentsColumnMapping, request.paymentsSheetName)
                                                           .call();
        if (!payments)
            co_return std::unexpected(payments.error());
        result.payments = std::move(*payments);
    }
    co_return result;
}

QString savingProgressText(const BulkImportRows &rows)
{
    if (!rows.payments)
        return QStringLiteral("Saving %1 units to database...").arg(rows.units.size());
    return QStringLiteral("Saving %1 units and %2 payments...")
        .arg(rows.units.size())
        .arg(rows.payments->size());
}

} // namespace backup
