#pragma once

#include "core/enums.h"

#include <QString>

#include <array>
#include <optional>

namespace lease {

// Every loop over the kinds follows this order.
enum class RentalTermKind { gracePeriod, lateFee, securityDeposit };
// inherit takes the term from the parent property; none means the term does not apply.
enum class RentalTermMode { inherit, custom, none };
// fixed is an amount in a currency (days for the grace period); monthlyRent a multiple of the
// monthly rent; percentage a percent of the rent due.
enum class RentalAmountBasis { fixed, monthlyRent, percentage };

// One term of a rental policy.
struct RentalTermSetting {
    RentalTermMode mode = RentalTermMode::inherit;
    // Meaningful only in custom mode.
    std::optional<double> value;
    RentalAmountBasis basis = RentalAmountBasis::fixed;
    // Three-letter code; required for a custom fixed late fee or deposit.
    std::optional<QString> currency;
    // The property a resolved setting came from.
    std::optional<QString> sourcePropertyId;
    std::optional<QString> sourcePropertyName;
    // Whether a property's term is carried into new leases.
    std::optional<bool> includeInLease;

    static RentalTermSetting inherited() { return {}; }
    static RentalTermSetting none() { return {.mode = RentalTermMode::none}; }

    bool operator==(const RentalTermSetting &) const = default;
};

} // namespace lease

// Stored by name.
template<>
struct core::EnumInfo<lease::RentalTermKind> {
    static constexpr const char *typeName = "RentalTermKind";
    static constexpr std::array names {"gracePeriod", "lateFee", "securityDeposit"};
};
template<>
struct core::EnumInfo<lease::RentalTermMode> {
    static constexpr const char *typeName = "RentalTermMode";
    static constexpr std::array names {"inherit", "custom", "none"};
};
template<>
struct core::EnumInfo<lease::RentalAmountBasis> {
    static constexpr const char *typeName = "RentalAmountBasis";
    static constexpr std::array names {"fixed", "monthlyRent", "percentage"};
};
