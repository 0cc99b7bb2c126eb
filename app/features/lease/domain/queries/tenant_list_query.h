#pragma once

#include "read_model/rows/pms_cursor_page.h"
#include "read_model/rows/pms_dashboard_read.h"
#include "read_model/rows/pms_tenant_read_row.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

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
    // Every tenant of the request in the list's order, for an export or an import's comparison; this
    // one reads page after page, a store that can read them at once does.
    virtual QCoro::Task<std::vector<TenantModel>> getAllTenants(pms::TenantReadRequest request)
    {
        std::vector<TenantModel> tenants;
        std::optional<pms::TenantPageCursor> after;
        while (true) {
            auto page = co_await getTenantPage(request, after);
            for (auto &row : page.items)
                tenants.push_back(std::move(row.tenant));
            if (!page.hasMore || !page.nextCursor)
                break;
            after = page.nextCursor;
        }
        co_return tenants;
    }
};

} // namespace lease
