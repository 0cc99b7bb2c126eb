/*
 * Measures contract length and pro-rates a monthly amount over a span of dates, leaving all month
 * arithmetic to the Ethiopian calendar service.
 */
#include "features/lease/domain/contract_utils.h"

#include "core/ethiopian_calendar_service.h"

namespace lease::ContractUtils {

int calculateTotalContractMonths(const Contract &contract)
{
    // An open-ended contract has no length to count and gives 0.
    if (!contract.contractEndDate)
        return 0;
    return core::EthiopianCalendarService::calculateMonthsBetween(
        contract.contractStartDate, *contract.contractEndDate);
}

// Charges whole months first, then the remaining days at a daily rate. Two months and 10 days at
// 3,000, with a 30-day month following, give 6,000 + 1,000 = 7,000, cycle 3 and "2 Months & 10
// Days".
ProRatedTerms calculatePrecisionProRatedTerms(
    const core::DateTime &end, const core::DateTime &start, double monthlyAmount)
{
    if (!start.isBefore(end))
        return {0, 0, QStringLiteral("0 Days")};
    const int months = core::EthiopianCalendarService::calculateFullMonthsBetween(start, end);
    const core::DateTime middle = core::EthiopianCalendarService::addMonths(start, months);
    const int days = core::EthiopianCalendarService::getDaysDifference(middle, end);
    ProRatedTerms terms;
    terms.amount = months * monthlyAmount;
    if (days > 0) {
        // The daily rate uses the length of the month the leftover days fall in, which starts at
        // middle.
        const int monthDays = core::EthiopianCalendarService::getDaysDifference(
            middle, core::EthiopianCalendarService::addMonths(middle, 1));
        if (monthDays > 0)
            terms.amount += monthlyAmount / monthDays * days;
    }
    terms.cycle = months + (days > 0 ? 1 : 0);
    QString text;
    if (months >= 1)
        text = QStringLiteral("%1 %2").arg(months).arg(
            months == 1 ? QStringLiteral("Month") : QStringLiteral("Months"));
    if (days > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(" & ");
        text += QStringLiteral("%1 %2").arg(days).arg(
            days == 1 ? QStringLiteral("Day") : QStringLiteral("Days"));
    }
    terms.breakdown = text.isEmpty() ? QStringLiteral("0 Days") : text;
    return terms;
}

} // namespace lease::ContractUtils
