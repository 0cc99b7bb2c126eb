#pragma once

#include <QDate>
#include <QString>

namespace core {

enum class PickerCalendar { gregorian, ethiopian };

// One month of a calendar as a month grid shows it. Ethiopian months 1 to 12 have 30 days and
// month 13 (Pagume) 5 or 6; every day maps to one Gregorian day, which is what the store keeps.
struct CalendarMonth {
    PickerCalendar calendar = PickerCalendar::gregorian;
    int year = 2000;
    int month = 1;

    // The month of the calendar that holds the Gregorian day.
    static CalendarMonth containing(PickerCalendar calendar, QDate day);
    // The day's number within its month of the calendar.
    static int dayNumber(PickerCalendar calendar, QDate day);

    int monthsInYear() const { return calendar == PickerCalendar::ethiopian ? 13 : 12; }
    int dayCount() const;
    // The Gregorian day of day `day` (1-based) of this month.
    QDate dayAt(int day) const;
    QDate firstDay() const { return dayAt(1); }
    QDate lastDay() const { return dayAt(dayCount()); }
    // Empty cells before day 1 in a week that starts on Sunday.
    int leadingBlanks() const { return firstDay().dayOfWeek() % 7; }
    CalendarMonth plusMonths(int months) const;
    // Same month number in another year, the last month when that year has fewer.
    CalendarMonth withYear(int year) const;
    // Month name and year, in the interface language for Gregorian months and in the Ethiopian
    // names otherwise.
    QString title() const;
    QString monthName() const;

    bool operator==(const CalendarMonth &) const = default;
};

// Months from a to b (positive when b is later).
int monthsBetween(const CalendarMonth &a, const CalendarMonth &b);

} // namespace core
