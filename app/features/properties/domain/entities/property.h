#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "core/json_utils.h"
#include "features/properties/domain/entities/property_owner.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace properties {

// One node of the hierarchy site > building > floor > room, with its listing fields.
struct Property {
    std::optional<QString> propertyId;
    // The workspace owner, also when a team member creates the property.
    std::optional<QString> userId;
    QString propertyName;
    std::optional<double> propertyArea;
    std::optional<double> bedroomCount;
    std::optional<double> bathroomCount;
    std::optional<QString> propertyAddress;
    std::optional<core::AssetCondition> propertyCondition;
    std::optional<core::PropertyListingPurpose> listingPurpose;
    std::optional<double> listingPrice;
    std::optional<QString> listingCurrencyCode;
    std::optional<core::RentPeriod> rentPeriod;
    bool isPubliclyListed = false;
    // The property's own rental-terms policy, as JSON text.
    std::optional<QString> rentalTermsJson;
    // Absent for a site.
    std::optional<QString> parentId;
    // The hierarchy level held as text ("site", "building", "floor", "room"); the store rows hold
    // the enumeration value.
    std::optional<QString> propertyType;
    std::optional<core::MarketPropertyType> marketPropertyType;
    std::optional<std::vector<PropertyOwner>> owners;
    // Storage addresses (beginning with "http") or local files the next sync uploads.
    std::optional<QStringList> propertyPictureUrls;
    std::optional<core::DateTime> updatedAt;
    std::optional<QString> createdBy;

    // The record form of the backup file: 21 snake_case keys, absent values as null.
    core::OrderedJson toJson() const;

    bool operator==(const Property &) const = default;
};

// Shared by the property JSON forms.
core::OrderedJson toJson(const std::optional<double> &value);
core::OrderedJson toJson(const std::optional<core::DateTime> &value);
core::OrderedJson toJson(const std::optional<QStringList> &values);
template<core::NamedEnum E>
core::OrderedJson toJson(const std::optional<E> &value)
{
    return value ? core::toJson(core::enumName(*value)) : core::OrderedJson(nullptr);
}

} // namespace properties
