/*
 * Makes the one-line summaries of the lease detail rows and lists which rows are visible. The
 * functions keep no state: words come from the `text` lookup passed in, and dates from the
 * Ethiopian calendar service. A value that is missing gives the "notSet" text.
 */
#include "features/leasing/presentation/widgets/lease_details_rows.h"

#include "core/ethiopian_calendar_service.h"

namespace leasing::LeaseDetailsRows {

QStringList visibleKeys(bool showMoreFields)
{
    QStringList keys {startDate, duration, paymentCycle, rentPrice};
    if (showMoreFields)
        keys << governmentContract;
    return keys;
}

QString startSummary(const Texts &text, const std::optional<core::DateTime> &start)
{
    return start ? core::EthiopianCalendarService::formatFullDate(*start) : text(QStringLiteral("notSet"));
}

QString endSummary(const Texts &text, bool durationMode, const QString &durationText,
    const std::optional<core::DateTime> &endDate)
{
    // Without an end date a typed duration is not shown either.
    if (!endDate)
        return text(QStringLiteral("notSet"));
    if (durationMode && !durationText.isEmpty()) {
        const int months = durationText.toInt();
        if (months < 12)
            return durationText + QLatin1Char(' ') + text(QStringLiteral("months"));
        // 14 gives 1 year and 2 months, while 24 gives 2 years with no months part.
        const int years = months / 12;
        const int rest = months % 12;
        QString out = QString::number(years) + QLatin1Char(' ')
            + text(years == 1 ? QStringLiteral("year") : QStringLiteral("years"));
        if (rest >= 1)
            out += QLatin1Char(' ') + QString::number(rest) + QLatin1Char(' ')
                + text(QStringLiteral("months"));
        return out;
    }
    // Reached for a chosen date, and also in duration mode while the duration is still empty.
    return text(QStringLiteral("leaseEndsOn"))
        .replace(QStringLiteral("{date}"), core::EthiopianCalendarService::formatFullDate(*endDate));
}

QString cycleSummary(const Texts &text, const QString &cycleText)
{
    if (cycleText.isEmpty())
        return text(QStringLiteral("notSet"));
    return text(QStringLiteral("every")) + QLatin1Char(' ') + cycleText;
}

QString rentSummary(const Texts &text, const QString &rentText, const std::function<QString(double)> &money)
{
    const QString plain = QString(rentText).remove(QLatin1Char(',')).trimmed();
    bool ok = false;
    const double value = plain.toDouble(&ok);
    if (plain.isEmpty() || !ok)
        return text(QStringLiteral("notSet"));
    return money(value);
}

QString documentSummary(const Texts &text, bool picked, bool stored)
{
    // A newly picked document takes precedence over a stored one.
    if (picked)
        return text(QStringLiteral("selected"));
    if (stored)
        return text(QStringLiteral("uploaded"));
    return text(QStringLiteral("notSet"));
}

} // namespace leasing::LeaseDetailsRows
