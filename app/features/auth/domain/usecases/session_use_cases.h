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
    [[nodiscard]] QCoro::Task<Result<std::optional<LoginResult>>> call(QString email, QString password);

private:
    AuthRepository &m_repository;
};

class GetCurrentUser {
public:
    explicit GetCurrentUser(AuthRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<Result<std::optional<User>>> call() { return m_repository.getCurrentUser(); }

private:
    AuthRepository &m_repository;
};

class RefreshSessionUseCase {
public:
    explicit RefreshSessionUseCase(AuthRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<Result<std::optional<LoginResult>>> call()
    {
        return m_repository.refreshSessionData();
    }

private:
    AuthRepository &m_repository;
};

class LogoutUser {
public:
    explicit LogoutUser(AuthRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<Result<void>> call() { return m_repository.logout(); }

private:
    AuthRepository &m_repository;
};

// Puts the signed-in user into the in-memory session and announces the sign-in.
class HandleSuccessfulLogin {
public:
    HandleSuccessfulLogin(UserSession &session, EventBus &bus, Clock &clock)
        : m_session(session), m_bus(bus), m_clock(clock)
    {
    }
    [[nodiscard]] QCoro::Task<Result<void>> call(User user);

private:
    UserSession &m_session;
    EventBus &m_bus;
    Clock &m_clock;
};

} // namespace auth
