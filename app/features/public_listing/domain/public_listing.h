/*
 * Defines the data that passes between the listing sheet, its controller and the backend, and the
 * interface through which a listing is read and changed. A PublishPublicListingRequest travels
 * outwards and is flattened to JSON, while a PublicListing comes back as the result of a load, a
 * publish or an unpublish. The types are plain values with member-wise equality. The repository's
 * operations are coroutines that deliver a Result, so callers check for a failure before they use
 * the value.
 */
#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "core/failure.h"
#include "core/json_utils.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace public_listing {

struct PublicListingHierarchyItem {
    QString propertyId;
    QString propertyName;
    QString hierarchyType;
    int depth = 0;

    bool operator==(const PublicListingHierarchyItem &) const = default;
};

// A property's public listing as the backend publishes it.
struct PublicListing {
    QString listingId;
    QString propertyId;
    QString ownerUserId;
    QString publishedBy;
    QString slug;
    // A listing can exist without being public: the sheet shows one with false here as private and
    // offers no unlisting for it.
    bool isActive = false;
    QString title;
    std::optional<QString> description;
    core::PropertyListingPurpose listingPurpose = core::PropertyListingPurpose::rent;
    double price = 0;
    QString currencyCode = QStringLiteral("ETB");
    std::optional<core::RentPeriod> rentPeriod;
    QString hierarchyType = QStringLiteral("property");
    std::optional<core::MarketPropertyType> propertyType;
    QList<PublicListingHierarchyItem> hierarchy;
    std::optional<QString> propertyAddress;
    std::optional<double> propertyArea;
    std::optional<double> bedroomCount;
    std::optional<double> bathroomCount;
    std::optional<QString> propertyCondition;
    QStringList pictureUrls;
    QString profileName;
    std::optional<QString> profilePhone;
    std::optional<QString> profileEmail;
    bool showProfilePhone = false;
    bool showProfileEmail = false;
    // The fixed epoch defaults, rather than the current time, keep two default-built listings
    // equal under the member-wise comparison below.
    core::DateTime publishedAt = core::DateTime::fromMicrosecondsSinceEpoch(0, true);
    core::DateTime updatedAt = core::DateTime::fromMicrosecondsSinceEpoch(0, true);

    bool operator==(const PublicListing &) const = default;
};

// One level of the listed property's hierarchy: depth 0 is the property, 1 its parent, and so on.
struct PublishPublicListingHierarchyItem {
    QString propertyId;
    QString propertyName;
    QString hierarchyType;
    int depth = 0;
    // The level's own address, which may be absent or blank; toJson sends null in both cases. The
    // request's propertyAddress is a separate value, resolved over the whole chain by the sheet.
    std::optional<QString> propertyAddress;

    core::OrderedJson toJson() const;
    bool operator==(const PublishPublicListingHierarchyItem &) const = default;
};

// What the listing sheet submits.
struct PublishPublicListingRequest {
    QString propertyId;
    QString propertyName;
    QString hierarchyType = QStringLiteral("property");
    std::optional<core::MarketPropertyType> propertyType;
    std::optional<QString> propertyAddress;
    std::optional<double> propertyArea;
    std::optional<double> bedroomCount;
    std::optional<double> bathroomCount;
    std::optional<QString> propertyCondition;
    // Public addresses, or local picture files until the repository has uploaded them.
    QStringList pictureLocations;
    QList<PublishPublicListingHierarchyItem> hierarchy;
    // The newest update time in the property's hierarchy, or the moment of submission when the
    // condition was changed in the sheet. Absent when no level has an update time.
    std::optional<core::DateTime> sourceUpdatedAt;
    std::optional<QString> description;
    core::PropertyListingPurpose listingPurpose = core::PropertyListingPurpose::rent;
    // The default 0 is not a publishable price: buildPublishRequest returns no request unless the
    // price is above zero. toRpcParameters passes the number on without checking it.
    double listingPrice = 0;
    QString currencyCode = QStringLiteral("ETB");
    // Left empty for a sale. For rent, toRpcParameters fills an empty period with month.
    std::optional<core::RentPeriod> rentPeriod;
    bool showPhone = false;
    bool showEmail = false;

    // The parameters of publish_property_listing_v2, in their order.
    core::OrderedJson toRpcParameters() const;
    PublishPublicListingRequest copyWithPictureLocations(QStringList locations) const;

    bool operator==(const PublishPublicListingRequest &) const = default;
};

// The controller depends on this interface alone, so it needs no knowledge of where the listing
// data comes from.
class PublicListingRepository {
public:
    virtual ~PublicListingRepository() = default;
    // None when the property has no listing.
    [[nodiscard]] virtual QCoro::Task<core::Result<std::optional<PublicListing>>> getByPropertyId(
        QString propertyId)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<PublicListing>> publish(PublishPublicListingRequest request) = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<PublicListing>> unpublish(QString propertyId) = 0;
};

} // namespace public_listing
