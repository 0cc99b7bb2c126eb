#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_utils.h"
#include "core/session/auth_session_data_source.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace auth {

// The session configuration: the server's clock and how long a registered session may go without
// contact with the backend.
struct SessionConfig {
    static constexpr qint64 defaultGracePeriodSeconds = 604800; // seven days

    // Fetched: the server's time corrected for half the round trip; cached: the device's UTC time
    // plus the stored offset.
    core::DateTime serverNow;
    qint64 gracePeriodSeconds = defaultGracePeriodSeconds;
    // The reply's display form ({"value", "unit"}), only when fetched.
    std::optional<core::OrderedJson> gracePeriodDisplay;
    qint64 serverTimeOffsetMs = 0;
    bool isCached = false;

    bool operator==(const SessionConfig &) const = default;
};

// What the configuration needs of the backend: the reply of the procedure get_refresh_config.
// Throws when the call fails.
class SessionConfigRemote {
public:
    virtual ~SessionConfigRemote() = default;
    virtual QCoro::Task<core::OrderedJson> fetchRefreshConfig() = 0;
    // Whether the backend client's current session is an anonymous one; none when it holds no
    // session user. May throw.
    virtual std::optional<bool> currentUserIsAnonymous() const = 0;
};

// Reads the session configuration from the backend, keeps it in the local session store and
// works out the grace time that is left.
class SessionConfigService {
public:
    SessionConfigService(SessionConfigRemote &remote, core::AuthLocalSessionDataSource &local, core::Clock &clock);

    // Throws when the call or its reply fails. Restarts the grace period (stores the device's time
    // as the last refresh).
    QCoro::Task<SessionConfig> fetchAndCacheConfig();
    QCoro::Task<SessionConfig> getCachedConfig();
    // The fetched configuration, or the cached one when fetching fails.
    QCoro::Task<SessionConfig> getConfig();
    // None when no last refresh time is stored; never negative.
    QCoro::Task<std::optional<qint64>> getGracePeriodRemainingMicros();
    // Exactly zero time left.
    QCoro::Task<bool> isGracePeriodExpired();
    // No last refresh stored, or it is more than 60 minutes old by the device clock.
    QCoro::Task<bool> isCacheStale();

    SessionConfigRemote &remote() { return m_remote; }

private:
    SessionConfigRemote &m_remote;
    core::AuthLocalSessionDataSource &m_local;
    core::Clock &m_clock;
};

} // namespace auth
