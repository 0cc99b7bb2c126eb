/*
 * The requests the access controller takes, gathered in one variant whose held alternative decides
 * which handler runs.
 */
#pragma once

#include <QString>

#include <variant>

namespace access_control {

struct LoadUserAccessRights {
    QString userId;
    bool operator==(const LoadUserAccessRights &) const = default;
};
struct GrantAccess {
    QString userId;
    QString propertyId;
    bool operator==(const GrantAccess &) const = default;
};
struct RevokeAccess {
    QString userId;
    QString propertyId;
    bool operator==(const RevokeAccess &) const = default;
};
// Carries no id, since the controller works out the landlord from the session when it handles the
// event.
struct FetchAllAccessGrantsForTeam {
    bool operator==(const FetchAllAccessGrantsForTeam &) const = default;
};

using AccessControlEvent
    = std::variant<LoadUserAccessRights, GrantAccess, RevokeAccess, FetchAllAccessGrantsForTeam>;

} // namespace access_control
