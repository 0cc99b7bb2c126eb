/*
 * Turns rental amounts, currencies, statuses and periods into the text a view shows. For a display
 * currency, RentalDisplayCurrency::of makes the pair, readRentalDisplayRate fills in its rate or
 * marks it failed, and rentalDisplayMoney prints whichever state it finds. Both money functions
 * share rentalAmountText for rounding and grouping. A context only points to its settings and
 * display currency, so these must outlive it.
 */
#include "features/leasing/presentation/widgets/rental_labels.h"

#include "core/calendar_setting.h"
#include "core/ethiopian_calendar_service.h"
#include "core/service/currency_exchange_service.h"

#include <cmath>

namespace lease {

RentalViewContext RentalViewContext::inLanguageShown() const
{
    return {LocaleSettings::instance().current(), settings, display};
}

void onRentalTextsChanged(QObject *owner, std::function<void()> redraw)
{
    // The first connection copies redraw and the second moves it away, so their order matters.
    // Both end with the owner.
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, owner, redraw);
    QObject::connect(&core::CalendarSetting::instance(), &core::CalendarSetting::changed, owner,
        [redraw = std::move(redraw)](bool) { redraw(); });
}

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
    // The sign is set aside so that grouping and remainder work on plain digits. For -1234.5 the
    // cents are 123450, giving "1,234", then ".5", then the minus in front.
    const bool negative = scaled < 0;
    const unsigned long long cents = static_cast<unsigned long long>(negative ? -scaled : scaled);
    const QString whole = QString::number(cents / 100);
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: "1234567" gets one before
        // index 1 and one before index 4. The test on i keeps "123" from starting with a comma.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QLatin1Char(',');
        grouped += whole[i];
    }
    const unsigned long long fraction = cents % 100;
    if (fraction != 0) {
        // Two padded digits keep 5 cents as ".05"; a closing zero is then dropped, so 50 cents
        // read ".5".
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

RentalDisplayCurrency RentalDisplayCurrency::of(const settings::AppSettings *settings, bool canConvert)
{
    RentalDisplayCurrency pair;
    pair.baseCode = settings && !settings->baseCurrencyCode.trimmed().isEmpty() ? settings->baseCurrencyCode
                                                                                : QStringLiteral("ETB");
    pair.code = settings && !settings->selectedCurrencyCode.trimmed().isEmpty()
        ? settings->selectedCurrencyCode
        : pair.baseCode;
    // With the rate set to 1 the pair no longer counts as reading, so no rate is fetched for it.
    if (!canConvert || pair.code == pair.baseCode) {
        pair.code = pair.baseCode;
        pair.rate = 1.0;
    }
    return pair;
}

QCoro::Task<RentalDisplayCurrency> readRentalDisplayRate(
    std::shared_ptr<core::CurrencyExchangeService> exchange, RentalDisplayCurrency pair)
{
    // A pair that is already settled returns before the exchange service is touched. The
    // parameters are taken by value, so they stay alive while the coroutine is suspended.
    if (!pair.reading())
        co_return pair;
    // Named first: GCC 12 may destroy a temporary of an awaited expression twice.
    QCoro::Task<core::Result<double>> reading
        = exchange->displayExchangeRate(core::CurrencyDisplaySettings {pair.baseCode, pair.code});
    const core::Result<double> rate = co_await std::move(reading);
    if (rate)
        pair.rate = *rate;
    else
        pair.failed = true;
    co_return pair;
}

QString rentalDisplayMoney(const RentalViewContext &context, double amount)
{
    const RentalDisplayCurrency *display = context.display;
    if (!display)
        return rentalMoney(context, amount);
    // Tested before the rate, because a failed pair has no rate either and would otherwise show
    // "…" as if still waiting.
    if (display->failed)
        return QStringLiteral("---");
    if (!display->rate)
        return QString(QChar(0x2026));
    // Rounding happens once, after conversion: 1000 at a rate of 0.02 reads "20" and the display
    // code.
    return rentalAmountText(amount * *display->rate) + QLatin1Char(' ') + display->code;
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
    // Converted to local time before the date is taken, since the UTC date can differ. An end at
    // local midnight on 1 February gives 31 January as the last day.
    const core::DateTime end = period.periodEnd.toLocal();
    const core::DateTime lastDay = core::DateTime::localMidnight(end.date().addDays(-1));
    return core::EthiopianCalendarService::formatFullDate(period.dueDate) + QStringLiteral(" – ")
        + core::EthiopianCalendarService::formatFullDate(lastDay);
}

} // namespace lease
