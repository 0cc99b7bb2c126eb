#pragma once

#include "core/failure.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <expected>
#include <memory>

class QNetworkAccessManager;

namespace core {

class Clock;

// Exchange rates from the public exchange-rate service, kept for an hour per base currency, with
// the stale rates and then a fixed table as fallbacks when the service cannot be reached.
class CurrencyService {
public:
    // The setting that holds the service's host address ("https://host"); "/v4/latest/" is fixed.
    static constexpr const char *hostSettingKey = "exchange_rates/host";
    static constexpr const char *defaultHost = "https://api.exchangerate-api.com";
    static constexpr std::chrono::microseconds cacheDuration = std::chrono::hours(1);
    // A request that has not finished by then counts as failed, so an amount never waits for ever.
    static constexpr std::chrono::milliseconds defaultRequestTimeout {10000};

    struct Options {
        QUrl host; // empty: the setting, else defaultHost
        std::chrono::milliseconds requestTimeout;
        Clock *clock; // null: the system clock
    };

    CurrencyService();
    explicit CurrencyService(Options options);
    ~CurrencyService();
    CurrencyService(const CurrencyService &) = delete;
    CurrencyService &operator=(const CurrencyService &) = delete;

    // Units of `to` for one unit of `from`; fails only when no fallback applies.
    [[nodiscard]] QCoro::Task<Result<double>> getExchangeRate(QString from, QString to);

    // The base address of the requests, ending in "/v4/latest/".
    QUrl baseAddress() const { return m_baseAddress; }

private:
    struct ExchangeRates {
        QHash<QString, double> rates;
        qint64 fetchedAtMicros = 0;
    };

    QCoro::Task<std::expected<QHash<QString, double>, QString>> fetchRatesFromApi(QString base);
    static std::expected<double, QString> convertWithFallback(const QString &from, const QString &to);
    bool isExpired(const ExchangeRates &rates) const;

    QUrl m_baseAddress;
    std::chrono::milliseconds m_requestTimeout;
    Clock &m_clock;
    std::unique_ptr<QNetworkAccessManager> m_network; // made on first use
    QHash<QString, ExchangeRates> m_cache;
};

} // namespace core
