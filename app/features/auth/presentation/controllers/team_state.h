/*
 * The states of the team controller, of which the variant holds exactly one at a time. Only
 * TeamLoaded carries the members, so a view that wants to show them during an action must keep its
 * own copy.
 */
#pragma once

#include "core/session/user.h"

#include <QString>

#include <variant>
#include <vector>

namespace auth {

struct TeamInitial {
    bool operator==(const TeamInitial &) const = default;
};
struct TeamLoading {
    bool operator==(const TeamLoading &) const = default;
};
// The landlord's members, in the backend's order.
struct TeamLoaded {
    std::vector<core::User> members;
    bool operator==(const TeamLoaded &) const = default;
};
// Reading the list failed; a failed invitation or removal is a TeamActionFailure instead.
struct TeamFailure {
    QString message;
    bool operator==(const TeamFailure &) const = default;
};
// A removal of this member runs.
struct TeamActionLoading {
    QString userId;
    bool operator==(const TeamActionLoading &) const = default;
};
struct TeamActionSuccess {
    QString message;
    bool operator==(const TeamActionSuccess &) const = default;
};
struct TeamActionFailure {
    QString message;
    bool operator==(const TeamActionFailure &) const = default;
};

using TeamState = std::variant<TeamInitial, TeamLoading, TeamLoaded, TeamFailure, TeamActionLoading,
    TeamActionSuccess, TeamActionFailure>;

} // namespace auth
