#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "store/models/property_owner.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace store {

// The stored form of one node of the property hierarchy.
struct Property {
    // What copyWith may change. A field of the first group replaces the current value only when it
    // holds one; a field of the second group replaces it whenever it is set, so that setting it to an
    // empty inner value (std::optional<T>{}) clears the field.
    struct Changes {
        std::optional<QString> propertyName;
        std::optional<QString> parentId;
        std::optional<double> propertyArea;
        std::optional<double> bedroomCount;
        std::optional<double> bathroomCount;
        std::optional<bool> isPubliclyListed;
        std::optional<QString> rentalTermsJson;
        std::optional<core::PropertyType> propertyType;

        std::optional<std::optional<core::MarketPropertyType>> marketPropertyType;
        std::optional<std::optional<core::AssetCondition>> propertyCondition;
        std::optional<std::optional<core::PropertyListingPurpose>> listingPurpose;
        std::optional<std::optional<double>> listingPrice;
        std::optional<std::optional<QString>> listingCurrencyCode;
        std::optional<std::optional<core::RentPeriod>> rentPeriod;
    };

    std::optional<qint64> primaryKey;

    std::optional<QString> propertyId;
    std::optional<QString> parentId;
    std::optional<QString> userId;
    QString propertyName;
    std::optional<double> propertyArea;
    std::optional<double> bedroomCount;
    std::optional<double> bathroomCount;
    std::optional<QString> propertyAddress;
    // The hierarchy kind; serverHierarchyType is a second, local-only copy of it.
    std::optional<core::PropertyType> propertyType;
    std::optional<core::PropertyType> serverHierarchyType;
    std::optional<core::MarketPropertyType> marketPropertyType;
    std::optional<core::AssetCondition> propertyCondition;
    std::optional<core::PropertyListingPurpose> listingPurpose;
    std::optional<double> listingPrice;
    std::optional<QString> listingCurrencyCode;
    std::optional<core::RentPeriod> rentPeriod;
    bool isPubliclyListed = false;
    std::optional<QString> rentalTermsJson;
    std::optional<std::vector<PropertyOwner>> owners;
    // Local file paths, or storage URLs (texts that begin with "http") once uploaded.
    std::optional<QStringList> propertyPictureUrls;
    std::optional<QString> createdBy;
    std::optional<core::DateTime> updatedAt;

    // The construction rule: each hierarchy kind stands in for the other when it is empty.
    void fillHierarchyKinds()
    {
        if (!propertyType)
            propertyType = serverHierarchyType;
        if (!serverHierarchyType)
            serverHierarchyType = propertyType;
    }

    // A copy carrying exactly the given updatedAt and an empty primaryKey (the store finds the row
    // again by propertyId). propertyId, userId, propertyAddress, owners, propertyPictureUrls and
    // createdBy are always kept.
    Property copyWith(std::optional<core::DateTime> newUpdatedAt, const Changes &changes = {}) const;

    bool operator==(const Property &) const = default;
};

} // namespace store
