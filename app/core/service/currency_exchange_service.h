#pragma once

#include "core/failure.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace core {

class CountryService;
class CurrencyService;

// The two currencies of the user's settings that amount displays need.
struct CurrencyDisplaySettings {
    QString baseCurrencyCode;
    QString selectedCurrencyCode;

    bool operator==(const CurrencyDisplaySettings &) const = default;
};

// Turns amounts in the base currency into texts in the display currency.
class CurrencyExchangeService {
public:
    // Reads the stored settings; a failure to read them reaches the caller as an exception.
    using SettingsReader = std::function<QCoro::Task<CurrencyDisplaySettings>()>;

    CurrencyExchangeService(
        SettingsReader settings, CurrencyService &currencies, const CountryService &countries);

    // The rate from the base to the display currency; 1.0 when they are the same code.
    [[nodiscard]] QCoro::Task<Result<double>> displayExchangeRate(
        std::optional<CurrencyDisplaySettings> settings = std::nullopt);
    // The amount converted and formatted with the display currency's symbol; "---" when no rate
    // can be had.
    QCoro::Task<QString> formatForDisplay(
        double amount, std::optional<CurrencyDisplaySettings> settings = std::nullopt);

private:
    SettingsReader m_settings;
    CurrencyService &m_currencies;
    const CountryService &m_countries;
};

} // namespace core
