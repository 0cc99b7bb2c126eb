#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "core/json_utils.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/properties/domain/entities/property_log.h"

#include <QString>

#include <array>
#include <optional>

namespace lease {

enum class RentalFinanceKind { depositReceived, depositRefunded, lateFee, overstayFee };

// One deposit or fee record of a contract, carried as "rental_finance" in the metadata of a
// property note.
struct RentalFinanceEntry {
    // The id of the carrying log; not stored in the object.
    QString id;
    QString contractId;
    // The contract's tenant when the record was made.
    QString tenantId;
    RentalFinanceKind kind = RentalFinanceKind::depositReceived;
    // Above 0, in currency.
    double amount = 0;
    QString currency;
    // When the money moved or the fee arose.
    core::DateTime date;
    // When an unpaid fee was settled.
    std::optional<core::DateTime> settledAt;
    RentalFunding funding = RentalFunding::tenant;
    // Landlord and tenant agreed to the deduction or charge.
    bool agreed = false;
    // Late fees: the day key of the rent period's due date.
    std::optional<QString> periodKey;
    // The cash payment that carries the money (tenant or deposit funding).
    std::optional<QString> paymentId;
    // Late fees: the rent receipt the fee was decided with.
    std::optional<QString> receiptId;
    QString reason;

    // When the money left or reached the deposit: the settlement, else the record's own date.
    const core::DateTime &effectiveAt() const { return settledAt ? *settledAt : date; }

    // The log's "rental_finance" object; nothing when the log has no metadata or the key holds no
    // object. A malformed object fails.
    [[nodiscard]] static RentalResult<std::optional<RentalFinanceEntry>> fromLog(
        const properties::PropertyLog &log);
    // The stored object, optional keys only when set; the id is not part of it.
    core::OrderedJson toJson() const;

    bool operator==(const RentalFinanceEntry &) const = default;
};

} // namespace lease

// Stored by name.
template<>
struct core::EnumInfo<lease::RentalFinanceKind> {
    static constexpr const char *typeName = "RentalFinanceKind";
    static constexpr std::array names {"depositReceived", "depositRefunded", "lateFee", "overstayFee"};
};
