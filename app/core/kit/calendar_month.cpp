/*
 * Steps through months, counts their days and names them for a month grid in two calendars.
 * Gregorian answers come from QDate and Ethiopian ones from EthiopianDate, with Gregorian QDate
 * values as the form in which days enter and leave. Stepping returns a new month and leaves the
 * original unchanged.
 */
#include "core/kit/calendar_month.h"

#include "core/ethiopian_calendar_service.h"
#include "i18n/translations.h"

#include <QLocale>

namespace core {

CalendarMonth CalendarMonth::containing(PickerCalendar calendar, QDate day)
{
    if (calendar == PickerCalendar::ethiopian) {
        const EthiopianDate et = EthiopianDate::fromGregorian(day);
        return {calendar, et.year, et.month};
    }
    return {calendar, day.year(), day.month()};
}

int CalendarMonth::dayNumber(PickerCalendar calendar, QDate day)
{
    return calendar == PickerCalendar::ethiopian ? EthiopianDate::fromGregorian(day).day : day.day();
}

int CalendarMonth::dayCount() const
{
    if (calendar == PickerCalendar::gregorian)
        return QDate(year, month, 1).daysInMonth();
    if (month < 13)
        return 30;
    return EthiopianDate::hasSixPagumeDays(year) ? 6 : 5;
}

QDate CalendarMonth::dayAt(int day) const
{
    if (calendar == PickerCalendar::gregorian)
        return QDate(year, month, day);
    return EthiopianDate {year, month, day}.toGregorian();
}

CalendarMonth CalendarMonth::plusMonths(int months) const
{
    const int n = monthsInYear();
    // Counts months from year 0 so that a step can cross years: Ethiopian 2016/13 plus 1 gives
    // 26221, which is year 2017, remainder 0, so month 1.
    int index = year * n + (month - 1) + months;
    int y = index / n;
    int m = index % n;
    // Integer division rounds toward zero, so a negative index needs its remainder and year moved
    // down by one.
    if (m < 0) {
        m += n;
        --y;
    }
    return {calendar, y, m + 1};
}

CalendarMonth CalendarMonth::withYear(int y) const
{
    return {calendar, y, month};
}

QString CalendarMonth::monthName() const
{
    if (calendar == PickerCalendar::ethiopian)
        return EthiopianCalendarService::ethiopianMonthName(month);
    if (LocaleSettings::instance().currentLocale() == AppLocale::am)
        return QLocale(QLocale::Amharic, QLocale::Ethiopia).standaloneMonthName(month, QLocale::LongFormat);
    return EthiopianCalendarService::englishMonthName(month);
}

QString CalendarMonth::title() const
{
    return monthName() + u' ' + QString::number(year);
}

// Both months must be of the same calendar, because a's year length is used for both.
int monthsBetween(const CalendarMonth &a, const CalendarMonth &b)
{
    const int n = a.monthsInYear();
    return (b.year * n + b.month) - (a.year * n + a.month);
}

} // namespace core
