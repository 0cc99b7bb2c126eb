/*
 * Carries the requests to AuthBloc as plain values, each holding just the input its handler needs.
 * AuthEvent gathers them in one variant, the type that add() and handle() work with, so a new
 * request must join it before the bloc can receive it. Most come from outside, but the bloc also
 * adds some itself: LoginRequested after an invited user's password is set, and
 * GoogleRestoreRequested when an interrupted sign-in waits.
 */
#pragma once

#include "core/session/user.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/domain/google_auth_service.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace auth {

struct LoginRequested {
    QString email;
    QString password;
    bool rememberMe = false;
};
struct AdoptAuthenticatedSessionRequested {
    LoginResult loginResult;
    bool isGuest = false;
};
struct LogoutRequested {
    bool isBlocked = false;
    std::optional<QString> reason;
    bool force = false;
};
struct GetCurrentUserRequested { };
struct RefreshSessionRequested { };
struct ResetAuthState { };
struct CheckSessionTimeoutRequested { };
struct SessionExpiredEvent {
    // Used when the sender gives no text of its own.
    QString message = QStringLiteral("Your session expired while the app was inactive. Please log in again.");
};
struct UpdateUserData {
    core::User user;
};
struct LoadRememberedCredentialsRequested { };
struct ClearRememberedCredentialsRequested { };

// The account flows.
struct SignupRequested {
    QString firstName;
    QString lastName;
    QString phone;
    QString email;
    QString password;
    QString countryCode;
};
struct VerifyEmailOTPRequested {
    QString email;
    QString otp;
};
struct ResendVerificationCodeRequested {
    QString email;
    // True asks for a code of type "password_reset"; false sends no type.
    bool isPasswordReset = false;
};
struct CheckInviteStatusRequested {
    QString email;
};
struct SetPasswordForInvitedUser {
    QString userId;
    // Not needed to store the password, which goes by userId; the login that follows uses it.
    QString email;
    QString password;
};
struct ForgotPasswordRequested {
    QString email;
};
struct VerifyPasswordResetOTPRequested {
    QString email;
    QString otp;
};
struct ResetPasswordRequested {
    QString email;
    QString newPassword;
};
struct ChangePasswordRequested {
    QString currentPassword;
    QString newPassword;
};
struct ChangeEmailRequested {
    QString newEmail;
    QString password;
};
struct VerifyEmailChangeOTPRequested {
    // The same address as in ChangeEmailRequested, since the code is checked together with it.
    QString newEmail;
    QString otp;
};

// Google sign-in.
struct GoogleSignInRequested {
    // Passed on to the Google service's signIn().
    bool linkGuest = false;
};
struct GoogleCallbackReceived {
    QUrl uri;
};
struct GoogleSignInCancelled { };
struct GoogleProfileSubmitted {
    GoogleAccountDetails details;
    // Off by default, so the sender has to set acceptance explicitly.
    bool acceptTerms = false;
};
struct GoogleRestoreRequested { };

using AuthEvent = std::variant<LoginRequested, AdoptAuthenticatedSessionRequested, LogoutRequested,
    GetCurrentUserRequested, RefreshSessionRequested, ResetAuthState, CheckSessionTimeoutRequested,
    SessionExpiredEvent, UpdateUserData, LoadRememberedCredentialsRequested,
    ClearRememberedCredentialsRequested, SignupRequested, VerifyEmailOTPRequested,
    ResendVerificationCodeRequested, CheckInviteStatusRequested, SetPasswordForInvitedUser,
    ForgotPasswordRequested, VerifyPasswordResetOTPRequested, ResetPasswordRequested, ChangePasswordRequested,
    ChangeEmailRequested, VerifyEmailChangeOTPRequested, GoogleSignInRequested, GoogleCallbackReceived,
    GoogleSignInCancelled, GoogleProfileSubmitted, GoogleRestoreRequested>;

} // namespace auth
