#pragma once

#include "core/session/user.h"
#include "store/backend_client.h"

#include <qcoro/qcorotask.h>

namespace users {

class UserRemoteDataSource {
public:
    virtual ~UserRemoteDataSource() = default;
    // Throws the backend's error.
    virtual QCoro::Task<core::User> updateUser(core::User user) = 0;
};

// Writes the profile's own columns of the user's "users" row: the names, the phone and the
// country. The role, the inviter and the block are the backend's to set and are never sent.
class UserRemoteDataSourceImpl final : public UserRemoteDataSource {
public:
    explicit UserRemoteDataSourceImpl(store::BackendClient &client) : m_client(client) { }

    QCoro::Task<core::User> updateUser(core::User user) override;

    // The columns an update sends.
    static core::OrderedJson profileColumns(const core::User &user);

private:
    store::BackendClient &m_client;
};

} // namespace users
