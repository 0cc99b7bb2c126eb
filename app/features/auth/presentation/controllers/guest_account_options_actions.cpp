/*
 * Turns one sign-out request into a busy flag and, if it fails, a message. The flag also decides
 * whether authentication states are looked at, and without a failure it stays set.
 */
#include "features/auth/presentation/controllers/guest_account_options_actions.h"

#include "features/auth/presentation/controllers/auth_bloc.h"

namespace auth {

GuestAccountOptionsActions::GuestAccountOptionsActions(AuthBloc &authBloc, QObject *parent)
    : QObject(parent), m_authBloc(&authBloc)
{
    connect(&authBloc, &core::ControllerBase::stateChanged, this, &GuestAccountOptionsActions::onAuthState);
}

void GuestAccountOptionsActions::signOutGuestForLogin()
{
    if (m_leaving || !m_authBloc)
        return;
    // Set before the event is added, since onAuthState ignores failures that arrive while the flag
    // is off.
    setLeaving(true);
    m_authBloc->add(LogoutRequested {false, std::nullopt, true});
}

void GuestAccountOptionsActions::onAuthState()
{
    if (!m_leaving || !m_authBloc)
        return;
    // AuthLogout and AuthBlocked need nothing here: the router leaves the page.
    if (const auto *failure = std::get_if<AuthFailure>(&m_authBloc->state())) {
        // Cleared first, so a slot on logoutFailed can already start another sign-out.
        setLeaving(false);
        emit logoutFailed(failure->message);
    }
}

void GuestAccountOptionsActions::setLeaving(bool leaving)
{
    if (m_leaving == leaving)
        return;
    m_leaving = leaving;
    emit leavingChanged(leaving);
}

} // namespace auth
