#pragma once

#include "core/date_time.h"
#include "core/failure.h"
#include "features/backup/domain/excel_row_data.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace backup {

// Lists a workbook's sheets and the header names of each, for the column mapping.
class AnalyzeExcelUseCase {
public:
    explicit AnalyzeExcelUseCase(QString filePath) : m_filePath(std::move(filePath)) { }
    [[nodiscard]] QCoro::Task<core::Result<ExcelSheetInfo>> call() const;

private:
    QString m_filePath;
};

// What the sheet readers are built with: the workbook, the column mapping (field key to header
// text) and the sheet (none: the first).
class SheetReaderUseCase {
public:
    SheetReaderUseCase(QString filePath, ColumnMapping columnMapping, std::optional<QString> sheetName)
        : m_filePath(std::move(filePath)), m_columnMapping(std::move(columnMapping)),
          m_sheetName(std::move(sheetName))
    {
    }

    // Receives "Row N: reason" for every row the read leaves out.
    void collectRejectedRows(std::shared_ptr<QStringList> into) { m_rejected = std::move(into); }
    // Receives the row (from 1) that holds the column names.
    void collectHeaderRow(std::shared_ptr<int> into) { m_headerRow = std::move(into); }

protected:
    std::shared_ptr<QStringList> m_rejected;
    std::shared_ptr<int> m_headerRow;
    QString m_filePath;
    ColumnMapping m_columnMapping;
    std::optional<QString> m_sheetName;
};

// Unit, tenant and lease rows of one sheet. Rows without a unit name are skipped; a row with a
// tenant but without a start date, or with a rent that is no amount, is rejected. A lease without
// an end date takes the default end date if one was chosen, and otherwise stays open-ended.
class ImportExcelUseCase : public SheetReaderUseCase {
public:
    ImportExcelUseCase(QString filePath, ColumnMapping columnMapping, std::optional<QString> sheetName,
        std::optional<core::DateTime> defaultEndDate, qint64 defaultPaymentCycle)
        : SheetReaderUseCase(std::move(filePath), std::move(columnMapping), std::move(sheetName)),
          m_defaultEndDate(defaultEndDate), m_defaultPaymentCycle(defaultPaymentCycle)
    {
    }
    [[nodiscard]] QCoro::Task<core::Result<std::vector<ExcelRowData>>> call() const;

private:
    std::optional<core::DateTime> m_defaultEndDate;
    qint64 m_defaultPaymentCycle;
};

// Unit details (name, area, bedrooms, bathrooms) of a section sheet.
class ImportPropertyExcelUseCase : public SheetReaderUseCase {
public:
    using SheetReaderUseCase::SheetReaderUseCase;
    [[nodiscard]] QCoro::Task<core::Result<std::vector<ExcelRowData>>> call() const;
};

// Tenants of a section sheet, each with the unit name "_PLACEHOLDER_".
class ImportTenantExcelUseCase : public SheetReaderUseCase {
public:
    using SheetReaderUseCase::SheetReaderUseCase;
    [[nodiscard]] QCoro::Task<core::Result<std::vector<ExcelRowData>>> call() const;
};

// Payment rows: tenant, date, amount above 0 and an optional cycle.
class ImportPaymentsFromExcelUseCase : public SheetReaderUseCase {
public:
    using SheetReaderUseCase::SheetReaderUseCase;
    [[nodiscard]] QCoro::Task<core::Result<std::vector<PaymentRowData>>> call() const;
};

} // namespace backup
