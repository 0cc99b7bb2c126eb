#pragma once

#include "core/session/user.h"
#include "features/auth/domain/google_auth_service.h"

#include <QString>

#include <optional>
#include <variant>

namespace auth {

struct AuthInitial {
    bool operator==(const AuthInitial &) const = default;
};
struct AuthLoading {
    bool operator==(const AuthLoading &) const = default;
};
// A kind of loading: the sign-out runs.
struct AuthLoggingOut {
    bool operator==(const AuthLoggingOut &) const = default;
};
struct AuthSuccess {
    QString userId;
    core::User user;
    bool operator==(const AuthSuccess &) const = default;
};
struct AuthFailure {
    QString message;
    bool operator==(const AuthFailure &) const = default;
};
struct AuthLogout {
    bool operator==(const AuthLogout &) const = default;
};
struct AuthSessionExpired {
    QString message;
    bool operator==(const AuthSessionExpired &) const = default;
};
struct AuthBlocked {
    QString message;
    bool operator==(const AuthBlocked &) const = default;
};
struct AuthLoginFailurePendingVerification {
    QString email;
    bool operator==(const AuthLoginFailurePendingVerification &) const = default;
};
struct AuthRememberedCredentialsLoaded {
    QString email;
    QString password;
    bool operator==(const AuthRememberedCredentialsLoaded &) const = default;
};
struct AuthRememberedCredentialsCleared {
    bool operator==(const AuthRememberedCredentialsCleared &) const = default;
};

// The account flows.
// An account was made; a code went to the e-mail.
struct AuthSignupSuccessPendingEmailVerification {
    core::User user;
    QString email;
    bool operator==(const AuthSignupSuccessPendingEmailVerification &) const = default;
};
struct SignupFailure {
    QString message;
    bool operator==(const SignupFailure &) const = default;
};
// The code was refused, or a resend failed.
struct VerificationFailure {
    QString message;
    bool operator==(const VerificationFailure &) const = default;
};
// The code was accepted and the account needs nothing more.
struct AuthEmailVerified {
    core::User user;
    bool operator==(const AuthEmailVerified &) const = default;
};
// The code was accepted; the user creates a password next.
struct AuthEmailVerifiedNeedsPassword {
    core::User user;
    bool operator==(const AuthEmailVerifiedNeedsPassword &) const = default;
};
struct AuthActionSuccess {
    QString message;
    bool operator==(const AuthActionSuccess &) const = default;
};
struct InviteStatusSuccessNeedsVerification {
    QString email;
    QString message;
    bool operator==(const InviteStatusSuccessNeedsVerification &) const = default;
};
struct InviteStatusSuccessNeedsPassword {
    core::User user;
    QString message;
    bool operator==(const InviteStatusSuccessNeedsPassword &) const = default;
};
// The invitation cannot go on from here.
struct InviteStatusFailure {
    QString message;
    bool operator==(const InviteStatusFailure &) const = default;
};
// The status check itself failed.
struct InviteStatusCheckFailure {
    QString message;
    bool operator==(const InviteStatusCheckFailure &) const = default;
};
struct AuthForgotPasswordEmailSent {
    QString email;
    bool operator==(const AuthForgotPasswordEmailSent &) const = default;
};
struct PasswordResetFailure {
    QString message;
    bool operator==(const PasswordResetFailure &) const = default;
};
// The recovery code was accepted, or the new password stored.
struct AuthPasswordResetVerified {
    QString email;
    bool operator==(const AuthPasswordResetVerified &) const = default;
};
struct AuthPasswordChangeSuccess {
    bool operator==(const AuthPasswordChangeSuccess &) const = default;
};
struct AuthEmailChangeOTPSent {
    QString newEmail;
    QString message;
    bool operator==(const AuthEmailChangeOTPSent &) const = default;
};
struct AuthEmailChangeVerified {
    QString message;
    bool operator==(const AuthEmailChangeVerified &) const = default;
};
// A step of the e-mail change failed.
struct AuthInputError {
    QString message;
    bool operator==(const AuthInputError &) const = default;
};

// A kind of loading: a Google attempt runs; canCancel while the browser wait runs.
struct AuthGoogleLoading {
    bool canCancel = false;
    bool operator==(const AuthGoogleLoading &) const = default;
};
// The Google account's profile must be completed first.
struct AuthGoogleProfileRequired {
    GoogleAccountDetails details;
    std::optional<QString> errorMessage;
    bool operator==(const AuthGoogleProfileRequired &) const = default;
};

using AuthState = std::variant<AuthInitial, AuthLoading, AuthLoggingOut, AuthSuccess, AuthFailure, AuthLogout,
    AuthSessionExpired, AuthBlocked, AuthLoginFailurePendingVerification, AuthRememberedCredentialsLoaded,
    AuthRememberedCredentialsCleared, AuthSignupSuccessPendingEmailVerification, SignupFailure,
    VerificationFailure, AuthEmailVerified, AuthEmailVerifiedNeedsPassword, AuthActionSuccess,
    InviteStatusSuccessNeedsVerification, InviteStatusSuccessNeedsPassword, InviteStatusFailure,
    InviteStatusCheckFailure, AuthForgotPasswordEmailSent, PasswordResetFailure, AuthPasswordResetVerified,
    AuthPasswordChangeSuccess, AuthEmailChangeOTPSent, AuthEmailChangeVerified, AuthInputError,
    AuthGoogleLoading, AuthGoogleProfileRequired>;

// AuthLoading and its kinds.
inline bool isLoadingState(const AuthState &state)
{
    return std::holds_alternative<AuthLoading>(state) || std::holds_alternative<AuthLoggingOut>(state)
        || std::holds_alternative<AuthGoogleLoading>(state);
}

} // namespace auth
