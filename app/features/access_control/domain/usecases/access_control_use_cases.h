/*
 * Gives callers one small object for each access operation. A class holds a reference to the
 * repository, and its call moves the arguments on and returns the repository's task as it is, so
 * results and failures reach the caller just as the repository made them.
 */
#pragma once

#include "features/access_control/domain/repositories/access_control_repository.h"

namespace access_control {

// The four use cases of property access; each forwards to the repository.

class GetUserAccessRightsUseCase {
public:
    // The repository is held by reference and has to outlive the use case and the tasks it
    // returned.
    explicit GetUserAccessRightsUseCase(AccessControlRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<QStringList>> call(QString userId)
    {
        return m_repository.getUserAccessRights(std::move(userId));
    }

private:
    AccessControlRepository &m_repository;
};

// Both ids are plain strings, so swapping them still compiles: the property comes first here,
// while UserPropertyAccess::idFor takes the user first.
class GrantUserAccessUseCase {
public:
    explicit GrantUserAccessUseCase(AccessControlRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString propertyId, QString userId)
    {
        return m_repository.grantUserAccess(std::move(propertyId), std::move(userId));
    }

private:
    AccessControlRepository &m_repository;
};

class RevokeUserAccessUseCase {
public:
    explicit RevokeUserAccessUseCase(AccessControlRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString propertyId, QString userId)
    {
        return m_repository.revokeUserAccess(std::move(propertyId), std::move(userId));
    }

private:
    AccessControlRepository &m_repository;
};

// Takes the landlord's id, which for a manager is not the id of the signed-in user.
class GetAllAccessGrantsForTeamUseCase {
public:
    explicit GetAllAccessGrantsForTeamUseCase(AccessControlRepository &repository) : m_repository(repository)
    {
    }
    [[nodiscard]] QCoro::Task<core::Result<std::vector<UserPropertyAccess>>> call(QString landlordId)
    {
        return m_repository.getAllAccessGrantsForTeam(std::move(landlordId));
    }

private:
    AccessControlRepository &m_repository;
};

} // namespace access_control
