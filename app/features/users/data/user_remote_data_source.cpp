#include "features/users/data/user_remote_data_source.h"

#include "core/logger.h"

namespace users {

core::OrderedJson UserRemoteDataSourceImpl::profileColumns(const core::User &user)
{
    const core::OrderedJson all = user.toJson();
    core::OrderedJson columns = core::OrderedJson::object();
    for (const char *key : {"first_name", "last_name", "phone"})
        columns[key] = all[key];
    // A user not yet known with the country (a session restored before the profile was read) keeps
    // the stored one: no screen clears a country.
    if (user.countryCode)
        columns["country_code"] = all["country_code"];
    return columns;
}

QCoro::Task<core::User> UserRemoteDataSourceImpl::updateUser(core::User user)
{
    try {
        const core::OrderedJson row = co_await m_client.from(QStringLiteral("users"))
                                          .eq(QStringLiteral("user_id"), user.userId)
                                          .expectSingle()
                                          .update(profileColumns(user));
        core::User stored = core::User::fromJson(row);
        core::Logger::log(QStringLiteral("Successfully updated user profile for ") + user.userId);
        co_return stored;
    } catch (const std::exception &) {
        const QString text = store::backendErrorText(std::current_exception());
        core::Logger::log(
            QStringLiteral("Error updating user profile in Supabase: ") + text, core::LogLevel::error, text);
        throw;
    }
}

} // namespace users
