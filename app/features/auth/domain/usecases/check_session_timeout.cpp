/*
 * Decides whether a session has been out of contact for too long and should end. Anonymous guests
 * are exempt; for other accounts the configuration service gives the verdict, and if that throws,
 * a second check works from stored values alone. Where the second check lacks fresh or complete
 * data, or fails itself, the answer is that the session stays. The diagnostics method collects the
 * same facts as JSON and turns errors into a field of its result.
 */
#include "features/auth/domain/usecases/check_session_timeout.h"

#include "core/json_map_reader.h"

#include <QDebug>

namespace auth {

namespace {

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

CheckSessionTimeout::CheckSessionTimeout(
    core::AuthLocalSessionDataSource &local, SessionConfigService &config, core::Clock &clock)
    : m_local(local), m_config(config), m_clock(clock)
{
}

// Asks the backend client first and then the claims of the stored access token. Errors in either
// step are logged, and if neither shows a guest, the session counts as registered.
QCoro::Task<bool> CheckSessionTimeout::isAnonymousGuestSession()
{
    try {
        // The value is optional: both none and false fail this comparison and lead on to the
        // token.
        if (m_config.remote().currentUserIsAnonymous() == true)
            co_return true;
    } catch (const std::exception &error) {
        qInfo().noquote() << "Could not inspect Supabase current user: " + errorText(error);
    }
    try {
        const std::optional<QString> token = co_await m_local.getAccessToken();
        if (!token || token->trimmed().isEmpty())
            co_return false;
        const std::optional<core::OrderedJson> claims = core::AuthSessionDataSourceImpl::tokenClaims(token->trimmed());
        if (!claims)
            co_return false;
        const auto claim = claims->find("is_anonymous");
        if (claim == claims->end())
            co_return false;
        // Accepts the claim as a boolean or as text, so true, "true" and "True" all mark a guest.
        co_return (claim->is_boolean() && claim->get<bool>())
            || core::jsonTextForm(*claim).toLower() == QStringLiteral("true");
    } catch (const std::exception &error) {
        qInfo().noquote() << "Could not inspect local anonymous-session claim: " + errorText(error);
    }
    co_return false;
}

// Standard exceptions from the first check do not become a failed result; they lead to the cached
// check instead.
QCoro::Task<core::Result<bool>> CheckSessionTimeout::call()
{
    try {
        const bool guest = co_await isAnonymousGuestSession();
        if (guest) {
            qInfo().noquote() << "Anonymous guest session detected. Skipping inactivity logout.";
            co_return false;
        }
        qInfo().noquote() << "Starting grace period check for registered account (primary server-based)";
        // A failed fetch alone does not throw here, since getConfig() falls back to the cache. A
        // successful one renews the stored refresh time, but the verdict rests on the time read
        // before it.
        const bool expired = co_await m_config.isGracePeriodExpired();
        if (expired) {
            const std::optional<core::DateTime> last = co_await m_local.getLastRefreshTime();
            const std::optional<qint64> grace = co_await m_local.getGracePeriodSeconds();
            qInfo().noquote() << "Grace period exceeded (server check). Last refresh: "
                    + (last ? last->toIso8601String() : QStringLiteral("none")) + ", config limit: "
                    + (grace ? QString::number(*grace) : QStringLiteral("unknown")) + "s";
        } else {
            qInfo().noquote() << "Grace period OK (server check returned not expired).";
        }
        co_return expired;
    } catch (const std::exception &error) {
        qInfo().noquote() << "Primary grace period check failed: " + errorText(error);
        qInfo().noquote() << "Trying cached fallback check...";
    }
    // Placed after the handler because a catch block may not contain co_await.
    co_return co_await cachedCheck();
}

QCoro::Task<bool> CheckSessionTimeout::cachedCheck()
{
    try {
        const bool guest = co_await isAnonymousGuestSession();
        if (guest) {
            qInfo().noquote() << "Anonymous guest session detected during fallback. Keeping guest signed in.";
            co_return false;
        }
        const bool stale = co_await m_config.isCacheStale();
        // Old data is no ground for a logout while the server cannot confirm it.
        if (stale) {
            qInfo().noquote() << "Cached session configuration is stale and the server is unavailable. "
                                 "Keeping session active.";
            co_return false;
        }
        const std::optional<core::DateTime> last = co_await m_local.getLastRefreshTime();
        const std::optional<qint64> grace = co_await m_local.getGracePeriodSeconds();
        if (!last || !grace) {
            qInfo().noquote() << "Missing cached last-refresh or grace-period value. Keeping session active.";
            co_return false;
        }
        // Division drops the fraction: 59.9 s counts as 59 s.
        const qint64 elapsed = last->microsecondsTo(m_clock.now()) / core::DateTime::microsPerSecond;
        // Reaching the limit exactly still keeps the session; only a full second beyond it ends
        // it.
        if (elapsed > *grace) {
            qInfo().noquote() << QStringLiteral(
                "Grace period exceeded using cached calculation. Elapsed: %1s, limit: %2s")
                                     .arg(elapsed)
                                     .arg(*grace);
            co_return true;
        }
        // With a limit of 604800 s and 600 s elapsed, 604200 s are left, logged as 167h 50m 0s.
        const qint64 left = *grace - elapsed;
        qInfo().noquote() << QStringLiteral("Grace period valid using cached calculation: %1h %2m %3s")
                                 .arg(left / 3600)
                                 .arg(left / 60 % 60)
                                 .arg(left % 60);
        co_return false;
    } catch (const std::exception &error) {
        qInfo().noquote() << "Cached grace-period check also failed: " + errorText(error);
        qInfo().noquote() << "Keeping session active to prevent an unverified logout.";
    }
    co_return false;
}

// Not a pure read: for a registered session, asking for the remaining time can fetch the
// configuration and so renew the stored refresh time.
QCoro::Task<core::OrderedJson> CheckSessionTimeout::getDiagnostics()
{
    core::OrderedJson map = core::OrderedJson::object();
    try {
        const bool guest = co_await isAnonymousGuestSession();
        const bool tokenValid = co_await m_local.isTokenValid();
        // This and the cached configuration are read before the remaining time, so they show the
        // state from before such a fetch.
        const std::optional<core::DateTime> last = co_await m_local.getLastRefreshTime();
        const SessionConfig cached = co_await m_config.getCachedConfig();
        std::optional<qint64> remaining;
        // Guests have no limit, so their remaining time is reported as null.
        if (!guest)
            remaining = co_await m_config.getGracePeriodRemainingMicros();
        map["is_anonymous_guest"] = guest;
        map["inactivity_timeout_exempt"] = guest;
        map["access_token_valid"] = tokenValid;
        map["last_refresh_time"]
            = last ? core::toJson(core::AuthSessionDataSourceImpl::momentText(*last)) : core::OrderedJson(nullptr);
        // Given in whole seconds, so 90500000 microseconds become 90.
        map["grace_period_remaining"]
            = remaining ? core::OrderedJson(*remaining / core::DateTime::microsPerSecond) : core::OrderedJson(nullptr);
        map["grace_period_seconds"] = cached.gracePeriodSeconds;
        map["server_time_offset_ms"] = cached.serverTimeOffsetMs;
        map["is_config_cached"] = cached.isCached;
        co_return map;
    } catch (const std::exception &error) {
        qInfo().noquote() << "getDiagnostics failed: " + errorText(error);
        // Starts afresh, so that no partly filled values mix with the error report.
        map = core::OrderedJson::object();
        // The usual keys stay present, as null, so a reader finds the same fields;
        // diagnostics_error appears only on this path.
        for (const char *key :
            {"is_anonymous_guest", "inactivity_timeout_exempt", "access_token_valid", "last_refresh_time",
                "grace_period_remaining", "grace_period_seconds", "server_time_offset_ms"})
            map[key] = nullptr;
        map["is_config_cached"] = false;
        map["diagnostics_error"] = core::toStdString(errorText(error));
    }
    co_return map;
}

} // namespace auth
