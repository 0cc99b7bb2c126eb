#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// The stored form of one tenant.
struct Tenant {
    std::optional<qint64> primaryKey;

    std::optional<QString> tenantId;
    std::optional<QString> userId;
    QString tenantFirstName;
    std::optional<QString> tenantLastName;
    std::optional<QString> businessName;
    std::optional<QString> tenantPhone;
    // A local file path until the sync uploads it, then its storage URL (begins with "http").
    std::optional<QString> tenantPictureUrl;
    std::optional<QString> tenantIdUrl;
    // Empty when the tenant is detached from any property.
    std::optional<QString> propertyId;
    std::optional<QString> createdBy;
    std::optional<core::DateTime> updatedAt;

    bool operator==(const Tenant &) const = default;
};

} // namespace store
