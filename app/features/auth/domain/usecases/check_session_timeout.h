#pragma once

#include "core/failure.h"
#include "core/json_utils.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/domain/session_config_service.h"

#include <qcoro/qcorotask.h>

namespace auth {

// Whether a registered session went longer than the server's grace period without contact. A
// failing check never says expired; anonymous guest sessions are never expired.
class CheckSessionTimeout {
public:
    CheckSessionTimeout(core::AuthLocalSessionDataSource &local, SessionConfigService &config, core::Clock &clock);

    // True: expired. Never a failure.
    [[nodiscard]] QCoro::Task<core::Result<bool>> call();
    // is_anonymous_guest, inactivity_timeout_exempt, access_token_valid, last_refresh_time,
    // grace_period_remaining, grace_period_seconds, server_time_offset_ms, is_config_cached
    // (and diagnostics_error when reading failed).
    QCoro::Task<core::OrderedJson> getDiagnostics();

    // The backend's current user is anonymous, or the stored token's claims say so.
    QCoro::Task<bool> isAnonymousGuestSession();

private:
    QCoro::Task<bool> cachedCheck();

    core::AuthLocalSessionDataSource &m_local;
    SessionConfigService &m_config;
    core::Clock &m_clock;
};

} // namespace auth
