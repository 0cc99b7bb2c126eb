#pragma once

#include "features/users/data/user_remote_data_source.h"
#include "features/users/domain/user_repository.h"

namespace users {

class UserRepositoryImpl final : public UserRepository {
public:
    explicit UserRepositoryImpl(UserRemoteDataSource &remote) : m_remote(remote) { }

    // Any error: ServerFailure "Failed to update profile: <error>".
    QCoro::Task<core::Result<core::User>> updateUser(core::User user) override;

private:
    UserRemoteDataSource &m_remote;
};

} // namespace users
