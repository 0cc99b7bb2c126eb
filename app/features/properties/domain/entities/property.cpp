/*
 * Turns a property into its ordered JSON record. The overloads at the top map an empty optional to
 * null and a present one to its value, and Property::toJson picks among them, core's overloads and
 * the header's enumeration template by field type. Keys come out in the order of the assignments,
 * and each is written whether or not its field has a value.
 */
#include "features/properties/domain/entities/property.h"

namespace properties {

core::OrderedJson toJson(const std::optional<double> &value)
{
    return value ? core::OrderedJson(*value) : core::OrderedJson(nullptr);
}

core::OrderedJson toJson(const std::optional<core::DateTime> &value)
{
    return value ? core::toJson(value->toIso8601String()) : core::OrderedJson(nullptr);
}

core::OrderedJson toJson(const std::optional<QStringList> &values)
{
    // An absent list gives null and a present but empty one gives [], so the two stay distinct.
    if (!values)
        return nullptr;
    core::OrderedJson list = core::OrderedJson::array();
    for (const QString &value : *values)
        list.push_back(core::toJson(value));
    return list;
}

core::OrderedJson Property::toJson() const
{
    using core::toJson;
    using properties::toJson;
    // The using declarations above are needed because the member toJson would otherwise hide the
    // free overloads.
    core::OrderedJson json = core::OrderedJson::object();
    json["property_id"] = toJson(propertyId);
    json["user_id"] = toJson(userId);
    json["property_name"] = toJson(propertyName);
    json["property_area"] = toJson(propertyArea);
    json["bedroom_count"] = toJson(bedroomCount);
    json["bathroom_count"] = toJson(bathroomCount);
    json["property_address"] = toJson(propertyAddress);
    json["property_condition"] = toJson(propertyCondition);
    json["listing_purpose"] = toJson(listingPurpose);
    json["listing_price"] = toJson(listingPrice);
    json["listing_currency_code"] = toJson(listingCurrencyCode);
    json["rent_period"] = toJson(rentPeriod);
    json["is_publicly_listed"] = isPubliclyListed;
    json["rental_terms_json"] = toJson(rentalTermsJson);
    json["parent_id"] = toJson(parentId);
    json["property_type"] = toJson(propertyType);
    // Goes through core::storedValue, while the other enumerations here take core::enumName by way
    // of the header's template.
    json["market_property_type"]
        = marketPropertyType ? toJson(core::storedValue(*marketPropertyType)) : core::OrderedJson(nullptr);
    if (owners) {
        core::OrderedJson list = core::OrderedJson::array();
        for (const PropertyOwner &owner : *owners)
            list.push_back(owner.toJson());
        json["owners"] = std::move(list);
    } else {
        json["owners"] = nullptr;
    }
    json["property_picture_urls"] = toJson(propertyPictureUrls);
    json["updated_at"] = toJson(updatedAt);
    json["created_by"] = toJson(createdBy);
    return json;
}

} // namespace properties
