#pragma once

#include "core/date_time.h"
#include "core/enums.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// One lease of one property to one tenant.
struct Contract {
    std::optional<qint64> primaryKey;

    std::optional<QString> contractId;
    std::optional<QString> userId;
    std::optional<QString> tenantId;
    std::optional<QString> propertyId;
    // The hierarchy kind of the rented property; serverHierarchyType is a local-only copy of it.
    std::optional<core::PropertyType> propertyType;
    std::optional<core::PropertyType> serverHierarchyType;
    std::optional<core::DateTime> contractStartDate;
    // True when the end was last set as a number of months, false when set as a date.
    std::optional<bool> isDurationPreferred;
    std::optional<core::DateTime> contractEndDate;
    // Empty while the contract runs.
    std::optional<core::DateTime> contractEndedOn;
    std::optional<QString> createdBy;
    std::optional<core::DateTime> updatedAt;
    // A local file path until the sync uploads it, then its storage URL.
    std::optional<QString> governmentContractUrl;
    // The lease domain's JSON text, kept without looking inside.
    std::optional<QString> rentalTermsJson;

    // The construction rule: each hierarchy kind stands in for the other when it is empty.
    void fillHierarchyKinds()
    {
        if (!propertyType)
            propertyType = serverHierarchyType;
        if (!serverHierarchyType)
            serverHierarchyType = propertyType;
    }

    bool operator==(const Contract &) const = default;
};

} // namespace store
