#pragma once

#include "features/lease/models/contract_model.h"
#include "features/lease/models/tenant_model.h"
#include "read_model/rows/pms_ledger_read_slice.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lease {

// What the tenant editor and a tenant's contracts page read: the properties a tenant may be placed
// in, and one tenant's contracts with their records.
class TenantDetailsQuery {
public:
    virtual ~TenantDetailsQuery() = default;

    virtual QCoro::Task<pms::TenantEditorContext> getTenantEditorContext(
        std::optional<lease::ContractModel> currentContract, std::optional<lease::TenantModel> currentTenant,
        bool isLandlord, std::optional<QString> preferredPropertyId, QString ownerId, QString userId)
        = 0;
    // The tenant book's row of one tenant; none when unknown or not visible to the user.
    virtual QCoro::Task<std::optional<pms::TenantManagementReadRow>> getTenantRow(
        bool isLandlord, QString ownerId, QString tenantId, QString userId)
        = 0;
    // The empty snapshot when the tenant is unknown or not visible to the user.
    virtual QCoro::Task<pms::PmsReportReadSnapshot> getTenantContractSnapshot(
        bool isLandlord, QString ownerId, QString tenantId, QString userId)
        = 0;
};

} // namespace lease
