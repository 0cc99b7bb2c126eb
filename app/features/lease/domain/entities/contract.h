#pragma once

#include "core/date_time.h"
#include "core/enums.h"

#include <QString>

#include <optional>

namespace lease {

// One lease of one property to one tenant; open while contractEndedOn is absent.
struct Contract {
    std::optional<QString> contractId;
    std::optional<QString> userId;
    std::optional<QString> tenantId;
    std::optional<QString> propertyId;
    std::optional<core::PropertyType> propertyType;
    core::DateTime contractStartDate;
    // True when the length was entered in months and the end date derived from them.
    bool isDurationPreferred = false;
    // Absent for an open-ended lease.
    std::optional<core::DateTime> contractEndDate;
    std::optional<core::DateTime> contractEndedOn;
    std::optional<QString> createdBy;
    std::optional<core::DateTime> updatedAt;
    // A storage address or a local file the next sync uploads.
    std::optional<QString> governmentContractUrl;
    // The rental terms frozen for this lease, as policy JSON text.
    std::optional<QString> rentalTermsJson;

    bool isOpen() const { return !contractEndedOn.has_value(); }

    bool operator==(const Contract &) const = default;
};

} // namespace lease
