#pragma once

#include "core/failure.h"
#include "core/session/user.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace auth {

// The outcome of a finished sign-in.
struct LoginResult {
    core::User user;
    bool operator==(const LoginResult &) const = default;
};

// Signing in, loading the current user, refreshing and signing out; failures, never exceptions.
class AuthRepository {
public:
    virtual ~AuthRepository() = default;

    [[nodiscard]] virtual QCoro::Task<core::Result<std::optional<LoginResult>>> login(
        QString email, QString password)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<std::optional<core::User>>> getCurrentUser() = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<std::optional<LoginResult>>> refreshSessionData() = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> logout() = 0;
};

} // namespace auth
