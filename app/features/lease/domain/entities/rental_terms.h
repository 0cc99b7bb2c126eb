#pragma once

#include <QtGlobal>

#include <cmath>

namespace lease {

// The rent in force for one payment cycle. Compared through sameAs, never by value, because two
// amounts that differ below a minor unit are the same rent.
struct RentalTerms {
    // Rent for one cycle, not per month.
    double amount = 0;
    // Cycle length in months, 1..120.
    int months = 1;

    // Same minor units (amount × 100, half away from zero) and the same months.
    bool sameAs(const RentalTerms &other) const
    {
        return months == other.months && std::round(amount * 100) == std::round(other.amount * 100);
    }
};

} // namespace lease
