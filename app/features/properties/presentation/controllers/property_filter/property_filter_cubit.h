#pragma once

#include "core/controller.h"
#include "core/enums.h"
#include "features/properties/domain/property_search_type.h"

#include <QSet>
#include <QString>

#include <optional>

namespace catalogue {

struct FilterRange {
    double start = 0;
    double end = 0;
    bool operator==(const FilterRange &) const = default;
};

// The catalogue's advanced filters; the defaults filter nothing.
struct AdvancedFilterCriteria {
    // "site", "building", "floor", "room".
    QSet<QString> propertyTypes;
    QSet<core::AssetCondition> propertyConditions;
    // "vacant", "partiallyOccupied", "rentedSp", "pending".
    QSet<QString> occupancyStatus;
    FilterRange bedroomRange {0, 10};
    FilterRange bathroomRange {0, 10};
    FilterRange areaRange {0, 10000};
    std::optional<bool> hasActiveIssues;
    std::optional<bool> hasDoubleOccupancy;
    std::optional<bool> hasOrphanLease;
    std::optional<bool> isPubliclyListed;

    bool hasActiveFilters() const { return !(*this == AdvancedFilterCriteria {}); }
    bool operator==(const AdvancedFilterCriteria &) const = default;
};

struct PropertyFilterState {
    bool showOnlyUnresolvedExpenses = false;
    bool isSearching = false;
    // Trimmed by the page.
    QString searchQuery;
    ::PropertySearchType searchType = ::PropertySearchType::all;
    AdvancedFilterCriteria advancedFilters;
    // Results confined to the subtree below this property.
    std::optional<QString> descendantScopeRootId;

    bool operator==(const PropertyFilterState &) const = default;
};

// The one search-and-filter state of the catalogue, shared by every screen for the life of the
// application. Every operation publishes before it returns.
class PropertyFilterCubit final : public core::Controller<PropertyFilterState> {
public:
    explicit PropertyFilterCubit(QObject *parent = nullptr);

    void resetFilters();
    // On: the unresolved-expenses filter goes off. Off: the query is cleared.
    void toggleSearch(bool on);
    void updateSearchQuery(const QString &query);
    void updateSearchType(::PropertySearchType type);
    // On: search, query, advanced filters and scope are cleared.
    void toggleUnresolvedExpensesFilter(bool on);
    // Active criteria turn search on; the default criteria do not turn it off.
    void applyAdvancedFilters(const AdvancedFilterCriteria &criteria);
    void clearAdvancedFilters();
    // The published properties inside one property's subtree; nothing for a blank id.
    void showPublishedWithin(const QString &propertyId);

private:
    void publish(PropertyFilterState next);
};

} // namespace catalogue
