#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// One grant that gives one team member access to one property.
struct UserPropertyAccess {
    std::optional<qint64> primaryKey;

    QString id;
    QString userId;
    QString propertyId;
    std::optional<core::DateTime> updatedAt;

    // The id of a grant made without one: the user id, "_" and the property id.
    static QString defaultId(const QString &userId, const QString &propertyId)
    {
        return userId + QLatin1Char('_') + propertyId;
    }
    static UserPropertyAccess grant(const QString &userId, const QString &propertyId,
        std::optional<core::DateTime> updatedAt, std::optional<QString> id = std::nullopt)
    {
        return {std::nullopt, id.value_or(defaultId(userId, propertyId)), userId, propertyId, updatedAt};
    }

    bool operator==(const UserPropertyAccess &) const = default;
};

} // namespace store
