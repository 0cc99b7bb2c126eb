/*
 * Switches the calendar through one shared object, reading the calendar in force before setting
 * the new one so that the two can be compared.
 */
#include "core/calendar_setting.h"

#include "core/ethiopian_calendar_service.h"

namespace core {

CalendarSetting &CalendarSetting::instance()
{
    static CalendarSetting setting;
    return setting;
}

void CalendarSetting::apply(bool useEthiopian)
{
    const bool before = EthiopianCalendarService::isEthiopianCalendar();
    EthiopianCalendarService::setCalendarType(useEthiopian);
    if (before != useEthiopian)
        emit changed(useEthiopian);
}

} // namespace core
