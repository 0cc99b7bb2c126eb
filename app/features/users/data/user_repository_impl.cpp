/*
 * Turns the exceptions of the remote source into a failed result with the error's text, while a
 * stored row passes through as the value.
 */
#include "features/users/data/user_repository_impl.h"

namespace users {

QCoro::Task<core::Result<core::User>> UserRepositoryImpl::updateUser(core::User user)
{
    QString failure;
    try {
        co_return co_await m_remote.updateUser(std::move(user));
    } catch (const std::exception &) {
        failure = store::backendErrorText(std::current_exception());
    }
    co_return core::fail(core::Failure::server(QStringLiteral("Failed to update profile: ") + failure));
}

} // namespace users
