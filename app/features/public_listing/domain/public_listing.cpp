#include "features/public_listing/domain/public_listing.h"

namespace public_listing {

namespace {

OrderedJson listingTrimmedOrNull(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return nullptr;
    return toStdString(text->trimmed());
}

OrderedJson listingNumberOrNull(const std::optional<double> &value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

} // namespace

OrderedJson PublishPublicListingHierarchyItem::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["property_id"] = toStdString(propertyId);
    json["property_name"] = toStdString(propertyName);
    json["hierarchy_type"] = toStdString(hierarchyType);
    json["property_address"] = listingTrimmedOrNull(propertyAddress);
    json["depth"] = depth;
    return json;
}

OrderedJson PublishPublicListingRequest::toRpcParameters() const
{
    OrderedJson params = OrderedJson::object();
    params["p_property_id"] = toStdString(propertyId);
    params["p_property_name"] = toStdString(propertyName.trimmed());
    params["p_hierarchy_type"] = toStdString(hierarchyType.trimmed().toLower());
    params["p_property_type"]
        = propertyType ? OrderedJson(toStdString(storedValue(*propertyType))) : OrderedJson(nullptr);
    params["p_property_address"] = listingTrimmedOrNull(propertyAddress);
    params["p_property_area"] = listingNumberOrNull(propertyArea);
    params["p_bedroom_count"] = listingNumberOrNull(bedroomCount);
    params["p_bathroom_count"] = listingNumberOrNull(bathroomCount);
    params["p_property_condition"] = listingTrimmedOrNull(propertyCondition);
    OrderedJson pictures = OrderedJson::array();
    for (const QString &location : pictureLocations)
        pictures.push_back(toStdString(location));
    params["p_picture_urls"] = std::move(pictures);
    OrderedJson levels = OrderedJson::array();
    for (const PublishPublicListingHierarchyItem &item : hierarchy)
        levels.push_back(item.toJson());
    params["p_hierarchy"] = std::move(levels);
    params["p_source_updated_at"] = sourceUpdatedAt
        ? OrderedJson(toStdString(sourceUpdatedAt->toUtc().toIso8601String()))
        : OrderedJson(nullptr);
    params["p_description"] = listingTrimmedOrNull(description);
    params["p_listing_purpose"] = toStdString(enumName(listingPurpose));
    params["p_listing_price"] = listingPrice;
    params["p_currency_code"] = toStdString(currencyCode.toUpper());
    if (listingPurpose == PropertyListingPurpose::rent)
        params["p_rent_period"] = toStdString(enumName(rentPeriod.value_or(RentPeriod::month)));
    else
        params["p_rent_period"] = nullptr;
    params["p_show_phone"] = showPhone;
    params["p_show_email"] = showEmail;
    return params;
}

PublishPublicListingRequest PublishPublicListingRequest::copyWithPictureLocations(QStringList locations) const
{
    PublishPublicListingRequest copy = *this;
    copy.pictureLocations = std::move(locations);
    return copy;
}

} // namespace public_listing
