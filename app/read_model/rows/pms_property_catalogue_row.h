#pragma once

#include "core/enums.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_model.h"
#include "features/properties/models/summary_count_model.h"
#include "features/properties/domain/property_search_type.h"
#include "read_model/rows/pms_sql.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pms {

// The catalogue's advanced filter; its neutral values filter nothing.
struct PropertyReadFilter {
    QSet<QString> propertyTypes;
    QSet<core::AssetCondition> propertyConditions;
    // "vacant", "pending", "rentedSp", "partiallyOccupied".
    QSet<QString> occupancyStatus;
    // A maximum of 10 (10000 for the area) or more means no upper limit.
    double bedroomMin = 0;
    double bedroomMax = 10;
    double bathroomMin = 0;
    double bathroomMax = 10;
    double areaMin = 0;
    double areaMax = 10000;
    std::optional<bool> hasActiveIssues;
    std::optional<bool> hasDoubleOccupancy;
    std::optional<bool> hasOrphanLease;
    bool showOnlyUnresolvedExpenses = false;
    std::optional<bool> isPubliclyListed;

    bool hasFilters() const;
    // 14 texts; equal keys filter alike.
    QStringList comparisonKey() const;

    bool operator==(const PropertyReadFilter &) const = default;
};

struct PropertyPageRequest {
    QString workspaceOwnerId;
    QString userId;
    bool isLandlord = false;
    // The level to list; absent or empty for the top level.
    std::optional<QString> parentId;
    // Everything strictly below this property instead of one level.
    std::optional<QString> descendantScopeRootId;
    QString searchQuery;
    PropertySearchType searchType = PropertySearchType::all;
    PropertyReadFilter filter;
    int pageSize = 60;

    bool hasDescendantScope() const;
    bool isGlobalSearch() const;
    QStringList comparisonKey() const;

    bool operator==(const PropertyPageRequest &) const = default;
};

// The catalogue sort key of the row and its id.
struct PropertyPageCursor {
    qint64 sortBucket = 0;
    double sortNumber = 0;
    QString sortName;
    QString propertyId;

    bool operator==(const PropertyPageCursor &) const = default;
};

// A projected property with its tenant, lease, latest payment and subtree counters.
struct PropertyCatalogueReadRow {
    properties::PropertyModel property;
    std::optional<lease::TenantModel> tenant;
    std::optional<lease::ContractModel> contract;
    std::optional<lease::AgreementModel> agreement;
    lease::PaymentModel payment;
    qint64 directActiveContracts = 0;
    qint64 subtreeActiveContracts = 0;
    qint64 directTenantCount = 0;
    qint64 subtreeTenantCount = 0;
    qint64 directIssueCount = 0;
    qint64 subtreeIssueCount = 0;
    double subtreeIssueAmount = 0;
    qint64 subtreePublicListingCount = 0;
    double effectiveBedrooms = 0;
    double effectiveBathrooms = 0;
    qint64 descendantSites = 0;
    qint64 descendantBuildings = 0;
    qint64 descendantFloors = 0;
    qint64 descendantRooms = 0;
    qint64 sortBucket = 0;
    double sortNumber = 0;
    QString sortName;

    // A missing column reads as its neutral value; bad values never drop the row.
    static PropertyCatalogueReadRow fromMap(const pms::Row &row);
    static PropertyCatalogueReadRow fromMap(const pms::RowBlock::View &row);
    // The property part alone, as the record reads decode it.
    static properties::PropertyModel propertyFromMap(const pms::Row &row);
    static properties::PropertyModel propertyFromMap(const pms::RowBlock::View &row);

    PropertyPageCursor cursor() const;
    properties::SummaryCountModel summary() const;
    // The listings below the property, without its own.
    qint64 descendantPublicListingCount() const;

    bool operator==(const PropertyCatalogueReadRow &) const = default;
};

} // namespace pms
