/*
 * Runs the guest flows as coroutines on the repository and reports through one state object. Each
 * call first sets loading, waits for the repository, then sets either its own success status or
 * failure with the error's message. The details typed for protection are not kept here, so the
 * caller passes them again together with the mailed code. The repository is held by reference and
 * must outlive the controller.
 */
#include "features/auth/presentation/controllers/guest_account_cubit.h"

#include <QPointer>

namespace auth {

GuestAccountCubit::GuestAccountCubit(GuestAccountRepository &repository, QObject *parent)
    : Controller(GuestAccountState {}, parent), m_repository(repository)
{
}

QCoro::Task<> GuestAccountCubit::continueAsGuest()
{
    // The controller may be deleted while the request runs; the guarded pointer turns null then,
    // and the coroutine ends without touching members.
    QPointer<GuestAccountCubit> self(this);
    // The last argument is what drops the old message, as an empty one would keep it. An earlier
    // login result stays.
    setState(state().copyWith(GuestAccountStatus::loading, std::nullopt, std::nullopt, true));
    const core::Result<LoginResult> started = co_await m_repository.startGuestSession();
    if (!self)
        co_return;
    if (started)
        setState(state().copyWith(GuestAccountStatus::guestSessionReady, std::nullopt, *started));
    else
        setState(state().copyWith(GuestAccountStatus::failure, started.error().customErrorMessage));
}

QCoro::Task<> GuestAccountCubit::requestAccountProtection(GuestUpgradeDetails details)
{
    QPointer<GuestAccountCubit> self(this);
    setState(state().copyWith(GuestAccountStatus::loading, std::nullopt, std::nullopt, true));
    // Copied before the details are moved into the call, because the success message needs the
    // address.
    const QString email = details.email;
    const core::Result<void> requested = co_await m_repository.requestAccountProtection(std::move(details));
    if (!self)
        co_return;
    if (requested)
        setState(state().copyWith(
            GuestAccountStatus::otpSent, QStringLiteral("A verification code was sent to ") + email + u'.'));
    else
        setState(state().copyWith(GuestAccountStatus::failure, requested.error().customErrorMessage));
}

QCoro::Task<> GuestAccountCubit::completeAccountProtection(GuestUpgradeDetails details, QString code)
{
    QPointer<GuestAccountCubit> self(this);
    setState(state().copyWith(GuestAccountStatus::loading, std::nullopt, std::nullopt, true));
    const core::Result<LoginResult> protectedAccount
        = co_await m_repository.completeAccountProtection(std::move(details), std::move(code));
    // Checked before the result is used, since setState on a deleted controller would be undefined
    // behaviour.
    if (!self)
        co_return;
    if (protectedAccount)
        setState(state().copyWith(GuestAccountStatus::accountProtected, std::nullopt, *protectedAccount));
    else
        setState(state().copyWith(GuestAccountStatus::failure, protectedAccount.error().customErrorMessage));
}

} // namespace auth
