#pragma once

#include "read_model/rows/pms_cursor_page.h"
#include "read_model/rows/pms_dashboard_read.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lease {

// What the tenant list reads: keyset pages of tenants and the counters above the list.
class TenantListQuery {
public:
    virtual ~TenantListQuery() = default;

    virtual QCoro::Task<pms::CursorPage<pms::TenantManagementReadRow, pms::TenantPageCursor>> getTenantPage(
        pms::TenantReadRequest request, std::optional<pms::TenantPageCursor> after = std::nullopt)
        = 0;
    virtual QCoro::Task<pms::TenantDashboardCounts> getTenantDashboardCounts(
        bool isLandlord, QString ownerId, QString userId)
        = 0;
};

} // namespace lease
