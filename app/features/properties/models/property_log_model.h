#pragma once

#include "core/clock.h"
#include "core/json_map_reader.h"
#include "features/properties/domain/entities/property_log.h"

namespace properties {

// The storage and wire form of a PropertyLog.
struct PropertyLogModel : PropertyLog {
    static PropertyLogModel fromEntity(const PropertyLog &entity) { return PropertyLogModel {entity}; }

    // Missing texts read as empty text, an unknown log type as note, a missing created_at as the
    // clock's local time. Throws core::JsonReadError.
    static PropertyLogModel fromJson(const core::OrderedJson &json, const core::DateReader &parseDate = {},
        const core::Clock &clock = core::Clock::system());
    // Absent values as null.
    core::OrderedJson toJson() const;

    [[nodiscard]] PropertyLogModel copyWith(const Changes &changes) const
    {
        return fromEntity(PropertyLog::copyWith(changes));
    }
};

} // namespace properties
