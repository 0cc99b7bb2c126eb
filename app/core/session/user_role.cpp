#include "core/session/user_role.h"

std::optional<UserRole> userRoleFromStoredValue(const QString &value)
{
    const QString name = value.trimmed();
    for (UserRole role : enumValues<UserRole>()) {
        if (name.compare(enumName(role), Qt::CaseInsensitive) == 0)
            return role;
    }
    return std::nullopt;
}
