/*
 * Turns a stored role text, trimmed, into a role by matching enumerator names.
 */
#include "features/access_control/domain/user_role.h"

std::optional<UserRole> userRoleFromStoredValue(const QString &value)
{
    return enumFromName<UserRole>(value.trimmed());
}
