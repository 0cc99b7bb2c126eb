#pragma once

#include "core/json_utils.h"
#include "features/summary/domain/entities/summary_count_entity.h"

namespace summary {

// The data-model form of the portfolio totals. JSON: total_sites, total_buildings, total_floors,
// total_rooms, total_tenants and total_count_type "ASSETS".
struct SummaryCountTotalsModel : SummaryCountTotalsEntity {
    core::OrderedJson toJson() const;
    static SummaryCountTotalsModel fromJson(const core::OrderedJson &json);
};

} // namespace summary
