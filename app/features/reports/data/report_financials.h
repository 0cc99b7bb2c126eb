#pragma once

#include "core/date_time.h"
#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/lease/domain/rent_schedule_records.h"

#include <QList>

#include <optional>

namespace reports {

// One rent term a contract still owes.
struct ReportRentTerm {
    core::DateTime dueDate;
    // Still owed for the term, in the contract's currency, to the cent.
    qint64 amountMinor = 0;
    int months = 1;

    double amount() const { return double(amountMinor) / 100; }

    bool operator==(const ReportRentTerm &) const = default;
};

// The money rules every report shares.
class ReportFinancials {
public:
    ReportFinancials() = delete;

    // The newest by updatedAt (absent is oldest), the greater id between equal times.
    static std::optional<lease::Agreement> latestAgreement(const QList<lease::Agreement> &agreements);

    // The terms still owed, in due-date order: from the rent schedule when the contract keeps
    // allocations or a terms history, else counted in whole cycles from the months paid.
    [[nodiscard]] static lease::RentalResult<QList<ReportRentTerm>> unpaidTerms(
        const lease::Agreement &current, const QList<lease::Agreement> &agreements,
        const lease::Contract &contract, const QList<lease::Payment> &payments,
        const lease::RentalScheduleContext &context);

    // The value's local calendar day lies from start's day to end's day, both included.
    static bool inInclusiveDateRange(
        const std::optional<core::DateTime> &value, const core::DateTime &start, const core::DateTime &end);
};

// Whole minor units of an amount, rounded half away from zero; 0 for a value that is not finite.
qint64 toMinorUnits(double amount);
inline double fromMinorUnits(qint64 minor)
{
    return double(minor) / 100;
}

} // namespace reports
