/*
 * Fetches the refresh configuration from the server and reads the anonymous flag of the signed-in
 * user.
 */
#include "features/auth/data/datasources/backend_session_config_remote.h"

#include "store/backend_client.h"

namespace auth {

QCoro::Task<core::OrderedJson> BackendSessionConfigRemote::fetchRefreshConfig()
{
    co_return co_await m_client.rpc(QStringLiteral("get_refresh_config"));
}

std::optional<bool> BackendSessionConfigRemote::currentUserIsAnonymous() const
{
    const store::AuthUser *user = m_client.currentSessionUser();
    if (!user)
        return std::nullopt;
    // A user whose flag yields nothing counts as not anonymous, which leaves nullopt to mean that
    // nobody is signed in.
    return core::jsonBool(user->raw, "is_anonymous").value_or(false);
}

} // namespace auth
