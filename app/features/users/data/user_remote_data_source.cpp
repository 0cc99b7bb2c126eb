#include "features/users/data/user_remote_data_source.h"

#include "core/logger.h"

namespace users {

OrderedJson UserRemoteDataSourceImpl::profileColumns(const User &user)
{
    const OrderedJson all = user.toJson();
    OrderedJson columns = OrderedJson::object();
    for (const char *key : {"first_name", "last_name", "phone", "country_code"})
        columns[key] = all[key];
    return columns;
}

QCoro::Task<User> UserRemoteDataSourceImpl::updateUser(User user)
{
    try {
        const OrderedJson row = co_await m_client.from(QStringLiteral("users"))
                                    .eq(QStringLiteral("user_id"), user.userId)
                                    .expectSingle()
                                    .update(profileColumns(user));
        User stored = User::fromJson(row);
        Logger::log(QStringLiteral("Successfully updated user profile for ") + user.userId);
        co_return stored;
    } catch (const std::exception &) {
        const QString text = store::backendErrorText(std::current_exception());
        Logger::log(
            QStringLiteral("Error updating user profile in Supabase: ") + text, LogLevel::error, text);
        throw;
    }
}

} // namespace users
