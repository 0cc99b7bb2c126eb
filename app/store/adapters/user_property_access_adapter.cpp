#include "store/adapters/user_property_access_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> UserPropertyAccessAdapter::remoteColumns() const
{
    return {
        {"id", "id"},
        {"userId", "user_id"},
        {"propertyId", "property_id"},
        {"updatedAt", "updated_at"},
    };
}

std::vector<LocalColumn> UserPropertyAccessAdapter::localColumns() const
{
    return {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"id", "id", ValueKind::text},
        {"userId", "user_id", ValueKind::text},
        {"propertyId", "property_id", ValueKind::text},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
    };
}

UserPropertyAccess UserPropertyAccessAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    const RemoteRowReader reader(row, *this);
    const std::optional<QString> id = reader.optionalText("id");
    const QString userId = reader.requiredText("user_id");
    const QString propertyId = reader.requiredText("property_id");
    return UserPropertyAccess::grant(userId, propertyId, reader.lenientTimeStamp("updated_at"), id);
}

nlohmann::ordered_json UserPropertyAccessAdapter::toSupabase(const UserPropertyAccess &model) const
{
    return remoteObjectFromLocalRow(toSqlite(model));
}

UserPropertyAccess UserPropertyAccessAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    UserPropertyAccess model;
    model.primaryKey = reader.primaryKey();
    // No default id here: a stored grant without one is broken.
    model.id = reader.requiredText("id");
    model.userId = reader.requiredText("user_id");
    model.propertyId = reader.requiredText("property_id");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    return model;
}

LocalRow UserPropertyAccessAdapter::toSqlite(const UserPropertyAccess &model) const
{
    return {
        {"id", localText(model.id)},
        {"user_id", localText(model.userId)},
        {"property_id", localText(model.propertyId)},
        {"updated_at", localTimeStamp(model.updatedAt)},
    };
}

std::optional<qint64> UserPropertyAccessAdapter::primaryKeyByUniqueColumns(
    const UserPropertyAccess &model, Database &db) const
{
    return selectPrimaryKey(db, localTableName(), QStringLiteral("id = ?"), {localText(model.id)});
}

} // namespace store
