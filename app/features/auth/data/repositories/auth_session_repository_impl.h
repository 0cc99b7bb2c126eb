#pragma once

#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/domain/auth_repository.h"

namespace auth {

class AuthSessionRepositoryImpl final : public AuthRepository {
public:
    explicit AuthSessionRepositoryImpl(AuthRemoteSessionDataSource &remote) : m_remote(remote) { }

    QCoro::Task<Result<std::optional<LoginResult>>> login(QString email, QString password) override;
    QCoro::Task<Result<std::optional<User>>> getCurrentUser() override;
    QCoro::Task<Result<std::optional<LoginResult>>> refreshSessionData() override;
    QCoro::Task<Result<void>> logout() override;

private:
    AuthRemoteSessionDataSource &m_remote;
};

} // namespace auth
