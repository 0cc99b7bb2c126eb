#pragma once

#include "core/date_time.h"
#include "features/lease/models/tenant_model.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <vector>

namespace lease {

// One tenant as the transfer files carry it: names, phone and business, no ids or places.
struct TenantTransferRow {
    QString firstName;
    QString lastName;
    QString phone;
    QString businessName;

    bool operator==(const TenantTransferRow &) const = default;
};

inline const QString tenantExportJsonName = QStringLiteral("tavenor-tenants.json");
inline const QString tenantExportWorkbookName = QStringLiteral("tavenor-tenants.xlsx");

// The JSON export: format "tavenor_tenants", version 1, the moment in UTC with milliseconds, and
// the tenants in the given order with their values as stored (a missing one as empty text).
QByteArray tenantExportJson(const std::vector<TenantModel> &tenants, const core::DateTime &exportedAt);
// The workbook export: the one sheet "Tenants", a header row and one row of text cells per tenant;
// empty bytes when the workbook could not be written.
QByteArray tenantExportWorkbook(const std::vector<TenantModel> &tenants);

// Why a JSON file gave no rows; each names the message the import shows.
enum class TenantJsonError { unreadable, notTenantExport, noNames };
// The rows of a tenant export: values trimmed, numbers as their text, entries that are no object
// or have no first name skipped.
std::expected<std::vector<TenantTransferRow>, TenantJsonError> parseTenantExportJson(const QByteArray &bytes);

// The same tenant whatever the case and surrounding blanks: the key a rerun compares.
QString tenantTransferKey(const TenantTransferRow &row);
TenantTransferRow tenantTransferRowOf(const TenantModel &tenant);

} // namespace lease
