/*
 * Keeps one filter state and changes it by copying the current value, adjusting the copy and
 * publishing it whole. Listeners therefore see related fields change together, never a
 * half-applied combination. The operations also settle which filters may stay on beside each
 * other, by clearing those that conflict.
 */
#include "features/properties/presentation/controllers/property_filter/property_filter_cubit.h"

namespace catalogue {

PropertyFilterCubit::PropertyFilterCubit(QObject *parent) : Controller(PropertyFilterState {}, parent) { }

void PropertyFilterCubit::publish(PropertyFilterState next)
{
    // An unchanged state is not set again, so repeating an operation causes no new state.
    if (!(next == state()))
        setState(std::move(next));
}

void PropertyFilterCubit::resetFilters()
{
    publish({});
}

void PropertyFilterCubit::toggleSearch(bool on)
{
    PropertyFilterState next = state();
    next.isSearching = on;
    if (on)
        next.showOnlyUnresolvedExpenses = false;
    else
        next.searchQuery.clear();
    publish(std::move(next));
}

void PropertyFilterCubit::updateSearchQuery(const QString &query)
{
    PropertyFilterState next = state();
    next.searchQuery = query;
    publish(std::move(next));
}

void PropertyFilterCubit::updateSearchType(::PropertySearchType type)
{
    PropertyFilterState next = state();
    next.searchType = type;
    publish(std::move(next));
}

void PropertyFilterCubit::toggleUnresolvedExpensesFilter(bool on)
{
    PropertyFilterState next = state();
    next.showOnlyUnresolvedExpenses = on;
    // The subtree scope goes in both directions, on and off, whereas the search fields are cleared
    // only when switching on.
    next.descendantScopeRootId.reset();
    if (on) {
        next.isSearching = false;
        next.searchQuery.clear();
        next.advancedFilters = {};
    }
    publish(std::move(next));
}

void PropertyFilterCubit::applyAdvancedFilters(const AdvancedFilterCriteria &criteria)
{
    PropertyFilterState next = state();
    next.advancedFilters = criteria;
    next.isSearching = next.isSearching || criteria.hasActiveFilters();
    next.descendantScopeRootId.reset();
    publish(std::move(next));
}

void PropertyFilterCubit::clearAdvancedFilters()
{
    // Search mode and the query are left as they are.
    PropertyFilterState next = state();
    next.advancedFilters = {};
    next.descendantScopeRootId.reset();
    publish(std::move(next));
}

void PropertyFilterCubit::showPublishedWithin(const QString &propertyId)
{
    const QString id = propertyId.trimmed();
    if (id.isEmpty())
        return;
    PropertyFilterState next = state();
    // Only the listing flag is overwritten; other advanced criteria already set keep narrowing the
    // result.
    next.advancedFilters.isPubliclyListed = true;
    next.isSearching = true;
    next.descendantScopeRootId = id;
    publish(std::move(next));
}

} // namespace catalogue
