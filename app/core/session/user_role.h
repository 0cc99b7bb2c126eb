#pragma once

#include "core/enums.h"

#include <QString>

#include <optional>

namespace core {

// A landlord owns the data; the others are team members.
enum class UserRole { landlord, manager, assistant };

template<>
struct EnumInfo<UserRole> {
    static constexpr const char *typeName = "UserRole";
    static constexpr std::array names {"landlord", "manager", "assistant"};
};

// Accepts a member's name, trimmed and with case.
std::optional<UserRole> userRoleFromStoredValue(const QString &value);

} // namespace core
