#pragma once

#include "core/json_map_reader.h"
#include "features/lease/domain/entities/tenant.h"

namespace lease {

// The storage and wire form of a Tenant.
struct TenantModel : Tenant {
    // An empty member keeps the field; the names and the phone are always kept.
    struct Changes {
        std::optional<QString> tenantId;
        std::optional<QString> userId;
        std::optional<QString> propertyId;
        std::optional<QString> tenantPictureUrl;
        std::optional<QString> tenantIdUrl;
        std::optional<core::DateTime> updatedAt;
        std::optional<QString> createdBy;
    };

    // Throws core::JsonReadError.
    static TenantModel fromJson(const core::OrderedJson &json, const core::DateReader &parseDate = {});
    core::OrderedJson toJson() const;
    // The same object with the given "updated_at" value, formatted by the caller.
    core::OrderedJson toJsonWithUpdatedAt(core::OrderedJson updatedAtValue) const;
    [[nodiscard]] TenantModel copyWith(const Changes &changes) const;
};

} // namespace lease
