/*
 * Finds the role whose name equals a stored text, ignoring letter case and outer spaces, or gives
 * none.
 */
#include "core/session/user_role.h"

namespace core {

std::optional<UserRole> userRoleFromStoredValue(const QString &value)
{
    const QString name = value.trimmed();
    for (UserRole role : enumValues<UserRole>()) {
        if (name.compare(enumName(role), Qt::CaseInsensitive) == 0)
            return role;
    }
    return std::nullopt;
}

} // namespace core
