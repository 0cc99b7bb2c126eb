#pragma once

#include "core/clock.h"
#include "features/properties/models/property_log_model.h"
#include "store/models/property_log.h"

namespace properties {

struct PropertyLogModelMapper {
    // toJson's keys and values, with absent metadata as an empty map and updated_at in UTC.
    static core::OrderedJson toSupabaseJson(const PropertyLogModel &model);
    // Keeps the model's updatedAt; stamps the clock's local time only when it has none.
    static store::PropertyLog toStoreModel(
        const PropertyLogModel &model, const core::Clock &clock = core::Clock::system());
};

} // namespace properties
