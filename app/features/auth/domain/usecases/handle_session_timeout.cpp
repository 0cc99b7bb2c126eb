/*
 * Carries out the local end of a session: stored data is cleared first, then the in-memory
 * session, and then the sign-out event goes out if a user was present. A storage failure is held
 * back until the end so that memory is still reset, while an exception from the reset returns
 * early without an event.
 */
#include "features/auth/domain/usecases/handle_session_timeout.h"

#include <QDebug>

namespace auth {

HandleSessionTimeout::HandleSessionTimeout(
    core::AuthLocalSessionDataSource &local, core::UserSession &session, core::EventBus &bus, core::Clock &clock)
    : m_local(local), m_session(session), m_bus(bus), m_clock(clock)
{
}

QCoro::Task<core::Result<void>> HandleSessionTimeout::call()
{
    // Must be read before the reset below, which sets the user to none.
    const bool hadUser = m_session.user() != nullptr;
    const core::Result<void> cleared = co_await m_local.clearSessionData();
    if (!cleared)
        qInfo().noquote() << "Failed to clear persisted session data: " + cleared.error().customErrorMessage;
    try {
        m_session.updateGuestMode(false);
        m_session.updateUser(std::nullopt);
    } catch (const std::exception &error) {
        co_return core::fail(core::Failure::generic(
            QStringLiteral("Failed to clear the active user session: ") + QString::fromUtf8(error.what())));
    }
    if (hadUser)
        m_bus.publish(core::UserLoggedOutEvent {m_clock.now()});
    qInfo().noquote() << "Session cleanup completed.";
    if (!cleared)
        co_return core::fail(core::Failure::generic(
            QStringLiteral(
                "The active session was cleared, but some stored session information could not be removed: ")
            + cleared.error().customErrorMessage));
    co_return core::Result<void>();
}

} // namespace auth
