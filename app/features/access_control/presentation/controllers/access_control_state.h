/*
 * The states of the access controller. The variant holds one at a time, so loaded rights and a
 * failure cannot stand together, and a grant or revoke is taken up only while
 * UserAccessRightsLoaded is held.
 */
#pragma once

#include "features/access_control/domain/entities/user_property_access.h"

#include <QSet>
#include <QString>

#include <variant>
#include <vector>

namespace access_control {

struct AccessControlInitial {
    bool operator==(const AccessControlInitial &) const = default;
};
struct AccessControlLoading {
    bool operator==(const AccessControlLoading &) const = default;
};
struct AllAccessGrantsLoaded {
    std::vector<UserPropertyAccess> grants;
    bool operator==(const AllAccessGrantsLoaded &) const = default;
};
// The property ids granted to the user loaded last.
struct UserAccessRightsLoaded {
    QSet<QString> propertyIds;
    bool operator==(const UserAccessRightsLoaded &) const = default;
};
// Takes the place of the loaded rights, so they have to be loaded again before a further change is
// accepted.
struct AccessControlFailure {
    QString message;
    bool operator==(const AccessControlFailure &) const = default;
};

using AccessControlState = std::variant<AccessControlInitial, AccessControlLoading, AllAccessGrantsLoaded,
    UserAccessRightsLoaded, AccessControlFailure>;

} // namespace access_control
