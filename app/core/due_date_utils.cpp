#include "core/due_date_utils.h"

#include "core/clock.h"

namespace core {

DateTime DueDateUtils::localDay(const DateTime &date)
{
    return DateTime::localMidnight(date.toLocal().date());
}

DateTime DueDateUtils::today(std::optional<DateTime> now)
{
    return localDay(now ? *now : Clock::system().now());
}

int DueDateUtils::daysUntil(const DateTime &date, std::optional<DateTime> now)
{
    // Counted in calendar days: a day with a daylight-saving change is not 24 hours long.
    return int(daysSinceEpoch(localDay(date).date()) - daysSinceEpoch(today(now).date()));
}

} // namespace core
