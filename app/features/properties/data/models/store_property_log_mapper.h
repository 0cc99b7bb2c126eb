#pragma once

#include "core/clock.h"
#include "features/properties/models/property_log_model.h"
#include "store/models/property_log.h"

namespace properties {

struct StorePropertyLogMapper {
    // Absent texts become empty text, an absent or unknown log type note, an absent createdAt the
    // clock's local time.
    static PropertyLogModel toModel(const store::PropertyLog &row, const core::Clock &clock = core::Clock::system());
};

} // namespace properties
