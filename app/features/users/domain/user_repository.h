#pragma once

#include "core/failure.h"
#include "core/session/user.h"

#include <qcoro/qcorotask.h>

namespace users {

class UserRepository {
public:
    virtual ~UserRepository() = default;
    // The user's own row with the profile's fields of the given user written; the row as stored.
    [[nodiscard]] virtual QCoro::Task<core::Result<core::User>> updateUser(core::User user) = 0;
};

class UpdateUserUseCase {
public:
    explicit UpdateUserUseCase(UserRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<core::User>> call(core::User user)
    {
        return m_repository.updateUser(std::move(user));
    }

private:
    UserRepository &m_repository;
};

} // namespace users
