#pragma once

#include "core/date_time.h"

#include <optional>

namespace properties {

// A row written by a remote refresh keeps the backend's change time when the backend has one.
// Stamped with the time of the refresh, every refreshed row would look changed here, and the sync's
// integrity check would upload it again, over newer changes that others made meanwhile.
template<class Row>
Row withBackendTime(Row row, const std::optional<core::DateTime> &backendTime)
{
    if (backendTime)
        row.updatedAt = backendTime;
    return row;
}

} // namespace properties
