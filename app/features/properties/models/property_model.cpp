/*
 * Reads properties from JSON maps and makes changed copies of them. fromJson goes through the map
 * key by key with one reader, so the same code serves a local map and a backend row, and hands the
 * two list values to ownersFromJson and pictureUrlsFromJson. An exception from any of these ends
 * the read, so a caller gets a whole record or none. copyWith starts from a full copy and
 * overwrites what the change set carries, leaving its source untouched.
 */
#include "features/properties/models/property_model.h"

namespace properties {

std::vector<PropertyOwner> PropertyModel::ownersFromJson(const core::OrderedJson &list)
{
    std::vector<PropertyOwner> owners;
    owners.reserve(list.size());
    for (const core::OrderedJson &owner : list)
        owners.push_back(PropertyOwner::fromJson(owner));
    return owners;
}

// One entry that is not a text, null included, fails the whole read; it is not skipped, so a
// shortened list can never pass for the full one.
QStringList PropertyModel::pictureUrlsFromJson(const core::OrderedJson &list)
{
    QStringList urls;
    for (const core::OrderedJson &picture : list) {
        if (!picture.is_string())
            throw core::JsonReadError(core::JsonReadError::Kind::type,
                QStringLiteral("property_picture_urls: expected a list of texts"));
        urls.append(core::jsonTextForm(picture));
    }
    return urls;
}

PropertyModel PropertyModel::fromJson(const core::OrderedJson &json, const core::DateReader &parseDate)
{
    const core::JsonMapReader reader(json);
    PropertyModel model;
    model.propertyId = reader.text("property_id");
    model.userId = reader.text("user_id");
    model.propertyName = reader.requiredText("property_name");
    model.propertyArea = reader.numberOrNumericText("property_area");
    model.bedroomCount = reader.numberOrNumericText("bedroom_count");
    model.bathroomCount = reader.numberOrNumericText("bathroom_count");
    model.propertyAddress = reader.text("property_address");
    // Exact name match; any other value, of any kind, is no condition.
    if (const core::OrderedJson *condition = reader.value("property_condition");
        condition && condition->is_string())
        model.propertyCondition = core::enumFromName<core::AssetCondition>(core::jsonTextForm(*condition));
    if (const std::optional<QString> purpose = reader.textForm("listing_purpose"))
        model.listingPurpose = core::propertyListingPurposeFromStoredValue(*purpose);
    model.listingPrice = reader.number("listing_price");
    model.listingCurrencyCode = reader.textForm("listing_currency_code");
    if (const std::optional<QString> period = reader.textForm("rent_period"))
        model.rentPeriod = core::rentPeriodFromStoredValue(*period);
    // A missing flag reads as false: a property is public only when the map says so.
    model.isPubliclyListed = reader.boolean("is_publicly_listed").value_or(false);
    model.rentalTermsJson = reader.text("rental_terms_json");
    model.parentId = reader.text("parent_id");

    // The backend row names the level hierarchy_type and the market type property_type.
    const core::OrderedJson *level = reader.value("hierarchy_type");
    // Without hierarchy_type the map is a local one, and its property_type holds the level.
    if (!level)
        level = reader.value("property_type");
    // The level is stored as the enum's own name, not as the text that was read, so different
    // stored spellings of one level end up equal. An unknown level leaves the field at its default
    // and does not fail the read.
    if (level) {
        if (const std::optional<core::PropertyType> type
            = core::propertyTypeFromStoredValue(core::jsonTextForm(*level)))
            model.propertyType = core::enumName(*type);
    }
    const core::OrderedJson *market = reader.value("market_property_type");
    // market_property_type wins when present. property_type stands in for it only if the map also
    // has hierarchy_type; in a local map that key has already been read as the level and must not
    // count twice.
    if (!market && reader.has("hierarchy_type"))
        market = reader.value("property_type");
    if (market)
        model.marketPropertyType = core::marketPropertyTypeFromStoredValue(core::jsonTextForm(*market));

    if (const core::OrderedJson *owners = reader.array("owners"))
        model.owners = ownersFromJson(*owners);
    if (const core::OrderedJson *pictures = reader.array("property_picture_urls"))
        model.propertyPictureUrls = pictureUrlsFromJson(*pictures);
    model.updatedAt = reader.date("updated_at", parseDate);
    model.createdBy = reader.text("created_by");
    return model;
}

PropertyModel PropertyModel::copyWith(const Changes &changes) const
{
    // Copying everything first is what keeps the fields that Changes does not offer, such as
    // propertyName.
    PropertyModel copy = *this;
    if (changes.propertyId)
        copy.propertyId = changes.propertyId;
    if (changes.userId)
        copy.userId = changes.userId;
    // An empty optional means "keep", so a copy can move a property to another parent but cannot
    // detach it from its parent.
    if (changes.parentId)
        copy.parentId = changes.parentId;
    if (changes.isPubliclyListed)
        copy.isPubliclyListed = *changes.isPubliclyListed;
    // An empty list is still a value: it replaces the owners with none, while an unset optional
    // keeps them.
    if (changes.owners)
        copy.owners = changes.owners;
    if (changes.propertyPictureUrls)
        copy.propertyPictureUrls = changes.propertyPictureUrls;
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    if (changes.createdBy)
        copy.createdBy = changes.createdBy;

    // From here on the outer optional says whether a change was given and the inner one is the new
    // value. With a price of 500, an unset listingPrice keeps 500, one holding an empty optional
    // clears it, and one holding 600 sets 600.
    if (changes.propertyCondition)
        copy.propertyCondition = *changes.propertyCondition;
    if (changes.listingPurpose)
        copy.listingPurpose = *changes.listingPurpose;
    if (changes.listingPrice)
        copy.listingPrice = *changes.listingPrice;
    if (changes.listingCurrencyCode)
        copy.listingCurrencyCode = *changes.listingCurrencyCode;
    if (changes.rentPeriod)
        copy.rentPeriod = *changes.rentPeriod;
    if (changes.rentalTermsJson)
        copy.rentalTermsJson = *changes.rentalTermsJson;
    if (changes.marketPropertyType)
        copy.marketPropertyType = *changes.marketPropertyType;
    return copy;
}

} // namespace properties
