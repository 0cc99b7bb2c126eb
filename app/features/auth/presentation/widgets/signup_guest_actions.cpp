/*
 * Runs the two steps by which a guest gets an account: sending the details for a code, then
 * sending the code with those same details. Neither action reads the outcome of its call; answers
 * come back through the controller's state change, which moves the step and raises the signals.
 */
#include "features/auth/presentation/widgets/signup_guest_actions.h"

#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/guest_account_cubit.h"

namespace auth {

SignupGuestActions::SignupGuestActions(GuestAccountCubit &cubit, AuthBloc &authBloc, QObject *parent)
    : QObject(parent), m_cubit(&cubit), m_authBloc(&authBloc)
{
    connect(&cubit, &core::ControllerBase::stateChanged, this, &SignupGuestActions::onGuestAccountState);
}

QCoro::Task<> SignupGuestActions::requestGuestAccountCode(GuestSignupFormValues form)
{
    if (!m_cubit)
        co_return;
    // Names and e-mail lose outer spaces; the password is passed exactly as typed.
    GuestUpgradeDetails details {form.firstName.trimmed(), form.lastName.trimmed(), form.email.trimmed(),
        form.password, form.fullPhone, form.countryCode};
    // Copied before the move below, and before the request is answered, so the code step finds the
    // details. A new request replaces them.
    m_pendingDetails = details;
    QPointer<GuestAccountCubit> cubit = m_cubit;
    co_await cubit->requestAccountProtection(std::move(details));
}

QCoro::Task<> SignupGuestActions::completeGuestAccountCreation(QString code)
{
    if (!m_cubit)
        co_return;
    if (!m_pendingDetails) {
        emit errorToast(detailsMissingMessage);
        showStep(GuestSignupStep::details);
        co_return;
    }
    // Works on a copy, so the pending details remain for another try with a different code.
    GuestUpgradeDetails details = *m_pendingDetails;
    QPointer<GuestAccountCubit> cubit = m_cubit;
    co_await cubit->completeAccountProtection(std::move(details), code.trimmed());
}

void SignupGuestActions::onGuestAccountState()
{
    if (!m_cubit)
        return;
    const GuestAccountState &state = m_cubit->state();
    switch (state.status) {
    case GuestAccountStatus::otpSent:
        showStep(GuestSignupStep::code);
        emit successToast(state.message.value_or(codeSentMessage));
        break;
    case GuestAccountStatus::accountProtected:
        // Without a login result there is no session to adopt, so neither the toast nor the
        // navigation follows.
        if (!state.loginResult)
            break;
        // The session is handed over before the page is asked to leave for home.
        if (m_authBloc)
            m_authBloc->add(AdoptAuthenticatedSessionRequested {*state.loginResult, false});
        emit successToast(accountCreatedMessage);
        emit navigationRequested(QStringLiteral("/home"));
        break;
    case GuestAccountStatus::failure:
        if (state.message)
            emit errorToast(*state.message);
        break;
    case GuestAccountStatus::initial:
    case GuestAccountStatus::loading:
    case GuestAccountStatus::guestSessionReady:
        break;
    }
}

void SignupGuestActions::showStep(GuestSignupStep step)
{
    // A code sent again while the code step is showing raises no second stepChanged, though its
    // toast still appears.
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged(step);
}

} // namespace auth
