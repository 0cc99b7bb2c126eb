#pragma once

#include "core/json_map_reader.h"
#include "features/properties/domain/entities/property.h"

namespace properties {

// The storage and wire form of a Property; its JSON form is the entity's toJson.
struct PropertyModel : Property {
    // What copyWith may change. The first group replaces a field only with a value; the second
    // tells "not given" (keep) from a given empty value (clear).
    struct Changes {
        std::optional<QString> propertyId;
        std::optional<QString> userId;
        std::optional<QString> parentId;
        std::optional<bool> isPubliclyListed;
        std::optional<std::vector<PropertyOwner>> owners;
        std::optional<QStringList> propertyPictureUrls;
        std::optional<core::DateTime> updatedAt;
        std::optional<QString> createdBy;

        std::optional<std::optional<core::AssetCondition>> propertyCondition;
        std::optional<std::optional<core::PropertyListingPurpose>> listingPurpose;
        std::optional<std::optional<double>> listingPrice;
        std::optional<std::optional<QString>> listingCurrencyCode;
        std::optional<std::optional<core::RentPeriod>> rentPeriod;
        std::optional<std::optional<QString>> rentalTermsJson;
        std::optional<std::optional<core::MarketPropertyType>> marketPropertyType;
    };

    // Reads a local or backup map (property_type is the level) as well as a backend row
    // (hierarchy_type is the level, property_type the market type). Throws core::JsonReadError.
    static PropertyModel fromJson(const core::OrderedJson &json, const core::DateReader &parseDate = {});
    // The members of the JSON lists "owners" and "property_picture_urls" (texts only).
    static std::vector<PropertyOwner> ownersFromJson(const core::OrderedJson &list);
    static QStringList pictureUrlsFromJson(const core::OrderedJson &list);

    // propertyName, the sizes, propertyAddress and the level are always kept.
    [[nodiscard]] PropertyModel copyWith(const Changes &changes) const;
};

} // namespace properties
