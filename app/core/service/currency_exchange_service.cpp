/*
 * Turns an amount in the base currency into display text, with the rate from CurrencyService and
 * the currency record from CountryService. formatForDisplay settles the settings first and passes
 * them on to displayExchangeRate, so both use the same pair of codes and the settings are read at
 * most once. Both services are held by reference and must outlive this object.
 */
#include "core/service/currency_exchange_service.h"

#include "core/number_formatter.h"
#include "core/service/country_service.h"
#include "core/service/currency_service.h"

#include <QDebug>

#include <cmath>

namespace core {

CurrencyExchangeService::CurrencyExchangeService(
    SettingsReader settings, CurrencyService &currencies, const CountryService &countries)
    : m_settings(std::move(settings)), m_currencies(currencies), m_countries(countries)
{
}

QCoro::Task<Result<double>> CurrencyExchangeService::displayExchangeRate(
    std::optional<CurrencyDisplaySettings> settings)
{
    if (!settings)
        settings = co_await m_settings();
    const CurrencyDisplaySettings current = *settings;
    if (current.baseCurrencyCode == current.selectedCurrencyCode)
        co_return 1.0;
    const Result<double> rate
        = co_await m_currencies.getExchangeRate(current.baseCurrencyCode, current.selectedCurrencyCode);
    // Zero, negative, infinite and NaN rates become a failure here, so formatForDisplay never
    // multiplies by one.
    if (rate && !(std::isfinite(*rate) && *rate > 0))
        co_return fail(Failure::generic(QStringLiteral("Invalid exchange rate")));
    co_return rate;
}

QCoro::Task<QString> CurrencyExchangeService::formatForDisplay(
    double amount, std::optional<CurrencyDisplaySettings> settings)
{
    if (!settings)
        settings = co_await m_settings();
    const CurrencyDisplaySettings current = *settings;
    // Stays in use when no country lists the selected code; the amount is still converted and
    // formatted.
    Currency display {QStringLiteral("???"), QStringLiteral("Unknown"), QStringLiteral("?")};
    for (const Currency &currency : m_countries.getAllCurrencies()) {
        if (currency.code == current.selectedCurrencyCode) {
            display = currency;
            break;
        }
    }
    double converted = amount;
    if (current.baseCurrencyCode != current.selectedCurrencyCode) {
        const Result<double> rate = co_await displayExchangeRate(current);
        if (!rate) {
            qInfo().noquote() << QStringLiteral("Currency conversion error in CurrencyDisplayService: %1")
                                     .arg(rate.error().customErrorMessage);
            co_return QStringLiteral("---");
        }
        // An amount of 100 at a rate of 13.5 becomes 1350.
        converted = amount * *rate;
    }
    co_return NumberFormatter::formatCurrency(converted, display, true);
}

} // namespace core
