#pragma once

#include "core/clock.h"
#include "features/properties/models/property_model.h"
#include "store/models/property.h"

namespace properties {

struct PropertyModelMapper {
    // The backend row the sync uploads: hierarchy_type is the level, property_type the market
    // type; owners and pictures are empty lists when absent.
    static core::OrderedJson toSupabaseJson(const PropertyModel &model);
    // Every property write is stamped with the clock's local time, whatever the model holds.
    static store::Property toStoreModel(const PropertyModel &model, const core::Clock &clock = core::Clock::system());
};

} // namespace properties
