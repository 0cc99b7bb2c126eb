#include "features/properties/data/models/property_model_mapper.h"

#include "core/wire_time_stamp.h"

namespace properties {

core::OrderedJson PropertyModelMapper::toSupabaseJson(const PropertyModel &model)
{
    using core::toJson;
    using properties::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    json["property_id"] = toJson(model.propertyId);
    json["parent_id"] = toJson(model.parentId);
    json["user_id"] = toJson(model.userId);
    json["property_name"] = toJson(model.propertyName);
    json["property_area"] = toJson(model.propertyArea);
    json["bedroom_count"] = toJson(model.bedroomCount);
    json["bathroom_count"] = toJson(model.bathroomCount);
    json["property_address"] = toJson(model.propertyAddress);
    json["hierarchy_type"] = toJson(model.propertyType);
    json["property_type"]
        = model.marketPropertyType ? toJson(core::storedValue(*model.marketPropertyType)) : core::OrderedJson(nullptr);
    json["property_condition"] = toJson(model.propertyCondition);
    json["listing_purpose"] = toJson(model.listingPurpose);
    json["listing_price"] = toJson(model.listingPrice);
    json["listing_currency_code"] = toJson(model.listingCurrencyCode);
    json["rent_period"] = toJson(model.rentPeriod);
    json["is_publicly_listed"] = model.isPubliclyListed;
    json["rental_terms_json"] = toJson(model.rentalTermsJson);
    core::OrderedJson owners = core::OrderedJson::array();
    for (const PropertyOwner &owner : model.owners.value_or(std::vector<PropertyOwner> {}))
        owners.push_back(owner.toJson());
    json["owners"] = std::move(owners);
    json["property_picture_urls"] = toJson(std::optional(model.propertyPictureUrls.value_or(QStringList {})));
    json["updated_at"] = core::wireTimeStamp(model.updatedAt);
    json["created_by"] = toJson(model.createdBy);
    return json;
}

store::Property PropertyModelMapper::toStoreModel(const PropertyModel &model, const core::Clock &clock)
{
    const std::optional<core::PropertyType> level
        = model.propertyType ? core::propertyTypeFromStoredValue(*model.propertyType) : std::nullopt;
    store::Property row;
    row.propertyId = model.propertyId;
    row.parentId = model.parentId;
    row.userId = model.userId;
    row.propertyName = model.propertyName;
    row.propertyArea = model.propertyArea;
    row.bedroomCount = model.bedroomCount;
    row.bathroomCount = model.bathroomCount;
    row.propertyAddress = model.propertyAddress;
    row.propertyType = level;
    row.serverHierarchyType = level;
    row.marketPropertyType = model.marketPropertyType;
    row.propertyCondition = model.propertyCondition;
    row.listingPurpose = model.listingPurpose;
    row.listingPrice = model.listingPrice;
    row.listingCurrencyCode = model.listingCurrencyCode;
    row.rentPeriod = model.rentPeriod;
    row.isPubliclyListed = model.isPubliclyListed;
    row.rentalTermsJson = model.rentalTermsJson;
    if (model.owners) {
        std::vector<store::PropertyOwner> owners;
        owners.reserve(model.owners->size());
        for (const PropertyOwner &owner : *model.owners)
            owners.push_back(
                {owner.id, owner.name, owner.email, owner.phone, owner.ownershipPercentage, owner.isPrimary});
        row.owners = std::move(owners);
    }
    row.propertyPictureUrls = model.propertyPictureUrls;
    row.createdBy = model.createdBy;
    row.updatedAt = clock.now();
    return row;
}

} // namespace properties
