// The account-flow handlers of AuthBloc: sign-up and its code, invitations, password recovery and
// the credential changes of a signed-in user.
#include "features/auth/presentation/controllers/auth_bloc.h"

#include <QDebug>
#include <QPointer>

namespace auth {

namespace {

// noquote() prints the text as it is; qInfo() would otherwise put a QString in quotes and escape
// its special characters.
void flowConsole(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace

// Handlers call this after emitting AuthLoading, so the failure state also takes the loading state
// down. A null return means the failure is already emitted and the caller just leaves. The pointer
// is borrowed from the dependencies and must outlive the bloc.
const AccountUseCases *AuthBloc::accountsOrFail()
{
    if (!m_deps.accounts)
        emitState(AuthFailure {QStringLiteral("Account services are not available.")});
    return m_deps.accounts;
}

QCoro::Task<> AuthBloc::on(SignupRequested event)
{
    // A sign-up is dropped while a Google attempt runs, because its AuthLoading would replace the
    // state of that attempt.
    if (m_googleInFlight)
        co_return;
    // The bloc can be destroyed while the coroutine is suspended. QPointer turns null when that
    // happens, so self has to be tested after a co_await and before any member is touched.
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<std::optional<core::User>> result = co_await accounts->signupUser.call(
        event.email, event.password, event.firstName, event.lastName, event.phone, event.countryCode);
    if (!self)
        co_return;
    // The result has two layers: the call can fail, or succeed without a user. Only when both
    // tests pass is the double dereference valid.
    if (!result)
        emitState(SignupFailure {result.error().customErrorMessage});
    else if (!*result)
        emitState(AuthFailure {QStringLiteral("Signup succeeded but failed to retrieve user data.")});
    else
        emitState(AuthSignupSuccessPendingEmailVerification {**result, event.email});
}

// Works in two calls: the first checks the code, the second asks for the account's status, which
// decides whether the user still has to create a password. An accepted code alone does not give a
// success state.
QCoro::Task<> AuthBloc::on(VerifyEmailOTPRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const QString email = event.email.trimmed().toLower();
    const core::Result<std::optional<core::User>> verified
        = co_await accounts->verifyEmailOTP.call(email, event.otp);
    if (!self)
        co_return;
    if (!verified) {
        emitState(VerificationFailure {verified.error().customErrorMessage});
        co_return;
    }
    if (!*verified) {
        emitState(AuthFailure {QStringLiteral("Verification failed: No user data was returned.")});
        co_return;
    }
    const core::Result<UserStatusResult> status = co_await accounts->checkUserStatus.call(email);
    if (!self)
        co_return;
    if (!status) {
        // The code is already accepted here, so the text says so and adds the reason the status
        // call failed.
        emitState(AuthFailure {QStringLiteral("OTP verified, but failed to get user status: ")
            + status.error().customErrorMessage});
        co_return;
    }
    // The user of the status answer is preferred; the one from the verification fills in when the
    // answer has none. That one exists, since an empty result has left the handler above.
    const core::User user = status->user.value_or(**verified);
    const QString normalized = status->normalizedStatus();
    if (normalized == u"INVITED_NEEDS_PASSWORD") {
        emitState(AuthEmailVerifiedNeedsPassword {user});
    } else if (normalized == u"NEEDS_EMAIL_VERIFICATION") {
        // The accepted code outweighs a status that still asks for verification. Sending the user
        // back to the code step would repeat what has just succeeded, so the flow goes on as for
        // INVITED_NEEDS_PASSWORD.
        flowConsole(QStringLiteral("Race condition detected: OTP is valid, but backend status is stale. "
                                   "Proceeding to create password."));
        emitState(AuthEmailVerifiedNeedsPassword {user});
    } else if (normalized == u"LANDLORD_ACCOUNT" || normalized == u"READY_TO_LOGIN"
        || normalized == u"ALREADY_COMPLETE") {
        emitState(AuthEmailVerified {user});
    } else {
        // Reached by statuses not listed above, NO_ACCOUNT among them.
        emitState(AuthFailure {QStringLiteral("An unexpected user status was found after verification.")});
    }
}

QCoro::Task<> AuthBloc::on(ResendVerificationCodeRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    // Only a password reset names a type; for a sign-up code the argument stays empty, and the use
    // case gets no type at all.
    const std::optional<QString> type
        = event.isPasswordReset ? std::optional(QStringLiteral("password_reset")) : std::nullopt;
    const core::Result<void> result = co_await accounts->resendVerificationCode.call(event.email, type);
    if (!self)
        co_return;
    if (result)
        emitState(AuthActionSuccess {QStringLiteral("Verification code resent successfully")});
    else
        emitState(VerificationFailure {result.error().customErrorMessage});
}

// Turns the status into what the invited user can do next. Two statuses lead on, to the code or to
// the password; the others end in InviteStatusFailure with a text to show.
QCoro::Task<> AuthBloc::on(CheckInviteStatusRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    flowConsole(QStringLiteral("Checking invite status for: ") + event.email);
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<UserStatusResult> result = co_await accounts->checkUserStatus.call(event.email);
    if (!self)
        co_return;
    if (!result) {
        flowConsole(QStringLiteral("Invite status check failed: ") + result.error().customErrorMessage);
        // A failed call gets its own state, so listeners can tell it from an answer that rules the
        // invitation out.
        emitState(InviteStatusCheckFailure {result.error().customErrorMessage});
        co_return;
    }
    // The default replaces only an absent message. One that is present but empty stays empty,
    // which is why the landlord branch tests isEmpty() again.
    const QString message = result->message.value_or(QStringLiteral("An update on your status."));
    const QString status = result->normalizedStatus();
    flowConsole(QStringLiteral("Invite status: ") + status + QStringLiteral(", message: ") + message);
    if (result->user)
        flowConsole(QStringLiteral("User data in result: ") + core::dumpCompact(result->user->toJson()));

    // The order of the INVITED_NEEDS_PASSWORD branches matters: the one that requires a user comes
    // first, so the plain one after it catches just the answers without a user.
    if (status == u"NEEDS_EMAIL_VERIFICATION") {
        flowConsole(QStringLiteral("User needs email verification"));
        emitState(InviteStatusSuccessNeedsVerification {event.email, message});
    } else if (status == u"INVITED_NEEDS_PASSWORD" && result->user) {
        flowConsole(QStringLiteral("User needs password creation with user data"));
        emitState(InviteStatusSuccessNeedsPassword {*result->user, message});
    } else if (status == u"INVITED_NEEDS_PASSWORD") {
        flowConsole(QStringLiteral("User needs password but no user data provided"));
        // The password state carries a user by value, so without one the flow has to stop here.
        emitState(InviteStatusFailure {QStringLiteral("User data was missing for password creation.")});
    } else if (status == u"NO_ACCOUNT") {
        flowConsole(QStringLiteral("No account found for user"));
        emitState(InviteStatusFailure {message});
    } else if (status == u"READY_TO_LOGIN" || status == u"ALREADY_COMPLETE") {
        flowConsole(QStringLiteral("User account already complete"));
        emitState(InviteStatusFailure {message});
    } else if (status == u"LANDLORD_ACCOUNT") {
        flowConsole(QStringLiteral("Landlord account detected"));
        emitState(InviteStatusFailure {message.isEmpty()
                ? QStringLiteral("This account belongs to a landlord and cannot be invited.")
                : message});
    } else {
        flowConsole(QStringLiteral("Unexpected status: ") + result->status + QStringLiteral(" (normalised: ")
            + status + u')');
        // Shows the status as received, not the normalised form. An empty one gives "An unknown
        // user status was received: EMPTY."
        emitState(InviteStatusFailure {QStringLiteral("An unknown user status was received: ")
            + (result->status.isEmpty() ? QStringLiteral("EMPTY") : result->status) + u'.'});
    }
}

// Success emits no result state of its own: AuthLoading stays, and the login added at the end
// brings the outcome. A failure ends here with AuthFailure.
QCoro::Task<> AuthBloc::on(SetPasswordForInvitedUser event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    flowConsole(QStringLiteral("Setting password for user: ") + event.userId + QStringLiteral(", email: ")
        + event.email);
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<void> result
        = co_await accounts->setPasswordForInvitedUser.call(event.userId, event.password);
    if (!self)
        co_return;
    if (!result) {
        flowConsole(QStringLiteral("Password setting failed: ") + result.error().customErrorMessage);
        emitState(AuthFailure {result.error().customErrorMessage});
        co_return;
    }
    flowConsole(QStringLiteral("Password set successfully, attempting login..."));
    // Signs in with the password just stored, through the same event as a login by hand, with
    // rememberMe off.
    add(LoginRequested {event.email, event.password, false});
}

QCoro::Task<> AuthBloc::on(ForgotPasswordRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<void> result = co_await accounts->forgotPassword.call(event.email);
    if (!self)
        co_return;
    if (result)
        emitState(AuthForgotPasswordEmailSent {event.email});
    else
        emitState(PasswordResetFailure {result.error().customErrorMessage});
}

// Uses the same use case as the sign-up code but asks for no account status. The returned user
// serves only as proof that the account exists; the state passes on the address.
QCoro::Task<> AuthBloc::on(VerifyPasswordResetOTPRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    // The address goes as the event carries it.
    const core::Result<std::optional<core::User>> result
        = co_await accounts->verifyEmailOTP.call(event.email, event.otp);
    if (!self)
        co_return;
    if (!result)
        emitState(AuthFailure {result.error().customErrorMessage});
    else if (!*result)
        emitState(AuthFailure {QStringLiteral("Verification failed: User not found.")});
    else
        emitState(AuthPasswordResetVerified {event.email});
}

// Success emits the same state as an accepted recovery code. The AuthLoading in between keeps
// emitState from dropping it as equal to the earlier one, so listeners are told again.
QCoro::Task<> AuthBloc::on(ResetPasswordRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<void> result = co_await accounts->resetPassword.call(event.email, event.newPassword);
    if (!self)
        co_return;
    if (result)
        emitState(AuthPasswordResetVerified {event.email});
    else
        emitState(AuthFailure {result.error().customErrorMessage});
}

QCoro::Task<> AuthBloc::on(ChangePasswordRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<void> result
        = co_await accounts->changePassword.call(event.currentPassword, event.newPassword);
    if (!self)
        co_return;
    if (result)
        emitState(AuthPasswordChangeSuccess {});
    else
        emitState(AuthFailure {result.error().customErrorMessage});
}

// On success the use case returns a text, which travels with the new address in the state.
// Failures use AuthInputError rather than AuthFailure, as in the code step that follows.
QCoro::Task<> AuthBloc::on(ChangeEmailRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<QString> result = co_await accounts->changeEmail.call(event.newEmail, event.password);
    if (!self)
        co_return;
    if (result)
        emitState(AuthEmailChangeOTPSent {event.newEmail, *result});
    else
        emitState(AuthInputError {result.error().customErrorMessage});
}

QCoro::Task<> AuthBloc::on(VerifyEmailChangeOTPRequested event)
{
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const AccountUseCases *accounts = accountsOrFail();
    if (!accounts)
        co_return;
    const core::Result<core::User> result
        = co_await accounts->verifyEmailChangeOTP.call(event.newEmail, event.otp);
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthInputError {result.error().customErrorMessage});
        co_return;
    }
    // Passes the updated user to the rest of the application before the success state goes out.
    // The shared pointer to const lets subscribers hold the same user without being able to change
    // it.
    m_deps.bus.publish(
        core::UserDataChangedEvent {m_deps.clock.now(), std::make_shared<const core::User>(*result)});
    emitState(AuthEmailChangeVerified {QStringLiteral("Email successfully updated!")});
}

} // namespace auth
