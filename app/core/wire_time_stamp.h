#pragma once

#include "core/date_time.h"
#include "core/json_utils.h"

#include <optional>

namespace core {

// A write time stamp for the backend row, always in UTC with "Z": the backend reads a text
// without an offset as UTC, which would shift a local time by the UTC offset and break its
// newer-than comparisons. Null when absent.
inline core::OrderedJson wireTimeStamp(const std::optional<core::DateTime> &value)
{
    return value ? core::toJson(value->toUtc().toIso8601String()) : core::OrderedJson(nullptr);
}

} // namespace core
