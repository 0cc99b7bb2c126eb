/*
 * Turns a publish request into the ordered JSON object of parameters for the backend call,
 * normalising values as they are written. Blank texts and absent numbers become JSON null, and
 * codes are brought to one letter case. toRpcParameters writes the request's own fields and lets
 * toJson write the object for each hierarchy level, in list order. The request itself is left
 * unchanged, and a version with other pictures is a separate copy.
 */
#include "features/public_listing/domain/public_listing.h"

namespace public_listing {

namespace {

// Text made of spaces counts as absent: "  " gives null, while " Bole " gives "Bole".
core::OrderedJson listingTrimmedOrNull(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return nullptr;
    return core::toStdString(text->trimmed());
}

core::OrderedJson listingNumberOrNull(const std::optional<double> &value)
{
    // Both branches are wrapped so that the conditional has one type. An absent number stays null
    // and so remains distinct from 0.
    return value ? core::OrderedJson(*value) : core::OrderedJson(nullptr);
}

} // namespace

core::OrderedJson PublishPublicListingHierarchyItem::toJson() const
{
    core::OrderedJson json = core::OrderedJson::object();
    json["property_id"] = core::toStdString(propertyId);
    json["property_name"] = core::toStdString(propertyName);
    json["hierarchy_type"] = core::toStdString(hierarchyType);
    json["property_address"] = listingTrimmedOrNull(propertyAddress);
    json["depth"] = depth;
    return json;
}

core::OrderedJson PublishPublicListingRequest::toRpcParameters() const
{
    core::OrderedJson params = core::OrderedJson::object();
    params["p_property_id"] = core::toStdString(propertyId);
    params["p_property_name"] = core::toStdString(propertyName.trimmed());
    params["p_hierarchy_type"] = core::toStdString(hierarchyType.trimmed().toLower());
    params["p_property_type"]
        = propertyType ? core::OrderedJson(core::toStdString(core::storedValue(*propertyType))) : core::OrderedJson(nullptr);
    params["p_property_address"] = listingTrimmedOrNull(propertyAddress);
    params["p_property_area"] = listingNumberOrNull(propertyArea);
    params["p_bedroom_count"] = listingNumberOrNull(bedroomCount);
    params["p_bathroom_count"] = listingNumberOrNull(bathroomCount);
    params["p_property_condition"] = listingTrimmedOrNull(propertyCondition);
    core::OrderedJson pictures = core::OrderedJson::array();
    for (const QString &location : pictureLocations)
        pictures.push_back(core::toStdString(location));
    params["p_picture_urls"] = std::move(pictures);
    core::OrderedJson levels = core::OrderedJson::array();
    for (const PublishPublicListingHierarchyItem &item : hierarchy)
        levels.push_back(item.toJson());
    params["p_hierarchy"] = std::move(levels);
    // The moment is converted to UTC first, so the text doesn't depend on the zone the value was
    // held in.
    params["p_source_updated_at"] = sourceUpdatedAt
        ? core::OrderedJson(core::toStdString(sourceUpdatedAt->toUtc().toIso8601String()))
        : core::OrderedJson(nullptr);
    params["p_description"] = listingTrimmedOrNull(description);
    params["p_listing_purpose"] = core::toStdString(core::enumName(listingPurpose));
    params["p_listing_price"] = listingPrice;
    params["p_currency_code"] = core::toStdString(currencyCode.toUpper());
    // A rent listing without a period goes out as month. A sale sends null even if rentPeriod
    // holds a value, so a period left from an earlier choice can't reach the backend; the key is
    // present either way.
    if (listingPurpose == core::PropertyListingPurpose::rent)
        params["p_rent_period"] = core::toStdString(core::enumName(rentPeriod.value_or(core::RentPeriod::month)));
    else
        params["p_rent_period"] = nullptr;
    params["p_show_phone"] = showPhone;
    params["p_show_email"] = showEmail;
    return params;
}

// The request is copied whole before its pictures are replaced, so the caller's request still
// holds the original locations afterwards.
PublishPublicListingRequest PublishPublicListingRequest::copyWithPictureLocations(QStringList locations) const
{
    PublishPublicListingRequest copy = *this;
    copy.pictureLocations = std::move(locations);
    return copy;
}

} // namespace public_listing
