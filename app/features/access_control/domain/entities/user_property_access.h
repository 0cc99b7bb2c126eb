#pragma once

#include "core/date_time.h"

#include <QString>

#include <optional>

namespace access_control {

// One access grant: the team member userId may work on propertyId. At most one grant exists per
// pair, so its id is derived from the pair.
struct UserPropertyAccess {
    QString id;
    QString userId;
    QString propertyId;
    std::optional<core::DateTime> updatedAt;

    // The id of the grant of the pair: the user id, "_" and the property id.
    static QString idFor(const QString &userId, const QString &propertyId)
    {
        return userId + QLatin1Char('_') + propertyId;
    }

    bool operator==(const UserPropertyAccess &) const = default;
};

} // namespace access_control
