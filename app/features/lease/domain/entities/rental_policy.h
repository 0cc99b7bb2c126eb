/*
 * Keeps the three terms of a policy as separate settings and lets callers read or replace one by
 * its kind. A loop over kinds together with operator[] visits each term, and withSetting hands
 * back a changed copy, so a policy is edited by keeping the returned value.
 */
#pragma once

#include "features/lease/domain/entities/rental_term_setting.h"

namespace lease {

// Grace period, late fee and security deposit of a property or a lease. The default policy
// inherits every term.
struct RentalPolicy {
    RentalTermSetting gracePeriod;
    RentalTermSetting lateFee;
    RentalTermSetting securityDeposit;

    static constexpr std::array<RentalTermKind, 3> kinds {
        RentalTermKind::gracePeriod, RentalTermKind::lateFee, RentalTermKind::securityDeposit};

    const RentalTermSetting &operator[](RentalTermKind kind) const
    {
        switch (kind) {
        case RentalTermKind::gracePeriod:
            return gracePeriod;
        case RentalTermKind::lateFee:
            return lateFee;
        case RentalTermKind::securityDeposit:
            // Leaves the switch so that the return after it also covers a value outside the
            // enumerators.
            break;
        }
        return securityDeposit;
    }

    [[nodiscard]] RentalPolicy withSetting(RentalTermKind kind, const RentalTermSetting &setting) const
    {
        // Copying first leaves the other two terms as they were.
        RentalPolicy copy = *this;
        switch (kind) {
        case RentalTermKind::gracePeriod:
            copy.gracePeriod = setting;
            break;
        case RentalTermKind::lateFee:
            copy.lateFee = setting;
            break;
        case RentalTermKind::securityDeposit:
            copy.securityDeposit = setting;
            break;
        }
        return copy;
    }

    bool operator==(const RentalPolicy &) const = default;
};

} // namespace lease
