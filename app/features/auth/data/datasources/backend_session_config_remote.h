/*
 * Declares the adapter through which the session configuration reaches the backend; it borrows the
 * client, which has to outlive it and its running fetches.
 */
#pragma once

#include "features/auth/domain/session_config_service.h"

namespace store {
class BackendClient;
}

namespace auth {

// get_refresh_config through the backend client.
class BackendSessionConfigRemote final : public SessionConfigRemote {
public:
    explicit BackendSessionConfigRemote(store::BackendClient &client) : m_client(client) { }

    QCoro::Task<core::OrderedJson> fetchRefreshConfig() override;
    std::optional<bool> currentUserIsAnonymous() const override;

private:
    store::BackendClient &m_client;
};

} // namespace auth
