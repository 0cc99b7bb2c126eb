#pragma once

#include "core/date_time.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace core {

// A date-picker dialog of one calendar. Whatever its calendar, it answers in Gregorian date-times;
// nothing when the user cancels.
class DatePicker {
public:
    virtual ~DatePicker() = default;
    virtual QCoro::Task<std::optional<DateTime>> pick(DateTime initial) = 0;
};

// The first and last date a picker offers (local midnights).
struct DatePickerRange {
    DateTime first;
    DateTime last;

    bool operator==(const DatePickerRange &) const = default;
};

// Opens the picker of the calendar the user chose in the settings.
namespace DatePickerUtils {

// A hundred years either side of the initial year.
inline DatePickerRange gregorianRange(const DateTime &initial)
{
    return {DateTime::local(initial.year() - 100, 1, 1), DateTime::local(initial.year() + 100, 1, 1)};
}

// Gregorian bounds; the Ethiopian dialog converts them to its own calendar.
inline DatePickerRange ethiopianRange()
{
    return {DateTime::local(2000, 1, 1), DateTime::local(2050, 12, 31)};
}

inline DatePicker &choosePicker(bool useEthiopianCalendar, DatePicker &gregorian, DatePicker &ethiopian)
{
    return useEthiopianCalendar ? ethiopian : gregorian;
}

// The pickers must outlive the returned task.
inline QCoro::Task<std::optional<DateTime>> showCraftedDatePicker(
    bool useEthiopianCalendar, DatePicker &gregorian, DatePicker &ethiopian, DateTime initial)
{
    co_return co_await choosePicker(useEthiopianCalendar, gregorian, ethiopian).pick(initial);
}

}

} // namespace core
 // namespace DatePickerUtils
