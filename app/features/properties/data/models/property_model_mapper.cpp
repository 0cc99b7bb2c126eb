/*
 * Maps a property model to the two shapes it is written in: an ordered JSON row for the backend
 * and a typed row for the local store. The two differ on purpose in what they do with absent lists
 * and with the update time. Both keep the level of the property in the hierarchy apart from its
 * market type, although the names of the fields overlap.
 */
#include "features/properties/data/models/property_model_mapper.h"

#include "core/wire_time_stamp.h"

namespace properties {

core::OrderedJson PropertyModelMapper::toSupabaseJson(const PropertyModel &model)
{
    using core::toJson;
    using properties::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    // Distinct names, appended in order without a lookup each.
    auto &members = json.get_ref<core::OrderedJson::object_t &>();
    members.reserve(23);
    // Appending skips the lookup for an existing key, so a name added twice would appear twice in
    // the JSON. Keep each name unique when adding a member.
    const auto add = [&members](const char *name, core::OrderedJson value) {
        members.emplace_back(name, std::move(value));
    };
    add("property_id", toJson(model.propertyId));
    add("parent_id", toJson(model.parentId));
    add("user_id", toJson(model.userId));
    add("property_name", toJson(model.propertyName));
    add("property_area", toJson(model.propertyArea));
    add("bedroom_count", toJson(model.bedroomCount));
    add("bathroom_count", toJson(model.bathroomCount));
    add("property_address", toJson(model.propertyAddress));
    // The names cross over here: the model's propertyType is the level and goes to hierarchy_type,
    // while property_type carries marketPropertyType, or null when there is none.
    add("hierarchy_type", toJson(model.propertyType));
    add("property_type",
        model.marketPropertyType ? toJson(core::storedValue(*model.marketPropertyType))
                                 : core::OrderedJson(nullptr));
    add("property_condition", toJson(model.propertyCondition));
    add("listing_purpose", toJson(model.listingPurpose));
    add("listing_price", toJson(model.listingPrice));
    add("listing_currency_code", toJson(model.listingCurrencyCode));
    add("rent_period", toJson(model.rentPeriod));
    add("is_publicly_listed", model.isPubliclyListed);
    add("rental_terms_json", toJson(model.rentalTermsJson));
    core::OrderedJson owners = core::OrderedJson::array();
    if (model.owners) {
        for (const PropertyOwner &owner : *model.owners)
            owners.push_back(owner.toJson());
    }
    add("owners", std::move(owners));
    add("property_picture_urls", toJson(std::optional(model.propertyPictureUrls.value_or(QStringList {}))));
    // Sends the model's own update time, whereas toStoreModel takes a new one from the clock.
    add("updated_at", core::wireTimeStamp(model.updatedAt));
    add("created_by", toJson(model.createdBy));
    return json;
}

store::Property PropertyModelMapper::toStoreModel(const PropertyModel &model, const core::Clock &clock)
{
    // The model holds the level as text and the store row as an enum; without a text the level
    // stays empty.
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
    // Both level fields get the same value, so StorePropertyMapper, which falls back from the
    // first to the second, reads the same level from either.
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
    // Absent owners stay absent in the store row, unlike in the backend row, so "not known" and
    // "no owners" remain distinct locally.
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
