#include "core/session/user_role.h"

std::optional<UserRole> userRoleFromStoredValue(const QString &value)
{
    return enumFromName<UserRole>(value.trimmed());
}
