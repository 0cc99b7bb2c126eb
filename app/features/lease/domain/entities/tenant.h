#pragma once

#include "core/date_time.h"

#include <QString>

#include <optional>

namespace lease {

// A person or business that rents.
struct Tenant {
    std::optional<QString> tenantId;
    std::optional<QString> userId;
    // Empty text when a stored row has none.
    QString tenantFirstName;
    std::optional<QString> tenantLastName;
    std::optional<QString> businessName;
    std::optional<QString> tenantPhone;
    // A storage address (begins with "http") or a local file the next sync uploads.
    std::optional<QString> tenantPictureUrl;
    std::optional<QString> tenantIdUrl;
    // Absent while the tenant is unassigned.
    std::optional<QString> propertyId;
    std::optional<core::DateTime> updatedAt;
    std::optional<QString> createdBy;

    bool operator==(const Tenant &) const = default;
};

} // namespace lease
