/*
 * Plain values for the requests the team controller takes, joined in one variant so that a single
 * handler can tell them apart by type; two events are equal when their fields are.
 */
#pragma once

#include "core/session/user_role.h"

#include <QString>

#include <variant>

namespace auth {

struct FetchTeam {
    bool operator==(const FetchTeam &) const = default;
};
struct InviteTeamMember {
    QString email;
    QString firstName;
    QString lastName;
    core::UserRole role = core::UserRole::manager;
    bool operator==(const InviteTeamMember &) const = default;
};
struct RemoveTeamMember {
    QString userId;
    bool operator==(const RemoveTeamMember &) const = default;
};

using TeamEvent = std::variant<FetchTeam, InviteTeamMember, RemoveTeamMember>;

} // namespace auth
