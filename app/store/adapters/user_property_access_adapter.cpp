/*
 * Maps UserPropertyAccess grants through a schema, except for backend rows, which fromSupabase
 * reads by hand. That override exists for the id: it may be missing in a backend row, and
 * UserPropertyAccess::grant then settles it.
 */
#include "store/adapters/user_property_access_adapter.h"

namespace store {

const EntitySchema<UserPropertyAccess> &entitySchema(std::type_identity<UserPropertyAccess>)
{
    using K = ValueKind;
    static const EntitySchema<UserPropertyAccess> schema({
        .entityName = QStringLiteral("UserPropertyAccess"),
        .remoteTable = QStringLiteral("user_property_access"),
        .keyField = QStringLiteral("id"),
        .onConflict = QStringLiteral("id"),
        .parents = {{QStringLiteral("property_id"), QStringLiteral("Property")}},
        .columns = {
            // No default id locally: a stored grant without one is broken.
            column<&UserPropertyAccess::id>("id", "id", K::text),
            column<&UserPropertyAccess::userId>("userId", "user_id", K::text),
            column<&UserPropertyAccess::propertyId>("propertyId", "property_id", K::text),
            column<&UserPropertyAccess::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
        },
    });
    return schema;
}

UserPropertyAccess UserPropertyAccessAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    const RemoteRowReader reader(row, *this);
    // Read as optional and handed on as it is, so a missing id reaches grant() as nullopt instead
    // of failing the row. The user and the property have no such fallback and are required.
    const std::optional<QString> id = reader.optionalText("id");
    const QString userId = reader.requiredText("user_id");
    const QString propertyId = reader.requiredText("property_id");
    return UserPropertyAccess::grant(userId, propertyId, reader.lenientTimeStamp("updated_at"), id);
}

} // namespace store
