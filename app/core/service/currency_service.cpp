/*
 * Finds exchange rates through a cache, a web request and two fallbacks. getExchangeRate tries a
 * fresh cached rate, then fetchRatesFromApi, then the cached rate whatever its age, then the fixed
 * table. One response holds the rates of one base currency, so it is cached whole under the
 * upper-case base code. Request errors travel as texts and are logged before the fallbacks are
 * tried.
 */
#include "core/service/currency_service.h"

#include "core/clock.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace core {

namespace {

// Units per US dollar, used when the service cannot be reached and nothing is cached.
constexpr std::array<std::pair<const char *, double>, 4> fallbackRatesPerDollar = {{
    {"USD", 1.0},
    {"ETB", 87.5},
    {"ZIG", 13.5},
    {"TZS", 2600.0},
}};

// The comparison is case-sensitive; getExchangeRate has put the codes in upper case before they
// get here.
std::optional<double> fallbackRateOf(const QString &code)
{
    for (const auto &[name, rate] : fallbackRatesPerDollar) {
        if (code == QLatin1String(name))
            return rate;
    }
    return std::nullopt;
}

QUrl exchangeRateBaseAddress(QUrl host)
{
    if (host.isEmpty())
        host = QUrl(QSettings()
                        .value(QString::fromLatin1(CurrencyService::hostSettingKey),
                            QString::fromLatin1(CurrencyService::defaultHost))
                        .toString()
                        .trimmed());
    // Trailing slashes go first so that the join has exactly one: an empty path and "/" both give
    // "/v4/latest/", and "/proxy/" gives "/proxy/v4/latest/".
    QString path = host.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    host.setPath(path + QStringLiteral("/v4/latest/"));
    return host;
}

} // namespace

CurrencyService::CurrencyService() : CurrencyService(Options {QUrl(), defaultRequestTimeout, nullptr}) { }

// The clock is kept by reference, so one passed in the options must outlive the service.
CurrencyService::CurrencyService(Options options)
    : m_baseAddress(exchangeRateBaseAddress(options.host)), m_requestTimeout(options.requestTimeout),
      m_clock(options.clock ? *options.clock : Clock::system())
{
}

// Defined here because the header only declares QNetworkAccessManager, and the unique_ptr needs
// the full type to delete it.
CurrencyService::~CurrencyService() = default;

bool CurrencyService::isExpired(const ExchangeRates &rates) const
{
    // Both sides are in microseconds. Rates exactly one hour old still count as fresh, since only
    // a greater age expires them.
    return m_clock.nowMicrosecondsSinceEpoch() - rates.fetchedAtMicros > cacheDuration.count();
}

QCoro::Task<Result<double>> CurrencyService::getExchangeRate(QString from, QString to)
{
    const QString base = from.toUpper();
    const QString target = to.toUpper();
    if (base == target)
        co_return 1.0;

    // A copy, because the entry in m_cache can be replaced while this call waits for the network.
    const std::optional<ExchangeRates> cached
        = m_cache.contains(base) ? std::optional(m_cache.value(base)) : std::nullopt;
    // A fresh entry without the target code does not end the search; the rates are fetched again.
    if (cached && !isExpired(*cached) && cached->rates.contains(target))
        co_return cached->rates.value(target);

    QString error;
    const auto fetched = co_await fetchRatesFromApi(base);
    if (fetched) {
        // Stored even when the target is missing. The copy in cached still holds the earlier
        // rates, so the fallback below can use them.
        m_cache.insert(base, ExchangeRates {*fetched, m_clock.nowMicrosecondsSinceEpoch()});
        if (fetched->contains(target))
            co_return fetched->value(target);
        error = QStringLiteral("Rate for %1 not present in API response for base %2").arg(target, base);
    } else {
        error = fetched.error();
    }

    qInfo().noquote()
        << QStringLiteral("API fetch failed for base '%1': %2. Attempting fallbacks.").arg(base, error);
    if (cached && cached->rates.contains(target)) {
        qInfo().noquote()
            << QStringLiteral("Falling back to STALE CACHED rate for %1 -> %2").arg(base, target);
        co_return cached->rates.value(target);
    }
    qInfo().noquote() << QStringLiteral("Falling back to HARDCODED rate for %1 -> %2").arg(base, target);
    const auto fallback = convertWithFallback(base, target);
    if (fallback)
        co_return *fallback;
    qInfo().noquote() << QStringLiteral("Hardcoded fallback also failed: %1").arg(fallback.error());
    co_return fail(Failure::generic(fallback.error()));
}

QCoro::Task<std::expected<QHash<QString, double>, QString>> CurrencyService::fetchRatesFromApi(QString base)
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    // The base address ends in a slash, so the code is simply appended: "/v4/latest/" and "ETB"
    // give "/v4/latest/ETB".
    QUrl url = m_baseAddress;
    url.setPath(url.path() + base);
    QNetworkRequest request(url);
    QPointer<QNetworkReply> reply = m_network->get(request);
    // Shared with the timer's lambda, so the flag does not depend on this coroutine's frame. The
    // reply is the timer's context object, so the timer does not fire once the reply is destroyed.
    const auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(m_requestTimeout, reply.data(), [timedOut, reply] {
        *timedOut = true;
        // Aborting makes the reply finish, which ends the wait below.
        if (reply)
            reply->abort();
    });
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        co_return std::unexpected(QStringLiteral("The request was cancelled"));
    // The deletion waits for the event loop, so the reply can still be read in the rest of this
    // method.
    reply->deleteLater();
    // Tested before the status, as an aborted reply would otherwise be reported as a plain network
    // error.
    if (*timedOut)
        co_return std::unexpected(
            QStringLiteral("No answer within %1 ms").arg(qint64(m_requestTimeout.count())));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The attribute is missing when no HTTP answer came, and toInt() then gives 0.
    if (status == 0)
        co_return std::unexpected(reply->errorString());
    if (status != 200)
        co_return std::unexpected(QStringLiteral("API request failed with status %1").arg(status));

    // The last argument turns exceptions off: malformed JSON gives a discarded value, which fails
    // the object test below.
    const nlohmann::ordered_json body
        = nlohmann::ordered_json::parse(reply->readAll().toStdString(), nullptr, false);
    if (!body.is_object())
        co_return std::unexpected(QStringLiteral("API response is not a JSON object"));
    const auto rates = body.find("rates");
    if (rates == body.end() || !rates->is_object())
        co_return std::unexpected(QStringLiteral("API response is missing the required `rates` field"));
    QHash<QString, double> result;
    for (auto it = rates->begin(); it != rates->end(); ++it) {
        // Entries that are not numbers are left out, so getExchangeRate treats such a code as
        // missing.
        if (it.value().is_number())
            result.insert(QString::fromStdString(it.key()).toUpper(), it.value().get<double>());
    }
    co_return result;
}

std::expected<double, QString> CurrencyService::convertWithFallback(const QString &from, const QString &to)
{
    const std::optional<double> fromRate = fallbackRateOf(from);
    const std::optional<double> toRate = fallbackRateOf(to);
    if (!fromRate || !toRate)
        return std::unexpected(
            QStringLiteral("Fallback rates are not available for the conversion from %1 to %2.")
                .arg(from, to));
    // Both rates are units per dollar, so the dollar cancels out: ZIG to TZS is 2600 / 13.5, about
    // 192.59.
    return *toRate / *fromRate;
}

} // namespace core
