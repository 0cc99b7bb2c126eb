#pragma once

#include "core/clock.h"
#include "core/event_bus.h"
#include "core/failure.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user_session.h"

#include <qcoro/qcorotask.h>

namespace auth {

// Ends the session on this device: the stored session keys go, the in-memory session is reset and,
// when a user was signed in, a sign-out event is published. The offline queue is left as it is.
class HandleSessionTimeout {
public:
    HandleSessionTimeout(
        core::AuthLocalSessionDataSource &local, core::UserSession &session, core::EventBus &bus, core::Clock &clock);

    [[nodiscard]] QCoro::Task<core::Result<void>> call();

private:
    core::AuthLocalSessionDataSource &m_local;
    core::UserSession &m_session;
    core::EventBus &m_bus;
    core::Clock &m_clock;
};

} // namespace auth
