#pragma once

#include "core/date_time.h"
#include "features/lease/domain/entities/contract.h"

#include <QString>

namespace lease {

// A rent for a stretch that may end part-way through a month.
struct ProRatedTerms {
    double amount = 0;
    // Periods including a partial one.
    int cycle = 0;
    QString breakdown;

    bool operator==(const ProRatedTerms &) const = default;
};

// Contract arithmetic in the calendar the user chose.
namespace ContractUtils {

// 0 without an end date, else the calendar months from start to end.
int calculateTotalContractMonths(const Contract &contract);
// Full months from start to end, and the remaining days at the rate of the month they start.
ProRatedTerms calculatePrecisionProRatedTerms(
    const core::DateTime &end, const core::DateTime &start, double monthlyAmount);

} // namespace ContractUtils

} // namespace lease
