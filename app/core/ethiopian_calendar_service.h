#pragma once

#include "core/clock.h"
#include "core/date_time.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace core {

// A day of the Ethiopian calendar: months 1 to 12 have 30 days, month 13 (Pagume) has 5, or 6 in a
// year Y with Y mod 4 = 3.
struct EthiopianDate {
    int year = 0;
    int month = 1;
    int day = 1;

    static EthiopianDate fromDaysSinceEpoch(qint64 days);
    static EthiopianDate fromGregorian(QDate date) { return fromDaysSinceEpoch(core::daysSinceEpoch(date)); }
    // Days from 1970-01-01; fields are not range-checked, so out-of-range days count on linearly.
    qint64 daysSinceEpoch() const;
    QDate toGregorian() const { return dateFromDaysSinceEpoch(daysSinceEpoch()); }

    static bool hasSixPagumeDays(int year);

    bool operator==(const EthiopianDate &) const = default;
};

// How dates are counted and written: Gregorian or Ethiopian, by the user's calendar setting. The
// choice and the date locale are per thread, so a background worker sets its own from its input.
class EthiopianCalendarService {
public:
    EthiopianCalendarService() = delete;

    // true: Ethiopian. Gregorian until first set on a thread.
    static void setCalendarType(bool useEthiopian);
    static bool isEthiopianCalendar();

    // The locale of the Gregorian date patterns on this thread; en_US unless a renderer sets its own.
    // On the UI thread it follows the interface language (Amharic month and day names in Amharic).
    static void setDateLocale(const QLocale &locale);
    static QLocale dateLocale();
    static QLocale defaultDateLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }

    // The source of the current time; nullptr restores the system clock.
    static void setClock(Clock *clock);
    static Clock &clock();

    static int getYear(const DateTime &date);
    static int getMonth(const DateTime &date);
    static bool isInYear(const DateTime &date, const DateTime &reference);
    static bool isInMonth(const DateTime &date, const DateTime &reference);

    static QString formatYear(const DateTime &date);
    static QString formatMonthYear(const DateTime &date);
    static QString getMonthAbbreviation(const DateTime &date, int length);
    static QString formatFullDate(const DateTime &date, std::optional<int> ethiopicMonthLength = std::nullopt,
        std::optional<int> monthNameLength = std::nullopt);

    // Ethiopian results are Ethiopian days as values (UTC midnight, returned local); Gregorian
    // results are local midnights.
    static DateTime getFirstDayOfYear(const DateTime &date);
    static DateTime getLastDayOfYear(const DateTime &date);
    static DateTime getFirstDayOfMonth(const DateTime &date);
    static DateTime getFirstDayOfCurrentMonth();
    static DateTime getDateForMonth(int year, int month);
    static DateTime getCurrentDate();

    static DateTime changeYear(const DateTime &date, int years);
    static DateTime changeMonth(const DateTime &date, int months);
    static DateTime addMonths(const DateTime &date, int months);

    static int calculateMonthsBetween(const DateTime &start, const DateTime &end);
    static int calculateFullMonthsBetween(const DateTime &start, const DateTime &end);
    static int getDaysDifference(const DateTime &from, const DateTime &to);

    // Month names, used whatever the interface language; month 1 to 13 (1 to 12 for English).
    static QString ethiopianMonthName(int month);
    static QString ethiopianAbbreviationSource(int month);
    static QString englishMonthName(int month);

private:
    // The value's calendar day in its own zone, converted; the zone never moves the day.
    static EthiopianDate toEtDateFromLocalDate(const DateTime &date);
    // UTC midnight at the start of the Ethiopian day, as a local value.
    static DateTime fromEtMomentToLocalDate(const EthiopianDate &date);
    static int daysInGregorianMonth(int year, int month);
};

// Sets the thread's calendar for one computation and puts the one before back on every way out.
class CalendarScope {
public:
    explicit CalendarScope(bool useEthiopian) : m_previous(EthiopianCalendarService::isEthiopianCalendar())
    {
        EthiopianCalendarService::setCalendarType(useEthiopian);
    }
    ~CalendarScope() { EthiopianCalendarService::setCalendarType(m_previous); }
    CalendarScope(const CalendarScope &) = delete;
    CalendarScope &operator=(const CalendarScope &) = delete;

private:
    bool m_previous;
};

} // namespace core
