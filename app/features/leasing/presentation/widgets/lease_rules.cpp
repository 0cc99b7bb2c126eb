/*
 * Holds the calculations and checks behind leases: validating edited terms, choosing a contract's
 * display status, parsing typed money and working out overstay and pro-rated amounts, extensions
 * and renewals. Month arithmetic goes through the Ethiopian calendar service, so a month's length
 * is measured between dates instead of assumed. Most date comparisons first reduce both sides to
 * local midnight with day(). Money is held as whole minor units in 64-bit integers, and fractions
 * of a rent are rounded in mulDivRounded. The functions keep no state between calls.
 */
#include "features/leasing/presentation/widgets/lease_rules.h"

#include "config/theme/color_scheme.h"
#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/contract_utils.h"
#include "i18n/translations.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace leasing {

using core::DateTime;
using Calendar = core::EthiopianCalendarService;

namespace {

// Drops the time of day, so that two moments on the same local date compare as equal.
DateTime day(const DateTime &value)
{
    return DateTime::localMidnight(value.toLocal().date());
}

LeaseValidationResult failure(const QString &message, const QString &field)
{
    return {false, message, field};
}

// These equal the row keys in LeaseDetailsRows, so a failure can be matched to its row; they are
// identifiers and must not be translated.
const QString durationField = QStringLiteral("Contract Duration");
const QString cycleField = QStringLiteral("Payment Cycle");
const QString startField = QStringLiteral("Contract Start Date");

} // namespace

// Checks run from the dates to the payment cycle to the recorded payments, and the first failure
// is the one returned. An end date, when given, overrides durationMonths, which is then not read.
LeaseValidationResult LeaseValidator::validateLeaseUpdates(const LeaseFormInput &input)
{
    const DateTime start = day(input.startDate);
    DateTime end;
    int months = input.durationMonths;
    if (!input.endDate) {
        if (input.durationMonths < 1)
            return failure(SlangUtils::tr("contractDurationRequired"), durationField);
        end = day(Calendar::addMonths(start, input.durationMonths));
    } else {
        end = day(*input.endDate);
        // The cycle check below needs a month count in this mode too, so it is derived from the
        // two dates.
        months = Calendar::calculateMonthsBetween(start, end);
    }
    if (!end.isAfter(start))
        return failure(SlangUtils::tr("endDateMustBeAfterStartDate"), durationField);
    // Both limits are inclusive: an end exactly 1 month or exactly 60 months after the start
    // passes.
    if (end.isBefore(day(Calendar::addMonths(start, 1))))
        return failure(SlangUtils::tr("contractDurationTooShort"), durationField);
    if (end.isAfter(day(Calendar::addMonths(start, 60))))
        return failure(SlangUtils::tr("contractDurationTooLong"), durationField);
    // A lease must hold at least one whole payment cycle: 6 months with a cycle of 12 is refused.
    if (months < input.paymentCycle)
        return failure(
            SlangUtils::tr("paymentCycleExceedsDuration", {},
                {{"cycle", QString::number(input.paymentCycle)}, {"duration", QString::number(months)}}),
            cycleField);
    // Only payments of this agreement that have a payment date restrict the change; without an
    // agreement id there is nothing to match.
    if (input.agreementId && !input.payments.empty()) {
        std::vector<lease::PaymentModel> paid;
        for (const lease::PaymentModel &payment : input.payments)
            if (payment.agreementId == input.agreementId && payment.actualPayedDate)
                paid.push_back(payment);
        if (!paid.empty()) {
            // Once something is paid the start day is fixed; a different time on the same day is
            // no change.
            if (input.savedStartDate && day(*input.savedStartDate) != start)
                return failure(SlangUtils::tr("cannotChangeStartDateWithPayments"), startField);
            // Sorting brings the earliest payment to the front, whose day the start may not be
            // later than.
            std::stable_sort(paid.begin(), paid.end(),
                [](const auto &a, const auto &b) { return a.actualPayedDate->isBefore(*b.actualPayedDate); });
            const DateTime first = *paid.front().actualPayedDate;
            if (start.isAfter(day(first)))
                return failure(SlangUtils::tr("startDateConflict") + QStringLiteral(" (")
                        + Calendar::formatFullDate(first) + u')',
                    startField);
            qint64 covered = 0;
            // Adds up the months already paid for, counting a payment without a number as 1:
            // values of 3, none and 1 cover 5 months. The new end may fall on the day those months
            // run out, but not before it.
            for (const lease::PaymentModel &payment : paid)
                covered += payment.paidForCycle.value_or(1);
            const DateTime coveredEnd = Calendar::addMonths(start, int(covered));
            if (end.isBefore(day(coveredEnd)))
                return failure(SlangUtils::tr("contractDurationConflict") + QStringLiteral(" (")
                        + Calendar::formatFullDate(coveredEnd) + u')',
                    durationField);
        }
    }
    return {};
}

QString toString(ContractDisplayStatus status)
{
    switch (status) {
    case ContractDisplayStatus::active:
        return QStringLiteral("ContractDisplayStatus.active");
    case ContractDisplayStatus::actionRequired:
        return QStringLiteral("ContractDisplayStatus.actionRequired");
    case ContractDisplayStatus::finished:
        return QStringLiteral("ContractDisplayStatus.finished");
    case ContractDisplayStatus::terminated:
        break;
    }
    // Reached by terminated, which leaves the switch, so every path returns a string.
    return QStringLiteral("ContractDisplayStatus.terminated");
}

ContractDisplayStatus ContractDisplayStatuses::resolve(int durationPeriods,
    const std::optional<DateTime> &contractEndedOn, int periodsPaid,
    const std::optional<DateTime> &contractEndDate)
{
    // Still running: 12 of 12 periods paid asks for action, 11 of 12 is active. The test for at
    // least 1 period keeps a lease of length 0 with nothing paid from counting as fully paid.
    if (!contractEndedOn)
        return durationPeriods >= 1 && periodsPaid >= durationPeriods ? ContractDisplayStatus::actionRequired
                                                                      : ContractDisplayStatus::active;
    if (!contractEndDate)
        return ContractDisplayStatus::terminated;
    // Ending on the planned day or later is finished, an earlier day is terminated; with no
    // planned end to compare, the line above settles on terminated.
    return day(*contractEndedOn).isBefore(day(*contractEndDate)) ? ContractDisplayStatus::terminated
                                                                 : ContractDisplayStatus::finished;
}

QRgb ContractDisplayStatuses::foreground(ContractDisplayStatus status, const ColorScheme &scheme)
{
    switch (status) {
    case ContractDisplayStatus::finished:
        return scheme.isDark() ? 0xFF34D399 : 0xFF047857;
    case ContractDisplayStatus::terminated:
        return scheme.error;
    default:
        return scheme.primary;
    }
}

// Works on the digits as text, so no floating-point error enters the amount. With 2 decimals
// "1,234.567" loses its comma, gives 123400 from the whole part and 56 from the kept fraction, and
// the 7 rounds it up to 123457.
std::expected<qint64, MoneyInputError> parseMoneyMinor(const QString &text, int decimals)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::unexpected(MoneyInputError::empty);
    // At least one digit must precede the point, so "5." passes while ".5" and "-5" do not.
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]*)?$"));
    static const QRegularExpression grouped(QStringLiteral("^[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]*)?$"));
    QString digits = trimmed;
    if (trimmed.contains(u',')) {
        // Commas must split off groups of three. "12,34" consists of digits and separators only
        // and is reported as ambiguous; "1,2a" is not a number.
        if (!grouped.match(trimmed).hasMatch())
            return std::unexpected(QRegularExpression(QStringLiteral("^[0-9.,]+$")).match(trimmed).hasMatch()
                    ? MoneyInputError::ambiguousSeparator
                    : MoneyInputError::notANumber);
        digits.remove(u',');
    } else if (!plain.match(trimmed).hasMatch()) {
        return std::unexpected(MoneyInputError::notANumber);
    }
    const qsizetype point = digits.indexOf(u'.');
    const QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    // Bounds the product below: 15 digits scaled by 1000 stay under 10^18, which fits a qint64.
    if (whole.size() > 15)
        return std::unexpected(MoneyInputError::notANumber);
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    qint64 minor = whole.toLongLong() * scale;
    // Short fractions are padded on the right, so with 2 decimals "5" counts as 50 and not 5.
    const QString kept = fraction.left(decimals).leftJustified(decimals, u'0');
    if (decimals > 0)
        minor += kept.toLongLong();
    // Digits past the currency's own round the last kept one, half away from zero.
    if (fraction.size() > decimals && fraction.at(decimals) >= u'5')
        minor += 1;
    // Tested after rounding: with 2 decimals "0.004" becomes 0 and is refused, "0.005" becomes 1
    // and passes.
    if (minor <= 0)
        return std::unexpected(MoneyInputError::notPositive);
    return minor;
}

// Returns a translation key, not text to show.
QString moneyInputErrorKey(MoneyInputError error)
{
    switch (error) {
    case MoneyInputError::empty:
        return QStringLiteral("enterAmount");
    case MoneyInputError::ambiguousSeparator:
        return QStringLiteral("amountSeparatorUnclear");
    case MoneyInputError::notPositive:
        return QStringLiteral("rentPriceMustBeGreaterThanZero");
    case MoneyInputError::notANumber:
        break;
    }
    return QStringLiteral("amountNotANumber");
}

// Computes a * b / c rounded to the nearest whole, halves away from zero: 10 * 1 / 4 gives 3 and
// -10 * 1 / 4 gives -3. A divisor of zero or less gives 0.
qint64 mulDivRounded(qint64 a, qint64 b, qint64 c)
{
    if (c <= 0)
        return 0;
    // The product of two 64-bit values may not fit in 64 bits, so it is kept in 128 until after
    // the division.
    const __int128 product = __int128(a) * b;
    const __int128 half = c / 2;
    // Integer division cuts towards zero, so a negative product is rounded as its positive
    // counterpart and then negated.
    const __int128 rounded = product >= 0 ? (product + half) / c : -((-product + half) / c);
    return qint64(rounded);
}

// Charges the rent of one cycle in proportion to the days past the planned end: a rent of 300000,
// 10 days and a cycle of 30 days give 100000. Without a planned end the fee stays at its defaults.
OverstayFee overstayFee(const std::optional<DateTime> &plannedEnd, const DateTime &today, qint64 rentMinor,
    std::optional<qint64> paymentCycle)
{
    OverstayFee fee;
    if (!plannedEnd)
        return fee;
    const DateTime end = day(*plannedEnd);
    fee.daysPast = Calendar::getDaysDifference(end, day(today));
    // A missing cycle counts as 1 month, and the clamp keeps zero or absurd values out of the
    // month arithmetic.
    fee.cycleMonths = int(std::clamp<qint64>(paymentCycle.value_or(1), 1, 120));
    fee.cycleDays = Calendar::getDaysDifference(end, day(Calendar::addMonths(end, fee.cycleMonths)));
    // Falls back to 30 days a month so that the divisor stays above zero.
    if (fee.cycleDays < 1)
        fee.cycleDays = fee.cycleMonths * 30;
    if (fee.daysPast > 0 && rentMinor > 0)
        fee.amountMinor = mulDivRounded(rentMinor, fee.daysPast, fee.cycleDays);
    return fee;
}

// Full months cost the whole rent, and the days left over cost their share of the month they fall
// in. At 300000 a month, 2 months and 15 days of a 30-day month give 600000 + 150000 = 750000. An
// end at or before the start gives 0.
qint64 proRatedMinor(const DateTime &start, const DateTime &end, qint64 monthlyMinor)
{
    if (!start.isBefore(end))
        return 0;
    const int months = Calendar::calculateFullMonthsBetween(start, end);
    const DateTime middle = Calendar::addMonths(start, months);
    const int days = Calendar::getDaysDifference(middle, end);
    qint64 amount = monthlyMinor * months;
    if (days > 0) {
        // Measures the month that starts where the full months stop, since months differ in
        // length.
        const int monthDays = Calendar::getDaysDifference(middle, Calendar::addMonths(middle, 1));
        amount += mulDivRounded(monthlyMinor, days, monthDays);
    }
    return amount;
}

// Returns a translation key for the first rule broken, or nothing when the new end is allowed.
// Ending on the very day paid through is accepted.
std::optional<QString> extensionError(
    const lease::Contract &contract, const DateTime &newEnd, const std::optional<DateTime> &paidThrough)
{
    const DateTime start = day(contract.contractStartDate);
    const DateTime end = day(newEnd);
    if (!end.isAfter(start))
        return QStringLiteral("endDateMustBeAfterStartDate");
    if (end.isAfter(day(Calendar::addMonths(start, 60))))
        return QStringLiteral("contractDurationTooLong");
    if (paidThrough && end.isBefore(day(*paidThrough)))
        return QStringLiteral("contractDurationConflict");
    return std::nullopt;
}

// Gives the renewal the same number of months as the old contract, counted from the new start; a
// total below 1 month has no renewal end.
std::optional<DateTime> renewalEnd(const lease::Contract &old, const DateTime &start)
{
    const int months = lease::ContractUtils::calculateTotalContractMonths(old);
    if (months < 1)
        return std::nullopt;
    return Calendar::addMonths(start, months);
}

QString rentPaymentFrequencyLabel(int months)
{
    return SlangUtils::tr("every") + u' ' + QString::number(months) + u' '
        + SlangUtils::tr(months == 1 ? "month" : "months").toLower();
}

QString rentPriceChoiceLabel(int value)
{
    // Integer division drops what is below a thousand: 15000 gives "15k", and so does 15900.
    return QString::number(value / 1000) + u'k';
}

} // namespace leasing
