/*
 * Dates are converted between the calendars through a count of days from 1970-01-01, with floor
 * division so that years before zero work too. The service reads a value's own calendar day, turns
 * it into Ethiopian fields if the thread's flag is set, does its arithmetic on them and turns the
 * result back into a DateTime. The flag and the date locale belong to the calling thread, while
 * the clock is shared by the whole process. Month navigation counts thirteen months a year, but
 * addMonths and the month differences count twelve, so the two kinds of step must not be mixed.
 */
#include "core/ethiopian_calendar_service.h"
#include "core/int_math.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <atomic>

namespace core {

namespace {

// Day 0 (1970-01-01) in the day count of the Ethiopian formulas.
constexpr qint64 epochOffset = 719163;
// Makes 1970-01-01, which is day 23 of month 4 in 1962, come out as day 0: 365 * 1962 + 490 + 30 *
// 4 + 23 = 716763.
constexpr qint64 ethiopianDayOffset = 716763;

const std::array<QString, 13> &fullEthiopianNames()
{
    static const std::array<QString, 13> names = {
        QStringLiteral("መስከረም"),
        QStringLiteral("ጥቅምት"),
        QStringLiteral("ኅዳር"),
        QStringLiteral("ታኅሳስ"),
        QStringLiteral("ጥር"),
        QStringLiteral("የካቲት"),
        QStringLiteral("መጋቢት"),
        QStringLiteral("ሚያዝያ"),
        QStringLiteral("ግንቦት"),
        QStringLiteral("ሰኔ"),
        QStringLiteral("ኃምሌ"),
        QStringLiteral("ነሐሴ"),
        QStringLiteral("ጷጉሜን"),
    };
    return names;
}

// Months 3, 4, 11 and 13 are spelled differently here than in the full names.
const std::array<QString, 13> &abbreviationSourceNames()
{
    static const std::array<QString, 13> names = {
        QStringLiteral("መስከረም"),
        QStringLiteral("ጥቅምት"),
        QStringLiteral("ህዳር"),
        QStringLiteral("ታህሳስ"),
        QStringLiteral("ጥር"),
        QStringLiteral("የካቲት"),
        QStringLiteral("መጋቢት"),
        QStringLiteral("ሚያዝያ"),
        QStringLiteral("ግንቦት"),
        QStringLiteral("ሰኔ"),
        QStringLiteral("ሀምሌ"),
        QStringLiteral("ነሐሴ"),
        QStringLiteral("ጳጉሜን"),
    };
    return names;
}

const std::array<QString, 12> &englishNames()
{
    static const std::array<QString, 12> names = {
        QStringLiteral("January"),
        QStringLiteral("February"),
        QStringLiteral("March"),
        QStringLiteral("April"),
        QStringLiteral("May"),
        QStringLiteral("June"),
        QStringLiteral("July"),
        QStringLiteral("August"),
        QStringLiteral("September"),
        QStringLiteral("October"),
        QStringLiteral("November"),
        QStringLiteral("December"),
    };
    return names;
}

// The first count user-perceived characters of text.
QString leftGraphemes(const QString &text, int count)
{
    // Cuts at grapheme boundaries, because cutting at a QChar could separate a base character from
    // its combining marks. The finder returns -1 past the end, so a count larger than the text
    // yields the whole text.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++taken;
    }
    return text.left(end);
}

thread_local bool t_useEthiopian = false;

// The Gregorian month cut to its short form: English three letters, or the Amharic short name while
// the date locale is Amharic.
QString gregorianShortMonth(const QLocale &locale, int month)
{
    if (locale.language() == QLocale::Amharic)
        return locale.monthName(month, QLocale::ShortFormat);
    return EthiopianCalendarService::englishMonthName(month).left(3);
}

// Handed out by reference so that setDateLocale can assign through it. Each thread builds its own
// copy from the default on first use.
QLocale &threadDateLocale()
{
    thread_local QLocale locale = EthiopianCalendarService::defaultDateLocale();
    return locale;
}

// Not owned: replacing the pointer deletes nothing, so an installed clock must outlive its use
// through clock(). It is atomic because all threads share it.
std::atomic<Clock *> g_clock {nullptr};

// The day at a time of day, in local time or in UTC; a month or day out of range carries as in
// DateTime::local.
DateTime atTimeOfDay(bool utc, int year, int month, int day, qint64 timeMicros)
{
    // Each unit is divided out and reduced by the next larger one: 3723004005 microseconds become
    // 1 h, 2 min, 3 s, 4 ms and 5 µs.
    const int hour = int(timeMicros / DateTime::microsPerHour);
    const int minute = int(timeMicros / DateTime::microsPerMinute % 60);
    const int second = int(timeMicros / DateTime::microsPerSecond % 60);
    const int millisecond = int(timeMicros / DateTime::microsPerMilli % 1000);
    const int microsecond = int(timeMicros % 1000);
    return utc ? DateTime::utc(year, month, day, hour, minute, second, millisecond, microsecond)
               : DateTime::local(year, month, day, hour, minute, second, millisecond, microsecond);
}

DateTime withTimeOfDay(QDate day, const DateTime &source)
{
    // UTC has no offset changes, so adding the elapsed microseconds gives the same clock time. A
    // local day can be shorter or longer than 24 hours, so the local value is rebuilt from its
    // clock fields instead.
    if (source.isUtc())
        return DateTime::utcMidnight(day).addMicroseconds(source.timeOfDayMicros());
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    day.getDate(&year, &month, &dayOfMonth);
    return atTimeOfDay(false, year, month, dayOfMonth, source.timeOfDayMicros());
}

} // namespace

EthiopianDate EthiopianDate::fromDaysSinceEpoch(qint64 days)
{
    // Day 0 gives n = 719163, year = floorDiv(2866931, 1461) = 1962 and yearStart = 716620. Then
    // month = floorDiv(112, 30) + 1 = 4 and day = 2543 - 120 - 2400 = 23. 1461 is the length of
    // four years in days, and 2400 is the difference between the two offsets above, so this stays
    // the exact inverse of daysSinceEpoch only if they change together.
    const qint64 n = days + epochOffset;
    const qint64 year = floorDiv(4 * n - 9721, 1461);
    const qint64 yearStart = 365 * year + floorDiv(year, 4);
    const qint64 month = floorDiv(n - yearStart - 2431, 30) + 1;
    const qint64 day = n - yearStart - 30 * month - 2400;
    return {int(year), int(month), int(day)};
}

qint64 EthiopianDate::daysSinceEpoch() const
{
    // floorDiv(year, 4) grows by one right after a year with six Pagume days, which makes
    // 2015-13-6 and 2016-1-1 adjacent day numbers.
    return 365 * qint64(year) + floorDiv(year, 4) + 30 * qint64(month) + day - ethiopianDayOffset;
}

bool EthiopianDate::hasSixPagumeDays(int year)
{
    // floorMod keeps the four-year cycle going below zero: year -1 gives 3, where the % operator
    // would give -1.
    return floorMod(year, 4) == 3;
}

void EthiopianCalendarService::setCalendarType(bool useEthiopian)
{
    t_useEthiopian = useEthiopian;
}

bool EthiopianCalendarService::isEthiopianCalendar()
{
    return t_useEthiopian;
}

void EthiopianCalendarService::setDateLocale(const QLocale &locale)
{
    threadDateLocale() = locale;
}

QLocale EthiopianCalendarService::dateLocale()
{
    return threadDateLocale();
}

void EthiopianCalendarService::setClock(Clock *clock)
{
    g_clock.store(clock);
}

Clock &EthiopianCalendarService::clock()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread calls setClock in between.
    Clock *clock = g_clock.load();
    return clock ? *clock : Clock::system();
}

EthiopianDate EthiopianCalendarService::toEtDateFromLocalDate(const DateTime &date)
{
    return EthiopianDate::fromGregorian(date.date());
}

DateTime EthiopianCalendarService::fromEtMomentToLocalDate(const EthiopianDate &date)
{
    // The result is an instant, not a local midnight: at UTC+3 it reads 03:00 on that day. Compare
    // such values by day rather than with local midnights.
    return DateTime::fromMicrosecondsSinceEpoch(date.daysSinceEpoch() * DateTime::microsPerDay, false);
}

int EthiopianCalendarService::daysInGregorianMonth(int year, int month)
{
    // The clamp in changeYear relies on this for leap years: February has 29 days in 2024 and 28
    // in 2025.
    return QDate(year, month, 1).daysInMonth();
}

int EthiopianCalendarService::getYear(const DateTime &date)
{
    // The Ethiopian year turns in September: 2023-09-11 is still in 2015, and 2023-09-12 is the
    // first day of 2016.
    return t_useEthiopian ? toEtDateFromLocalDate(date).year : date.year();
}

int EthiopianCalendarService::getMonth(const DateTime &date)
{
    // Can be 13 in the Ethiopian calendar, so callers must not size tables or loops for twelve
    // months.
    return t_useEthiopian ? toEtDateFromLocalDate(date).month : date.month();
}

bool EthiopianCalendarService::isInYear(const DateTime &date, const DateTime &reference)
{
    return getYear(date) == getYear(reference);
}

bool EthiopianCalendarService::isInMonth(const DateTime &date, const DateTime &reference)
{
    // The year is compared as well, since the same month number recurs every year.
    return getYear(date) == getYear(reference) && getMonth(date) == getMonth(reference);
}

QString EthiopianCalendarService::formatYear(const DateTime &date)
{
    return QString::number(getYear(date));
}

QString EthiopianCalendarService::formatMonthYear(const DateTime &date)
{
    if (t_useEthiopian) {
        const EthiopianDate et = toEtDateFromLocalDate(date);
        return ethiopianMonthName(et.month) + QLatin1Char(' ') + QString::number(et.year);
    }
    return dateLocale().toString(date.date(), QStringLiteral("MMMM yyyy"));
}

QString EthiopianCalendarService::getMonthAbbreviation(const DateTime &date, int length)
{
    // The length counts user-perceived characters and is raised to at least 1, so a zero or
    // negative length still shows something. It has no effect on Gregorian dates, whose short form
    // is fixed.
    if (t_useEthiopian)
        return leftGraphemes(
            ethiopianAbbreviationSource(toEtDateFromLocalDate(date).month), std::max(length, 1));
    return gregorianShortMonth(dateLocale(), date.month());
}

QString EthiopianCalendarService::formatFullDate(
    const DateTime &date, std::optional<int> ethiopicMonthLength, std::optional<int> monthNameLength)
{
    if (t_useEthiopian) {
        const EthiopianDate et = toEtDateFromLocalDate(date);
        QString month;
        // With no length given the full name is used; otherwise ethiopicMonthLength wins over
        // monthNameLength, and the name comes from the abbreviation spellings.
        if (!ethiopicMonthLength && !monthNameLength)
            month = ethiopianMonthName(et.month);
        else
            month = getMonthAbbreviation(date, ethiopicMonthLength ? *ethiopicMonthLength : *monthNameLength);
        return QStringLiteral("%1 %2, %3").arg(month).arg(et.day).arg(et.year);
    }
    // For Gregorian dates monthNameLength only picks the layout: unset or 3 gives "Jan 5, 2024" in
    // the default locale, another value gives "5 Jan, 2024". ethiopicMonthLength is ignored here.
    if (!monthNameLength || *monthNameLength == 3)
        return dateLocale().toString(date.date(), QStringLiteral("MMM d, yyyy"));
    const QDate day = date.date();
    return QStringLiteral("%1 %2, %3")
        .arg(day.day())
        .arg(gregorianShortMonth(dateLocale(), day.month()))
        .arg(day.year());
}

DateTime EthiopianCalendarService::getFirstDayOfYear(const DateTime &date)
{
    if (t_useEthiopian)
        return fromEtMomentToLocalDate({toEtDateFromLocalDate(date).year, 1, 1});
    return DateTime::local(date.year(), 1, 1);
}

DateTime EthiopianCalendarService::getLastDayOfYear(const DateTime &date)
{
    if (t_useEthiopian) {
        const int year = toEtDateFromLocalDate(date).year;
        // The last day depends on the year: 2015 ends on 13/6 and 2016 on 13/5.
        return fromEtMomentToLocalDate({year, 13, EthiopianDate::hasSixPagumeDays(year) ? 6 : 5});
    }
    return DateTime::local(date.year(), 12, 31);
}

DateTime EthiopianCalendarService::getFirstDayOfMonth(const DateTime &date)
{
    if (t_useEthiopian) {
        const EthiopianDate et = toEtDateFromLocalDate(date);
        return fromEtMomentToLocalDate({et.year, et.month, 1});
    }
    const QDate day = date.date();
    return DateTime::local(day.year(), day.month(), 1);
}

DateTime EthiopianCalendarService::getFirstDayOfCurrentMonth()
{
    const DateTime now = clock().now();
    if (t_useEthiopian)
        return getFirstDayOfMonth(now.toUtc());
    return getFirstDayOfMonth(now.toLocal());
}

DateTime EthiopianCalendarService::getDateForMonth(int year, int month)
{
    if (t_useEthiopian) {
        // Thirteen months a year, so a month out of range carries like the Gregorian one does.
        const qint64 index = qint64(year) * 13 + (month - 1);
        // For 2016, month 14 gives index 26221, which is month 1 of 2017, and month 0 gives month
        // 13 of 2015.
        return fromEtMomentToLocalDate({int(floorDiv(index, 13)), int(floorMod(index, 13)) + 1, 1});
    }
    return DateTime::local(year, month, 1);
}

DateTime EthiopianCalendarService::getCurrentDate()
{
    const DateTime now = clock().now().toLocal();
    if (t_useEthiopian)
        return DateTime::fromMillisecondsSinceEpoch(now.millisecondsSinceEpoch(), false);
    return now;
}

DateTime EthiopianCalendarService::changeYear(const DateTime &date, int years)
{
    if (t_useEthiopian) {
        EthiopianDate et = toEtDateFromLocalDate(date);
        et.year += years;
        // Day 6 of month 13 exists only in some years. Left alone it would count on into month 1
        // of the following year, so 2015-13-6 plus one year becomes 2016-13-5.
        if (et.month == 13 && et.day == 6 && !EthiopianDate::hasSixPagumeDays(et.year))
            et.day = 5;
        return fromEtMomentToLocalDate(et);
    }
    const QDate day = date.date();
    const int year = day.year() + years;
    // The day is clamped to the target month: 2024-02-29 plus one year is 2025-02-28, where an
    // unclamped day would carry into March. The time of day is dropped.
    return DateTime::local(year, day.month(), std::min(day.day(), daysInGregorianMonth(year, day.month())));
}

DateTime EthiopianCalendarService::changeMonth(const DateTime &date, int months)
{
    if (t_useEthiopian) {
        const EthiopianDate et = toEtDateFromLocalDate(date);
        // The month is made zero-based so that floor division finds the year: from month 1, -1
        // gives k = -1, which is month 13 of the previous year. The result is the first of the
        // month, whatever day came in.
        const qint64 k = qint64(et.month) - 1 + months;
        return fromEtMomentToLocalDate({et.year + int(floorDiv(k, 13)), int(floorMod(k, 13)) + 1, 1});
    }
    const QDate day = date.date();
    return DateTime::local(day.year(), day.month() + months, 1);
}

DateTime EthiopianCalendarService::addMonths(const DateTime &date, int months)
{
    // The result keeps the argument's zone, so a UTC value is not shifted by the local offset.
    if (!t_useEthiopian) {
        // Its fields read once: a schedule adds months for every term.
        const DateTime::Fields fields = date.fields();
        int year = 0;
        int month = 0;
        int day = 0;
        fields.date.getDate(&year, &month, &day);
        // The day is not clamped here, so one month after 2024-01-31 is February 31, which carries
        // to March 2.
        return atTimeOfDay(date.isUtc(), year, month + months, day, fields.timeMicros);
    }
    // The value's own calendar day, not its UTC day: east of UTC a local midnight lies on the
    // previous UTC day, which would make every due date of a schedule a day late.
    const EthiopianDate et = toEtDateFromLocalDate(date);
    EthiopianDate target;
    if (et.month == 13) {
        // Pagume counts as Meskerem 1 of the next year.
        target = {et.year + 1 + int(floorDiv(months, 12)), int(floorMod(months, 12)) + 1, 1};
    } else {
        // Twelve months a year, so a result never falls in Pagume and, as those months all have 30
        // days, the day always fits. Month 11 of 2015 plus 3 gives k = 13, month 2 of 2016.
        const qint64 k = qint64(et.month) - 1 + months;
        target = {et.year + int(floorDiv(k, 12)), int(floorMod(k, 12)) + 1, et.day};
    }
    return withTimeOfDay(target.toGregorian(), date);
}

int EthiopianCalendarService::calculateMonthsBetween(const DateTime &start, const DateTime &end)
{
    if (end.isBefore(start))
        return 0;
    int startYear, startMonth, startDay, endYear, endMonth, endDay;
    if (t_useEthiopian) {
        const EthiopianDate s = toEtDateFromLocalDate(start);
        const EthiopianDate e = toEtDateFromLocalDate(end);
        startYear = s.year, startMonth = s.month, startDay = s.day;
        endYear = e.year, endMonth = e.month, endDay = e.day;
    } else {
        start.date().getDate(&startYear, &startMonth, &startDay);
        end.date().getDate(&endYear, &endMonth, &endDay);
    }
    // Counts started months: January 15 to March 15 gives 2, and to March 16 gives 3. An earlier
    // end day takes nothing off, so March 10 gives 2 as well. With twelve months a year, month 13
    // counts the same as month 1 of the next year, in line with addMonths.
    return (endYear - startYear) * 12 + (endMonth - startMonth) + (endDay > startDay ? 1 : 0);
}

int EthiopianCalendarService::calculateFullMonthsBetween(const DateTime &start, const DateTime &end)
{
    if (end.isBefore(start))
        return 0;
    // addMonths grows with the count, so the largest count that does not pass the end is found by
    // stepping from the started months instead of counting up from one.
    const auto fits = [&](int k) { return !addMonths(start, k).isAfter(end); };
    // From January 15 to March 10 the estimate is 2, but March 15 lies past the end, so it drops
    // to 1. The second loop raises an estimate that was too low. Zero is accepted untested,
    // because adding 0 months to a Pagume date can itself pass the end.
    int k = std::max(calculateMonthsBetween(start, end), 0);
    while (k > 0 && !fits(k))
        --k;
    while (fits(k + 1))
        ++k;
    return k;
}

int EthiopianCalendarService::getDaysDifference(const DateTime &from, const DateTime &to)
{
    // Counts calendar days, not spans of 24 hours: 23:00 to 01:00 the next day is 1. Negative when
    // to is earlier, and the same under either calendar.
    return int(daysSinceEpoch(to.date()) - daysSinceEpoch(from.date()));
}

QString EthiopianCalendarService::ethiopianMonthName(int month)
{
    // A month out of range yields an empty string instead of reading outside the array.
    return month >= 1 && month <= 13 ? fullEthiopianNames()[month - 1] : QString();
}

QString EthiopianCalendarService::ethiopianAbbreviationSource(int month)
{
    return month >= 1 && month <= 13 ? abbreviationSourceNames()[month - 1] : QString();
}

QString EthiopianCalendarService::englishMonthName(int month)
{
    return month >= 1 && month <= 12 ? englishNames()[month - 1] : QString();
}

} // namespace core
