/*
 * Describes the requests the auth controller works on, as plain structs gathered in one variant.
 * The controller visits the variant and picks a handler by type, so a new event needs an entry
 * here and a handler there.
 */
#pragma once

#include "core/session/user.h"
#include "features/auth/domain/auth_repository.h"

#include <QString>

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
    // Also signs out a guest, and makes the sign-out end in AuthBlocked with reason as its
    // message.
    bool isBlocked = false;
    std::optional<QString> reason;
    // Signs out a guest, whose ordinary logout request is otherwise turned down.
    bool force = false;
};
struct GetCurrentUserRequested { };
struct RefreshSessionRequested { };
struct ResetAuthState { };
struct CheckSessionTimeoutRequested { };
struct SessionExpiredEvent {
    QString message = QStringLiteral("Your session expired while the app was inactive. Please log in again.");
};
struct UpdateUserData {
    User user;
};
struct LoadRememberedCredentialsRequested { };
struct ClearRememberedCredentialsRequested { };

using AuthEvent = std::variant<LoginRequested, AdoptAuthenticatedSessionRequested, LogoutRequested,
    GetCurrentUserRequested, RefreshSessionRequested, ResetAuthState, CheckSessionTimeoutRequested,
    SessionExpiredEvent, UpdateUserData, LoadRememberedCredentialsRequested,
    ClearRememberedCredentialsRequested>;

} // namespace auth
