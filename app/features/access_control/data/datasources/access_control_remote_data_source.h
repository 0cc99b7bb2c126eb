#pragma once

#include "features/access_control/data/models/user_property_access_model.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <vector>

namespace store {
class BackendClient;
}

namespace access_control {

class AccessControlRemoteDataSource {
public:
    virtual ~AccessControlRemoteDataSource() = default;
    // The grants of the landlord's team (the members the landlord created and the landlord),
    // without their times; throws on failure.
    virtual QCoro::Task<std::vector<UserPropertyAccessModel>> getAllAccessGrantsForTeam(QString landlordId)
        = 0;
};

class AccessControlRemoteDataSourceImpl final : public AccessControlRemoteDataSource {
public:
    explicit AccessControlRemoteDataSourceImpl(store::BackendClient &client) : m_client(client) { }

    QCoro::Task<std::vector<UserPropertyAccessModel>> getAllAccessGrantsForTeam(QString landlordId) override;

private:
    QCoro::Task<std::vector<UserPropertyAccessModel>> readTeamGrants(QString landlordId);

    store::BackendClient &m_client;
};

} // namespace access_control
