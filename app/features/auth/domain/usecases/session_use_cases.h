#pragma once

#include "core/clock.h"
#include "core/event_bus.h"
#include "core/session/user_session.h"
#include "features/auth/domain/auth_repository.h"

namespace auth {

// The one-operation use cases of signing in and out; each forwards to the repository.

class LoginUser {
public:
    explicit LoginUser(AuthRepository &repository) : m_repository(repository) { }
    // Empty e-mail or password fails without a call.
    [[nodiscard]] QCoro::Task<core::Result<std::optional<LoginResult>>> call(QString email, QString password);

private:
    AuthRepository &m_repository;
};

class GetCurrentUser {
public:
    explicit GetCurrentUser(AuthRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<std::optional<core::User>>> call() { return m_repository.getCurrentUser(); }

private:
    AuthRepository &m_repository;
};

class RefreshSessionUseCase {
public:
    explicit RefreshSessionUseCase(AuthRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<std::optional<LoginResult>>> call()
    {
        return m_repository.refreshSessionData();
    }

private:
    AuthRepository &m_repository;
};

class LogoutUser {
public:
    explicit LogoutUser(AuthRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<void>> call() { return m_repository.logout(); }

private:
    AuthRepository &m_repository;
};

// Puts the signed-in user into the in-memory session and announces the sign-in.
class HandleSuccessfulLogin {
public:
    HandleSuccessfulLogin(core::UserSession &session, core::EventBus &bus, core::Clock &clock)
        : m_session(session), m_bus(bus), m_clock(clock)
    {
    }
    [[nodiscard]] QCoro::Task<core::Result<void>> call(core::User user);

private:
    core::UserSession &m_session;
    core::EventBus &m_bus;
    core::Clock &m_clock;
};

} // namespace auth
