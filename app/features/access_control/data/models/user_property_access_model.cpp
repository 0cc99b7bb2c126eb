/*
 * Converts a grant between its JSON form, the backend's upload row and the local store's row. The
 * four fields are copied one to one; only a missing id and the time zone of an upload need more
 * than that.
 */
#include "features/access_control/data/models/user_property_access_model.h"

#include "core/wire_time_stamp.h"
#include "features/properties/domain/entities/property.h"

namespace access_control {

core::OrderedJson UserPropertyAccessModel::toJson() const
{
    using core::toJson;
    using properties::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    json["id"] = toJson(id);
    json["user_id"] = toJson(userId);
    json["property_id"] = toJson(propertyId);
    json["updated_at"] = toJson(updatedAt);
    return json;
}

UserPropertyAccessModel UserPropertyAccessModel::fromJson(
    const core::OrderedJson &json, const core::DateReader &parseDate)
{
    const core::JsonMapReader reader(json);
    UserPropertyAccessModel model;
    model.userId = reader.requiredText("user_id");
    model.propertyId = reader.requiredText("property_id");
    // Both ids must be read before this line, since the default is built from them: user "u7" and
    // property "p3" give "u7_p3".
    model.id
        = reader.text("id").value_or(store::UserPropertyAccess::defaultId(model.userId, model.propertyId));
    model.updatedAt = reader.date("updated_at", parseDate);
    return model;
}

store::UserPropertyAccess UserPropertyAccessModel::toStoreModel() const
{
    return UserPropertyAccessModelMapper::toVadar(*this);
}

UserPropertyAccessModel VadarUserPropertyAccessMapper::toModel(const store::UserPropertyAccess &row)
{
    // The inner braces fill the base struct by position, so the order must stay that of its
    // fields.
    return {{row.id, row.userId, row.propertyId, row.updatedAt}};
}

core::OrderedJson UserPropertyAccessModelMapper::toSupabaseJson(const UserPropertyAccessModel &model)
{
    core::OrderedJson json = model.toJson();
    // Replaces the value toJson() wrote: 12:00 at +02:00 is uploaded as 10:00Z.
    json["updated_at"] = core::wireTimeStamp(model.updatedAt);
    return json;
}

store::UserPropertyAccess UserPropertyAccessModelMapper::toVadar(const UserPropertyAccessModel &model)
{
    store::UserPropertyAccess row;
    row.id = model.id;
    row.userId = model.userId;
    row.propertyId = model.propertyId;
    row.updatedAt = model.updatedAt;
    return row;
}

} // namespace access_control
