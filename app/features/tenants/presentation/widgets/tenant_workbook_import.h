#pragma once

#include "config/router/page_context.h"
#include "features/tenants/presentation/widgets/tenant_transfer_file.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace core {
class CraftedDropdownField;
}
class QPushButton;
class QVBoxLayout;

namespace lease {

// The tenant fields a workbook's columns may hold, in the mapper's order.
enum class TenantImportField { firstName, fullName, lastName, phone, businessName };
inline constexpr std::size_t tenantImportFieldCount = 5;
// The column (from 0) of each field, none when skipped.
using TenantColumnMapping = std::array<std::optional<int>, tenantImportFieldCount>;

// What the column mapper needs of a workbook: its sheet names in workbook order and the header
// names of each sheet with rows (a blank header reads "Column " and its 1-based position).
struct TenantWorkbook {
    QStringList sheetNames;
    std::vector<std::pair<QString, QStringList>> sheetColumns;
    QStringList headersOf(const QString &sheet) const;
};

struct TenantWorkbookSelection {
    QString sheet;
    TenantColumnMapping mapping;
    bool operator==(const TenantWorkbookSelection &) const = default;
};

// Trimmed, lower case, each run of "_" and "-" and each run of blanks one space.
QString normalizeTenantHeader(const QString &header);
// Per field, the first column whose normalised header is one of the field's names.
TenantColumnMapping suggestTenantColumns(const QStringList &headers);
// A first name or a full name column is required.
bool tenantMappingUsable(const TenantColumnMapping &mapping);
// The tenants of a sheet's rows (the header row first, then one tenant a row): a mapped first
// name, else the full name's first word; a mapped last name, else (without a first name column)
// the full name's other words; rows without a first name skipped.
std::vector<TenantTransferRow> tenantRowsFromSheet(
    const std::vector<QStringList> &rows, const TenantColumnMapping &mapping);

// The column mapper: the worksheet (with two or more), a choice of column or "Skip this field"
// for each field, and Continue once a first or full name has a column.
class TenantColumnMapper final : public QWidget {
    Q_OBJECT
public:
    TenantColumnMapper(
        TenantWorkbook workbook, const routing::PageContext &context, QWidget *parent = nullptr);
    const TenantWorkbookSelection &selection() const { return m_selection; }

signals:
    void continued(const lease::TenantWorkbookSelection &selection);

private:
    void build();
    TenantWorkbook m_workbook;
    const routing::PageContext &m_context;
    TenantWorkbookSelection m_selection;
    QVBoxLayout *m_layout = nullptr;
};

// Opens the mapper in a sheet; none when it closed without Continue.
QCoro::Task<std::optional<TenantWorkbookSelection>> mapTenantColumns(
    QWidget *page, const routing::PageContext &context, TenantWorkbook workbook);

} // namespace lease
