#pragma once

#include "core/clock.h"
#include "core/device_utils.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/domain/session_config_service.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace store {
class BackendClient;
}

namespace auth {

// The backend side of signing in, loading the current user, refreshing and signing out. Throws;
// the repository turns what it throws into failures.
class AuthRemoteSessionDataSource {
public:
    virtual ~AuthRemoteSessionDataSource() = default;

    virtual QCoro::Task<std::optional<LoginResult>> login(QString email, QString password) = 0;
    // What every kind of sign-in goes through once the backend holds a verified session.
    virtual QCoro::Task<LoginResult> completeOAuthLogin() = 0;
    virtual QCoro::Task<std::optional<User>> getCurrentUser() = 0;
    virtual QCoro::Task<std::optional<LoginResult>> refreshSessionData() = 0;
    virtual QCoro::Task<> logout() = 0;
};

class AuthRemoteSessionDataSourceImpl final : public AuthRemoteSessionDataSource {
public:
    AuthRemoteSessionDataSourceImpl(store::BackendClient &client, AuthLocalSessionDataSource &local,
        SessionConfigService &config, DeviceUtils &device, Clock &clock);

    QCoro::Task<std::optional<LoginResult>> login(QString email, QString password) override;
    QCoro::Task<LoginResult> completeOAuthLogin() override;
    QCoro::Task<std::optional<User>> getCurrentUser() override;
    QCoro::Task<std::optional<LoginResult>> refreshSessionData() override;
    QCoro::Task<> logout() override;

private:
    bool sessionBelongsTo(const QString &userId) const;
    void checkIdentity(const QString &userId) const;
    QCoro::Task<> signOutIfStill(QString userId);
    QCoro::Task<User> readUserRow(QString userId);
    QCoro::Task<> clearSessionData();

    store::BackendClient &m_client;
    AuthLocalSessionDataSource &m_local;
    SessionConfigService &m_config;
    DeviceUtils &m_device;
    Clock &m_clock;
};

} // namespace auth
