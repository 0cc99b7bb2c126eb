#pragma once

#include "core/json_utils.h"
#include "features/summary/domain/entities/summary_count_entity.h"

namespace summary {

// The data-model form of the counts below one property. JSON: property_id, property_type (the
// kind's name in upper case, "SITE"), property_counts (the map as it is), parent_id.
struct SummaryCountModel : SummaryCountEntity {
    OrderedJson toJson() const;
    // Throws core::JsonReadError or std::invalid_argument on a malformed document.
    static SummaryCountModel fromJson(const OrderedJson &json);
};

// The data-model form of the portfolio totals. JSON: total_sites, total_buildings, total_floors,
// total_rooms, total_tenants and total_count_type "ASSETS".
struct SummaryCountTotalsModel : SummaryCountTotalsEntity {
    OrderedJson toJson() const;
    static SummaryCountTotalsModel fromJson(const OrderedJson &json);
};

} // namespace summary
