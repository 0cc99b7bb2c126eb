#pragma once

#include "features/lease/models/contract_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_model.h"
#include "read_model/rows/pms_sql.h"

#include <QString>

#include <optional>
#include <vector>

namespace pms {

struct TenantReadRequest {
    QString ownerId;
    QString userId;
    bool isLandlord = false;
    QString search;
    // 0 active, 1 assigned, 2 inactive; absent for all.
    std::optional<int> statusRank;
    // One tenant only.
    std::optional<QString> tenantId;
    int limit = 50;

    bool operator==(const TenantReadRequest &) const = default;
};

struct TenantPageCursor {
    QString sortName;
    QString tenantId;

    bool operator==(const TenantPageCursor &) const = default;
};

// A tenant with the open contract, the property the tenant is effectively placed in and its chain.
struct TenantManagementReadRow {
    lease::TenantModel tenant;
    std::optional<lease::ContractModel> contract;
    std::optional<properties::PropertyModel> property;
    std::vector<properties::PropertyModel> hierarchy;
    int statusRank = 2;
    QString sortName;

    static TenantManagementReadRow fromMap(const pms::Row &row);
    // The chain set; its last element, when there is one, becomes the property.
    [[nodiscard]] TenantManagementReadRow copyWithHierarchy(
        std::vector<properties::PropertyModel> chain) const;
    TenantPageCursor cursor() const;

    bool operator==(const TenantManagementReadRow &) const = default;
};

} // namespace pms
