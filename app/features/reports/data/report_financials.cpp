/*
 * Works out which rent terms of a contract are still unpaid, with amounts in minor units, and
 * offers the helpers for choosing an agreement and testing dates. Unpaid terms come from the
 * allocation ledger when the agreements and payments need it; otherwise paid months are counted
 * from the contract start and the remaining cycles are listed up to its end. The functions keep no
 * state.
 */
#include "features/reports/data/report_financials.h"

#include "core/ethiopian_calendar_service.h"

#include <algorithm>
#include <cmath>

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;

// A started month counts as a whole one in months, while amountMinor charges only its days.
struct ProRatedTerm {
    qint64 amountMinor = 0;
    int months = 0;
};

// Whole months from start to end, then the remaining days at the rent of the month that follows.
ProRatedTerm proRatedTerm(const core::DateTime &end, const core::DateTime &start, double monthlyRent)
{
    if (!start.isBefore(end))
        return {};
    const int months = Calendar::calculateFullMonthsBetween(start, end);
    const core::DateTime middle = Calendar::addMonths(start, months);
    const int days = Calendar::getDaysDifference(middle, end);
    double amount = months * monthlyRent;
    if (days > 0) {
        const int monthDays
            = std::max(1, Calendar::getDaysDifference(middle, Calendar::addMonths(middle, 1)));
        // With 3000 a month, two full months and 10 days of a 30-day month give 6000 + 1000 =
        // 7000, returned as 700000 minor units and 3 months.
        amount += monthlyRent / monthDays * days;
    }
    return {toMinorUnits(amount), months + (days > 0 ? 1 : 0)};
}

} // namespace

qint64 toMinorUnits(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    // Clamping comes before rounding because llround has no defined result beyond its range. The
    // limit lies below 2^53, so whole minor units up to it are exact in a double.
    constexpr double limit = 9.0e15;
    return qint64(std::llround(std::clamp(amount * 100, -limit, limit)));
}

std::optional<lease::Agreement> ReportFinancials::latestAgreement(const QList<lease::Agreement> &agreements)
{
    if (agreements.isEmpty())
        return std::nullopt;
    // Sorts newest first, which is why min_element finds the latest. A dated agreement beats an
    // undated one; equal or missing dates fall back to the greater id, compared as text, so the
    // choice does not depend on list order.
    const auto newer = [](const lease::Agreement &a, const lease::Agreement &b) {
        if (a.updatedAt.has_value() != b.updatedAt.has_value())
            return a.updatedAt.has_value();
        if (a.updatedAt && !a.updatedAt->isAtSameMomentAs(*b.updatedAt))
            return a.updatedAt->isAfter(*b.updatedAt);
        return a.agreementId.value_or(QString()) > b.agreementId.value_or(QString());
    };
    return *std::min_element(agreements.begin(), agreements.end(), newer);
}

lease::RentalResult<QList<ReportRentTerm>> ReportFinancials::unpaidTerms(const lease::Agreement &current,
    const QList<lease::Agreement> &agreements, const lease::Contract &contract,
    const QList<lease::Payment> &payments, const lease::RentalScheduleContext &context)
{
    QList<ReportRentTerm> terms;
    if (lease::RentalPaymentLedger::needsAllocationLedger(agreements, payments)) {
        auto schedule = lease::RentalPaymentLedger::calculate(agreements, contract, payments, context);
        if (!schedule)
            return std::unexpected(schedule.error());
        for (const lease::RentalPeriod &period : schedule->outstanding())
            terms.append({period.dueDate, period.remainingMinor(), period.months});
        return terms;
    }

    // Without an end date nothing bounds the terms, so this route lists none.
    if (!contract.contractEndDate)
        return terms;
    const core::DateTime end = *contract.contractEndDate;
    // A missing cycle counts as one month, and the lower bound keeps the division by cycle below
    // valid.
    const int cycle = int(std::clamp<qint64>(current.paymentCycle.value_or(1), 1, 120));
    const double rent = current.rentPrice.value_or(0);
    qint64 monthsPaid = 0;
    for (const lease::Payment &payment : payments) {
        // Only payments of the current agreement that have a payment date count, and paidForCycle
        // is added up as months.
        if (payment.agreementId == current.agreementId && payment.actualPayedDate)
            monthsPaid += std::clamp<qint64>(payment.paidForCycle.value_or(0), 0, 1'000'000);
    }
    // A contract runs at most 9999 years; the bound only stops a corrupt record from looping long.
    for (int guard = 0; guard < 120'000; ++guard) {
        // With 12 contract months, a cycle of 3 and 6 months paid, terms start at months 6 and 9;
        // the next start equals the end and stops the loop. Each start is counted from the
        // contract start, not from the previous term.
        const core::DateTime start
            = Calendar::addMonths(contract.contractStartDate, int(std::min<qint64>(monthsPaid, 1'000'000)));
        if (!start.isBefore(end))
            break;
        const core::DateTime next = Calendar::addMonths(start, cycle);
        ReportRentTerm term {start, toMinorUnits(rent), cycle};
        // The rent covers a whole cycle, so a last term cut short is charged by month: 9000 for 3
        // months with 2 left gives 6000.
        if (end.isBefore(next)) {
            const ProRatedTerm last = proRatedTerm(end, start, rent / cycle);
            term.amountMinor = last.amountMinor;
            term.months = last.months;
        }
        // Start and end can fall on the same day at different times, giving zero months; without
        // this exit monthsPaid would stop advancing.
        if (term.months < 1)
            break;
        terms.append(term);
        monthsPaid += term.months;
    }
    return terms;
}

// Compares calendar days and ignores the time, so a value late on the end day still counts. The
// value is converted to local time first; the bounds are used as given.
bool ReportFinancials::inInclusiveDateRange(
    const std::optional<core::DateTime> &value, const core::DateTime &start, const core::DateTime &end)
{
    if (!value)
        return false;
    const QDate day = value->toLocal().date();
    return day >= start.date() && day <= end.date();
}

} // namespace reports
