#include "features/leasing/presentation/widgets/rental_labels.h"

#include "core/ethiopian_calendar_service.h"

#include <cmath>

namespace lease {

QString rentalCurrencyCode(const RentalViewContext &context)
{
    if (!context.settings || context.settings->baseCurrencyCode.trimmed().isEmpty())
        return QStringLiteral("ETB");
    return context.settings->baseCurrencyCode;
}

QString rentalAmountText(double amount)
{
    if (!std::isfinite(amount))
        amount = 0;
    // Hundredths, a half away from zero.
    const long double scaled = std::round(static_cast<long double>(amount) * 100.0L);
    const bool negative = scaled < 0;
    const unsigned long long cents = static_cast<unsigned long long>(negative ? -scaled : scaled);
    const QString whole = QString::number(cents / 100);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += whole[i];
    }
    const unsigned long long fraction = cents % 100;
    if (fraction != 0) {
        QString decimals = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
        grouped += QLatin1Char('.') + decimals;
    }
    if (negative && cents != 0)
        grouped.prepend(QLatin1Char('-'));
    return grouped;
}

QString rentalMoney(const RentalViewContext &context, double amount, const std::optional<QString> &currency)
{
    const QString code = currency && !currency->trimmed().isEmpty() ? *currency : rentalCurrencyCode(context);
    return rentalAmountText(amount) + QLatin1Char(' ') + code;
}

QString rentalStatusLabel(const RentalViewContext &context, RentalPeriodStatus status)
{
    switch (status) {
    case RentalPeriodStatus::paid:
        return context.text(QStringLiteral("paid"));
    case RentalPeriodStatus::partiallyPaid:
        return context.text(QStringLiteral("partiallyPaid"));
    case RentalPeriodStatus::dueToday:
        return context.text(QStringLiteral("dueToday"));
    case RentalPeriodStatus::upcoming:
        return context.text(QStringLiteral("upcomingSingular"));
    case RentalPeriodStatus::overdue:
        return context.text(QStringLiteral("overdueSingular"));
    }
    return {};
}

QString rentalPeriodLabel(const RentalPeriod &period)
{
    const core::DateTime end = period.periodEnd.toLocal();
    const core::DateTime lastDay = core::DateTime::localMidnight(end.date().addDays(-1));
    return core::EthiopianCalendarService::formatFullDate(period.dueDate) + QStringLiteral(" – ")
        + core::EthiopianCalendarService::formatFullDate(lastDay);
}

} // namespace lease
