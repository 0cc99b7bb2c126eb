/*
 * Reads a tenant from a JSON object, writes it back and makes changed copies. Both writers share
 * one body: toJson passes the model's own updatedAt to toJsonWithUpdatedAt, which also lets a
 * caller supply another value for that member. A new field therefore needs one line for writing
 * and one in fromJson.
 */
#include "features/lease/models/tenant_model.h"

#include "features/properties/domain/entities/property.h"

namespace lease {

TenantModel TenantModel::fromJson(const core::OrderedJson &json, const core::DateReader &parseDate)
{
    const core::JsonMapReader reader(json);
    TenantModel model;
    model.tenantId = reader.text("tenant_id");
    model.userId = reader.text("user_id");
    // The first name is a plain string, so a missing one is read as empty, and the difference is
    // lost from then on.
    model.tenantFirstName = reader.text("tenant_first_name").value_or(QString());
    model.tenantLastName = reader.text("tenant_last_name");
    model.businessName = reader.text("business_name");
    model.tenantPhone = reader.text("tenant_phone");
    model.tenantPictureUrl = reader.text("tenant_picture_url");
    model.tenantIdUrl = reader.text("tenant_id_url");
    model.propertyId = reader.text("property_id");
    model.updatedAt = reader.date("updated_at", parseDate);
    model.createdBy = reader.text("created_by");
    return model;
}

core::OrderedJson TenantModel::toJson() const
{
    return toJsonWithUpdatedAt(properties::toJson(updatedAt));
}

// The given value is written as updated_at and the model's own updatedAt is ignored. It is taken
// by value so that it can be moved into the object.
core::OrderedJson TenantModel::toJsonWithUpdatedAt(core::OrderedJson updatedAtValue) const
{
    using core::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    // Distinct names, appended in order without a lookup each.
    auto &members = json.get_ref<core::OrderedJson::object_t &>();
    // Room for the eleven members below, so appending them does not reallocate; a twelfth should
    // raise the number. Since appending does not look for an existing name, a repeated one would
    // end up in the object twice.
    members.reserve(11);
    members.emplace_back("tenant_id", toJson(tenantId));
    members.emplace_back("user_id", toJson(userId));
    members.emplace_back("tenant_first_name", toJson(tenantFirstName));
    members.emplace_back("tenant_last_name", toJson(tenantLastName));
    members.emplace_back("business_name", toJson(businessName));
    members.emplace_back("tenant_phone", toJson(tenantPhone));
    members.emplace_back("tenant_picture_url", toJson(tenantPictureUrl));
    members.emplace_back("tenant_id_url", toJson(tenantIdUrl));
    members.emplace_back("property_id", toJson(propertyId));
    members.emplace_back("updated_at", std::move(updatedAtValue));
    members.emplace_back("created_by", toJson(createdBy));
    return json;
}

// The tenant's names, business name and phone come from the full copy and stay as they are,
// whatever the changes hold. For the other fields an empty member keeps the old value, so a
// picture address can be replaced here but not removed.
TenantModel TenantModel::copyWith(const Changes &changes) const
{
    TenantModel copy = *this;
    if (changes.tenantId)
        copy.tenantId = changes.tenantId;
    if (changes.userId)
        copy.userId = changes.userId;
    if (changes.propertyId)
        copy.propertyId = changes.propertyId;
    if (changes.tenantPictureUrl)
        copy.tenantPictureUrl = changes.tenantPictureUrl;
    if (changes.tenantIdUrl)
        copy.tenantIdUrl = changes.tenantIdUrl;
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    if (changes.createdBy)
        copy.createdBy = changes.createdBy;
    return copy;
}

} // namespace lease
