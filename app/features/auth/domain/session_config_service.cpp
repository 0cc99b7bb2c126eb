/*
 * Works out how much grace time a session has left, from a configuration fetched from the backend
 * or, failing that, from the local store. A fetch estimates the server's present time, derives the
 * device clock's offset from it and stores both offset and grace period, then renews the last
 * refresh time. The cached path rebuilds the same configuration from those stored values. Because
 * a fetch renews the refresh time, code that measures against the old one must read it first.
 */
#include "features/auth/domain/session_config_service.h"

#include "core/app_exception.h"
#include "core/json_map_reader.h"

#include <QDebug>

#include <algorithm>

namespace auth {

namespace {

// Turns a failed store result into an exception, so that a fetch whose values could not be saved
// counts as failed.
void check(const core::Result<void> &result)
{
    if (!result)
        throw core::AppException(result.error().customErrorMessage);
}

// The single row of the reply, whether it came as an array or as the row itself.
const core::OrderedJson &replyRow(const core::OrderedJson &reply)
{
    // The result refers into the reply, which must therefore outlive it. An empty array, or one
    // with several rows, ends in the exception below.
    if (reply.is_array() && reply.size() == 1 && reply.front().is_object())
        return reply.front();
    if (reply.is_object())
        return reply;
    throw core::AppException(QStringLiteral("get_refresh_config did not answer one row"));
}

} // namespace

SessionConfigService::SessionConfigService(
    SessionConfigRemote &remote, core::AuthLocalSessionDataSource &local, core::Clock &clock)
    : m_remote(remote), m_local(local), m_clock(clock)
{
}

QCoro::Task<SessionConfig> SessionConfigService::fetchAndCacheConfig()
{
    // The two readings enclose the call, so their difference is the round trip.
    const qint64 t0 = m_clock.nowMicrosecondsSinceEpoch();
    const core::OrderedJson reply = co_await m_remote.fetchRefreshConfig();
    const qint64 t1 = m_clock.nowMicrosecondsSinceEpoch();
    const core::OrderedJson &row = replyRow(reply);

    const std::optional<QString> serverNowText = core::jsonString(row, "server_now");
    const std::optional<core::DateTime> serverNow
        = serverNowText ? core::DateTime::parseIso(*serverNowText) : std::nullopt;
    const std::optional<qint64> grace = core::jsonInt64(row, "grace_period_seconds");
    if (!serverNow || !grace)
        throw core::AppException(
            QStringLiteral("get_refresh_config answered without server_now or grace_period_seconds"));

    SessionConfig config;
    // Sent at 10.0 s and answered at 10.2 s with a server time of 12.0 s, this gives 12.1 s, and
    // the offset below becomes 1900 ms.
    config.serverNow = serverNow->toUtc().addMicroseconds((t1 - t0) / 2);
    // A century at most, so that the period in microseconds stays a number.
    config.gracePeriodSeconds = std::clamp<qint64>(*grace, 0, 100LL * 366 * 86400);
    if (const core::OrderedJson *display = core::jsonObject(row, "grace_period_display"))
        config.gracePeriodDisplay = *display;
    config.serverTimeOffsetMs = (config.serverNow.microsecondsSinceEpoch() - t1) / core::DateTime::microsPerMilli;

    // The refresh time is saved last: if an earlier save fails, the grace period is not restarted.
    check(co_await m_local.saveGracePeriodSeconds(config.gracePeriodSeconds));
    check(co_await m_local.saveServerTimeOffset(config.serverTimeOffsetMs));
    check(co_await m_local.saveLastRefreshTime(m_clock.now().toUtc()));

    qInfo().noquote() << "Config cached with timestamp";
    QString display;
    if (config.gracePeriodDisplay) {
        display = QStringLiteral(" (%1 %2)")
                      .arg(core::jsonTextForm(config.gracePeriodDisplay->value("value", core::OrderedJson())),
                          core::jsonString(*config.gracePeriodDisplay, "unit").value_or(QString()));
    }
    qInfo().noquote() << QStringLiteral("Config fetched: grace=%1s%2, offset=%3ms")
                             .arg(config.gracePeriodSeconds)
                             .arg(display)
                             .arg(config.serverTimeOffsetMs);
    co_return config;
}

QCoro::Task<SessionConfig> SessionConfigService::getCachedConfig()
{
    SessionConfig config;
    config.serverTimeOffsetMs = co_await m_local.getServerTimeOffset();
    // The offset is stored in milliseconds and scaled up here; a negative one, for a device clock
    // that runs ahead, moves the time back.
    config.serverNow
        = m_clock.now().toUtc().addMicroseconds(config.serverTimeOffsetMs * core::DateTime::microsPerMilli);
    config.gracePeriodSeconds
        = (co_await m_local.getGracePeriodSeconds()).value_or(SessionConfig::defaultGracePeriodSeconds);
    config.isCached = true;
    co_return config;
}

QCoro::Task<SessionConfig> SessionConfigService::getConfig()
{
    try {
        co_return co_await fetchAndCacheConfig();
    } catch (const std::exception &error) {
        qInfo().noquote() << "Failed to fetch config from server: " + QString::fromUtf8(error.what());
        qInfo().noquote() << "Using cached config";
    }
    // Outside the handler, because C++ allows no co_await inside a catch block. An error from the
    // local store goes on to the caller.
    co_return co_await getCachedConfig();
}

QCoro::Task<std::optional<qint64>> SessionConfigService::getGracePeriodRemainingMicros()
{
    // Must be read before getConfig(), which overwrites it with the present time when the fetch
    // succeeds.
    const std::optional<core::DateTime> lastRefresh = co_await m_local.getLastRefreshTime();
    if (!lastRefresh)
        co_return std::nullopt;
    const SessionConfig config = co_await getConfig();
    // With a period of 604800 s and 600000 s gone since the refresh, 4800 s are left, returned as
    // 4800000000 microseconds.
    const qint64 remaining = config.gracePeriodSeconds * core::DateTime::microsPerSecond
        - lastRefresh->microsecondsTo(config.serverNow);
    co_return std::max<qint64>(remaining, 0);
}

QCoro::Task<bool> SessionConfigService::isGracePeriodExpired()
{
    const std::optional<qint64> remaining = co_await getGracePeriodRemainingMicros();
    // The remaining time is clamped at zero, so zero also stands for any overrun. Without a stored
    // refresh time the answer is false.
    co_return remaining &&*remaining == 0;
}

QCoro::Task<bool> SessionConfigService::isCacheStale()
{
    const std::optional<core::DateTime> lastRefresh = co_await m_local.getLastRefreshTime();
    if (!lastRefresh)
        co_return true;
    // Exactly 60 minutes still counts as fresh, and so does a refresh time that lies ahead of the
    // device clock.
    co_return lastRefresh->microsecondsTo(m_clock.now()) > 60 * core::DateTime::microsPerMinute;
}

} // namespace auth
