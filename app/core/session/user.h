#pragma once

#include "core/json_utils.h"
#include "core/session/user_role.h"

#include <QString>

#include <optional>

namespace core {

// An account as its row of the backend table "users" holds it.
struct User {
    QString userId;
    QString firstName;
    QString lastName;
    QString phone;
    std::optional<QString> email;
    // None only for a user built in code without a role; a stored or received row always has one.
    std::optional<UserRole> role;
    // For a team member: the landlord who invited the member.
    std::optional<QString> createdBy;
    bool isBlocked = false;
    std::optional<QString> blockedReason;
    std::optional<QString> countryCode;

    // Missing texts read as empty or none; a missing or unknown role reads as landlord, a missing
    // is_blocked as false. Throws core::JsonReadError when json is not an object or a member has
    // another kind.
    static User fromJson(const OrderedJson &json);
    // The ten row columns; role as its name or null.
    OrderedJson toJson() const;

    bool operator==(const User &) const = default;
};

// The user from its JSON text; throws core::JsonReadError when the text is not a JSON object.
User userFromJsonText(const QString &text);

} // namespace core
