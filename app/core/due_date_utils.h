#pragma once

#include "core/date_time.h"

#include <optional>

namespace core {

// Local calendar days of instants and whole days until a due date.
class DueDateUtils {
public:
    DueDateUtils() = delete;

    // Local midnight of the local calendar day of the instant.
    static DateTime localDay(const DateTime &date);
    // localDay of now, the current time unless given.
    static DateTime today(std::optional<DateTime> now = std::nullopt);
    // Calendar days from today's local day to the date's local day; negative for past dates.
    static int daysUntil(const DateTime &date, std::optional<DateTime> now = std::nullopt);
};

} // namespace core
