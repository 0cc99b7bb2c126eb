#pragma once

#include "core/date_time.h"
#include "core/sql_value.h"

#include <QHash>
#include <QString>

#include <deque>
#include <optional>

namespace pms {

// A stored date: numbers count seconds, milliseconds or microseconds from the epoch by their
// size; text is ISO-8601 (local without a zone); anything else is no date.
std::optional<core::DateTime> readDate(const core::SqlValue &value);
// UTC ISO-8601 with milliseconds, or microseconds when they are not whole milliseconds, and "Z".
QString dueDateText(const core::DateTime &moment);

} // namespace pms

namespace pms {

// Calendar arithmetic of one projection call or one backfill, remembered per calendar choice.
// Each map keeps at most 4096 entries, dropping its oldest first.
class PmsDueProjectionCalendarCache {
public:
    static constexpr int capacity = 4096;

    std::optional<core::DateTime> readDate(const core::SqlValue &value);
    core::DateTime addMonths(const core::DateTime &moment, int months);
    // Calendar months from start to end; 0 without an end.
    int duration(const core::DateTime &start, const std::optional<core::DateTime> &end);

private:
    template<class V>
    struct Bounded {
        QHash<QString, V> values;
        std::deque<QString> order;

        const V *find(const QString &key) const
        {
            const auto it = values.constFind(key);
            return it == values.constEnd() ? nullptr : &*it;
        }
        void put(const QString &key, V value)
        {
            if (values.contains(key)) {
                values[key] = std::move(value);
                return;
            }
            if (values.size() >= capacity) {
                values.remove(order.front());
                order.pop_front();
            }
            values.insert(key, std::move(value));
            order.push_back(key);
        }
    };

    static QString key(const core::DateTime &moment);
    static QString calendarFlag();

    Bounded<std::optional<core::DateTime>> m_dates;
    Bounded<int> m_durations;
    Bounded<core::DateTime> m_months;
};

} // namespace pms
