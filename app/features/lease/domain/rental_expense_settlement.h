#pragma once

#include "core/json_utils.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/properties/domain/entities/property_log.h"

#include <QString>

#include <optional>

namespace lease {

// How one expense or issue log was funded for a tenancy, carried as "rental_settlement" in the
// log's metadata.
struct RentalExpenseSettlement {
    // Empty when the expense is placed by its date rather than assigned to a contract.
    QString contractId;
    QString tenantId;
    // landlord, tenant or deposit.
    RentalFunding funding = RentalFunding::landlord;
    double amount = 0;
    QString currency;
    bool agreed = false;
    QString reason;

    // The log's "rental_settlement" object; nothing when the key holds no object. A malformed
    // object fails.
    [[nodiscard]] static RentalResult<std::optional<RentalExpenseSettlement>> fromLog(
        const properties::PropertyLog &log);
    core::OrderedJson toJson() const;

    bool operator==(const RentalExpenseSettlement &) const = default;
};

} // namespace lease
