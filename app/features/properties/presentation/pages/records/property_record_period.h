#pragma once

#include "core/date_time.h"
#include "core/ethiopian_calendar_service.h"
#include "i18n/translations.h"

namespace properties {

// The month or the year that holds the anchor, in the calendar in force: the span records are
// read for, its start included and its end not.
struct PropertyRecordPeriod {
    bool monthly = false;
    core::DateTime anchor;

    core::DateTime start() const
    {
        return monthly ? core::EthiopianCalendarService::getFirstDayOfMonth(anchor)
                       : core::EthiopianCalendarService::getFirstDayOfYear(anchor);
    }
    core::DateTime end() const { return moved(1); }
    // "Dec 2026" or "2026" in the calendar in force.
    QString label() const
    {
        return monthly ? core::EthiopianCalendarService::formatMonthYear(start())
                       : core::EthiopianCalendarService::formatYear(start());
    }
    // The label as a screen reader reads the button that opens the month or year picker.
    QString pickerName() const
    {
        return SlangUtils::tr(monthly ? QStringLiteral("selectMonth") : QStringLiteral("selectYear"))
            + QStringLiteral(": ") + label();
    }
    // The start of the period `steps` months or years on.
    core::DateTime moved(int steps) const
    {
        return monthly ? core::EthiopianCalendarService::changeMonth(start(), steps)
                       : core::EthiopianCalendarService::changeYear(start(), steps);
    }
};

} // namespace properties
