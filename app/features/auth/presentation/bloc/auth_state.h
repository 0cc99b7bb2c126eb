/*
 * Models the controller's situation as one variant with a struct per state. Equality is defaulted
 * throughout, and the controller compares a new state with the current one before setting it, so
 * an equal state brings no second update.
 */
#pragma once

#include "core/session/user.h"

#include <QString>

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
    User user;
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
    // Comes from the login error, not from the address that was typed.
    QString email;
    bool operator==(const AuthLoginFailurePendingVerification &) const = default;
};
struct AuthRememberedCredentialsLoaded {
    QString email;
    // Empty when the e-mail alone was remembered.
    QString password;
    bool operator==(const AuthRememberedCredentialsLoaded &) const = default;
};
struct AuthRememberedCredentialsCleared {
    bool operator==(const AuthRememberedCredentialsCleared &) const = default;
};

using AuthState = std::variant<AuthInitial, AuthLoading, AuthLoggingOut, AuthSuccess, AuthFailure, AuthLogout,
    AuthSessionExpired, AuthBlocked, AuthLoginFailurePendingVerification, AuthRememberedCredentialsLoaded,
    AuthRememberedCredentialsCleared>;

// AuthLoading and its kinds.
inline bool isLoadingState(const AuthState &state)
{
    // holds_alternative matches one exact type, so a new kind of loading must be added to this
    // test by hand.
    return std::holds_alternative<AuthLoading>(state) || std::holds_alternative<AuthLoggingOut>(state);
}

} // namespace auth
