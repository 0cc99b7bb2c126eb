/*
 * Checks date conversion, formatting, month arithmetic and counting in a Gregorian and an
 * Ethiopian mode, and then the choice of date picker. The service is used through static calls
 * whose results depend on a calendar choice, a date locale and a clock set beforehand. Most tests
 * walk a table, set the mode for each row and compare the results, and the fixture restores the
 * defaults afterwards. Expected Ethiopian dates are built by small helpers on the same conversion
 * that is under test, so the conversion itself is first pinned to known days. Several cases hinge
 * on whether a day is taken from local time or from UTC.
 */
#include "core/date_picker_utils.h"
#include "core/ethiopian_calendar_service.h"

#include "support/event_loop.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

// Readable failure messages; internal so it cannot clash with another test file's printer.
using Cal = core::EthiopianCalendarService;

namespace {

// Expectations built on this inherit any error in toGregorian(), which is why KnownDays compares
// it with written-out dates.
QDate gregorianOf(int year, int month, int day)
{
    return core::EthiopianDate {year, month, day}.toGregorian();
}

// A local value at the given local time on an Ethiopian day.
core::DateTime etLocal(int year, int month, int day, int hour = 0, int minute = 0)
{
    // Only the date is converted; hour and minute are ordinary clock time counted from midnight.
    // For example, 2017-1-1 at 9:45 becomes 2024-09-11 09:45 local.
    const QDate g = gregorianOf(year, month, day);
    return core::DateTime::local(g.year(), g.month(), g.day(), hour, minute);
}

// The UTC counterpart of etLocal, for cases where the value's own UTC day must count and the
// result must stay in UTC.
core::DateTime etUtc(int year, int month, int day, int hour = 0, int minute = 0)
{
    const QDate g = gregorianOf(year, month, day);
    return core::DateTime::utc(g.year(), g.month(), g.day(), hour, minute);
}

// The service's Ethiopian day value: UTC midnight of the day, as a local value.
core::DateTime etMoment(int year, int month, int day)
{
    // Not the same instant as etLocal() outside UTC. For 2017-1-1 it is 2024-09-11 00:00 UTC,
    // which reads 03:00 in a zone three hours ahead and falls on the previous local day west of
    // UTC.
    return core::DateTime::utcMidnight(gregorianOf(year, month, day)).toLocal();
}

const char *modeName(bool ethiopian)
{
    return ethiopian ? "ethiopian" : "gregorian";
}

// Local midnight in such a zone is 21:00 UTC of the day before, so UTC midnight of the same date
// comes three hours later. Only this one date is probed.
bool localZoneIsUtcPlusThree()
{
    const core::DateTime local = core::DateTime::local(2024, 9, 11);
    return local.microsecondsTo(core::DateTime::utc(2024, 9, 11)) == 3 * core::DateTime::microsPerHour;
}

class CalendarService : public ::testing::Test {
protected:
    // These settings are static and would leak into the next test on this thread. The clock must
    // be reset too, because it points at a FakeClock local to the test body.
    void TearDown() override
    {
        Cal::setCalendarType(false);
        Cal::setDateLocale(Cal::defaultDateLocale());
        Cal::setClock(nullptr);
    }
};

using CalendarText = CalendarService;
using CalendarBoundaries = CalendarService;
using CalendarMoving = CalendarService;
using CalendarAddMonths = CalendarService;
using CalendarCounting = CalendarService;
using CalendarCurrentTime = CalendarService;
using CalendarState = CalendarService;

} // namespace

TEST(CalendarConversion, KnownDays)
{
    // The rows cluster around the new year, where the calendars are easiest to get a day wrong.
    // 2015 has a sixth day in month 13, on 2023-09-11, so 2016 starts on September 12; 2016 has
    // only five, so 2017 starts on September 11.
    struct Case {
        QDate gregorian;
        core::EthiopianDate ethiopian;
    } cases[] = {
        {QDate(2024, 9, 11), {2017, 1, 1}},
        {QDate(2023, 9, 12), {2016, 1, 1}},
        {QDate(2023, 9, 11), {2015, 13, 6}},
        {QDate(2024, 9, 10), {2016, 13, 5}},
        {QDate(2024, 1, 7), {2016, 4, 28}},
        {QDate(1970, 1, 1), {1962, 4, 23}},
        {QDate(2024, 10, 11), {2017, 2, 1}},
    };
    for (const Case &c : cases) {
        const core::EthiopianDate et = core::EthiopianDate::fromGregorian(c.gregorian);
        EXPECT_EQ(et.year, c.ethiopian.year) << c.gregorian.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(et.month, c.ethiopian.month) << c.gregorian.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(et.day, c.ethiopian.day) << c.gregorian.toString(Qt::ISODate).toStdString();
        // Checks the opposite direction from the written-out Ethiopian date, so an error that
        // cancels out in a round trip would still show.
        EXPECT_EQ(c.ethiopian.toGregorian(), c.gregorian);
    }
}

TEST(CalendarConversion, EveryDayRoundTripsAndFollowsTheMonthLengths)
{
    // Starts one day before the loop, so its first day already has a predecessor to compare with.
    core::EthiopianDate previous = core::EthiopianDate::fromGregorian(QDate(1899, 12, 31));
    // The range includes 1900 and 2100, which have no February 29 in the Gregorian calendar, so
    // the distance between the two calendars changes inside it.
    for (QDate day(1900, 1, 1); day <= QDate(2100, 12, 31); day = day.addDays(1)) {
        const core::EthiopianDate et = core::EthiopianDate::fromGregorian(day);
        ASSERT_EQ(et.toGregorian(), day);
        // Months 1 to 12 have 30 days each, and month 13 has 5 or 6 depending on the year.
        const int previousMonthLength = previous.month < 13  ? 30
            : core::EthiopianDate::hasSixPagumeDays(previous.year) ? 6
                                                             : 5;
        // Each day must be the exact successor of the one before: next day, else first of the next
        // month, else first of the next year. A round trip alone would not notice a skipped or
        // invented date.
        if (previous.day < previousMonthLength) {
            ASSERT_EQ(et, (core::EthiopianDate {previous.year, previous.month, previous.day + 1}));
        } else if (previous.month < 13) {
            ASSERT_EQ(et, (core::EthiopianDate {previous.year, previous.month + 1, 1}));
        } else {
            ASSERT_EQ(et, (core::EthiopianDate {previous.year + 1, 1, 1}));
        }
        previous = et;
    }
}

TEST_F(CalendarText, FormatsInBothCalendars)
{
    struct Case {
        bool ethiopian;
        core::DateTime date;
        QString fullDate;
        // Result with 3 as the second argument. It shortens the Ethiopian month name, as from
        // መስከረም to መስከ, and leaves the Gregorian text unchanged.
        QString ethiopicLength3;
        // Result with 4 as the third argument. In Ethiopian mode it is again a cut length, but in
        // Gregorian mode it switches to a day-first layout, "11 Sep, 2024".
        QString monthNameLength4;
        QString monthYear;
        QString abbreviation2;
        QString year;
    } cases[] = {
        {false, core::DateTime::local(2024, 9, 11), "Sep 11, 2024", "Sep 11, 2024", "11 Sep, 2024",
            "September 2024", "Sep", "2024"},
        {false, core::DateTime::local(2024, 3, 5, 23, 30), "Mar 5, 2024", "Mar 5, 2024", "5 Mar, 2024",
            "March 2024", "Mar", "2024"},
        // The value's own calendar day, also for a UTC value late in the day.
        {false, core::DateTime::utc(2024, 3, 5, 23, 30), "Mar 5, 2024", "Mar 5, 2024", "5 Mar, 2024", "March 2024",
            "Mar", "2024"},
        {true, core::DateTime::local(2024, 9, 11), "መስከረም 1, 2017", "መስከ 1, 2017", "መስከረ 1, 2017", "መስከረም 2017",
            "መስ", "2017"},
        {true, core::DateTime::local(2024, 9, 11, 23, 59), "መስከረም 1, 2017", "መስከ 1, 2017", "መስከረ 1, 2017",
            "መስከረም 2017", "መስ", "2017"},
        {true, core::DateTime::utc(2024, 9, 10, 23, 30), "ጷጉሜን 5, 2016", "ጳጉሜ 5, 2016", "ጳጉሜን 5, 2016", "ጷጉሜን 2016",
            "ጳጉ", "2016"},
        // Months 3 and 13 cut their abbreviations from differently spelled names.
        {true, etLocal(2017, 3, 5), "ኅዳር 5, 2017", "ህዳር 5, 2017", "ህዳር 5, 2017", "ኅዳር 2017", "ህዳ", "2017"},
        {true, etLocal(2015, 13, 6, 12), "ጷጉሜን 6, 2015", "ጳጉሜ 6, 2015", "ጳጉሜን 6, 2015", "ጷጉሜን 2015", "ጳጉ",
            "2015"},
        {true, etLocal(2016, 11, 30), "ኃምሌ 30, 2016", "ሀምሌ 30, 2016", "ሀምሌ 30, 2016", "ኃምሌ 2016", "ሀም",
            "2016"},
    };
    for (const Case &c : cases) {
        Cal::setCalendarType(c.ethiopian);
        // Names the mode and date of a failing row, which the loop would otherwise hide.
        const std::string label
            = std::string(modeName(c.ethiopian)) + " " + c.date.toIso8601String().toStdString();
        EXPECT_EQ(Cal::formatFullDate(c.date), c.fullDate) << label;
        EXPECT_EQ(Cal::formatFullDate(c.date, 3), c.ethiopicLength3) << label;
        EXPECT_EQ(Cal::formatFullDate(c.date, std::nullopt, 4), c.monthNameLength4) << label;
        EXPECT_EQ(Cal::formatMonthYear(c.date), c.monthYear) << label;
        EXPECT_EQ(Cal::getMonthAbbreviation(c.date, 2), c.abbreviation2) << label;
        EXPECT_EQ(Cal::formatYear(c.date), c.year) << label;
    }
}

TEST_F(CalendarText, NamedLengthsChooseTheMonthText)
{
    const core::DateTime meskerem1 = core::DateTime::local(2024, 9, 11);
    Cal::setCalendarType(true);
    EXPECT_EQ(Cal::formatFullDate(meskerem1, std::nullopt, 3), QStringLiteral("መስከ 1, 2017"));
    // ethiopicMonthLength wins over monthNameLength.
    EXPECT_EQ(Cal::formatFullDate(meskerem1, 2, 4), QStringLiteral("መስ 1, 2017"));

    Cal::setCalendarType(false);
    // A length of 3 keeps the usual Gregorian layout, while the 4 and 5 used in other checks put
    // the day first.
    EXPECT_EQ(Cal::formatFullDate(meskerem1, std::nullopt, 3), QStringLiteral("Sep 11, 2024"));
    // The Ethiopian length 3 is ignored here and the 5 picks the day-first layout, yet the month
    // is still cut to "Sep" rather than to five letters.
    EXPECT_EQ(Cal::formatFullDate(meskerem1, 3, 5), QStringLiteral("11 Sep, 2024"));
}

TEST_F(CalendarText, AbbreviationLengthIsCountedInSyllables)
{
    const core::DateTime meskerem1 = core::DateTime::local(2024, 9, 11);
    struct Case {
        int length;
        QString ethiopian;
    } cases[] = {{-2, "መ"}, {0, "መ"}, {1, "መ"}, {3, "መስከ"}, {5, "መስከረም"}, {40, "መስከረም"}};
    for (const Case &c : cases) {
        Cal::setCalendarType(true);
        EXPECT_EQ(Cal::getMonthAbbreviation(meskerem1, c.length), c.ethiopian) << c.length;
        Cal::setCalendarType(false);
        // The Gregorian abbreviation ignores the requested length, even a negative one.
        EXPECT_EQ(Cal::getMonthAbbreviation(meskerem1, c.length), QStringLiteral("Sep")) << c.length;
    }
}

TEST_F(CalendarText, GregorianPatternsFollowTheThreadsDateLocale)
{
    const core::DateTime date = core::DateTime::local(2024, 9, 11);
    Cal::setDateLocale(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(Cal::formatMonthYear(date), QStringLiteral("septembre 2024"));
    // Another thread keeps the default locale.
    QString otherThread;
    // Joining at once makes the result readable on the next line without a data race, and keeps
    // the captured references alive for the thread.
    std::thread([&] { otherThread = Cal::formatMonthYear(date); }).join();
    EXPECT_EQ(otherThread, QStringLiteral("September 2024"));
    // The cut abbreviation stays English.
    EXPECT_EQ(Cal::formatFullDate(date, std::nullopt, 4), QStringLiteral("11 Sep, 2024"));

    Cal::setDateLocale(Cal::defaultDateLocale());
    EXPECT_EQ(Cal::formatMonthYear(date), QStringLiteral("September 2024"));
}

TEST_F(CalendarState, ChoiceIsPerThreadAndStartsGregorian)
{
    Cal::setCalendarType(true);
    // Starts as the opposite of what is expected, as does the year below, so the checks fail if
    // the thread never writes them.
    bool otherThreadEthiopian = true;
    int otherThreadYear = 0;
    std::thread([&] {
        otherThreadEthiopian = Cal::isEthiopianCalendar();
        otherThreadYear = Cal::getYear(core::DateTime::local(2024, 9, 11));
    }).join();
    EXPECT_FALSE(otherThreadEthiopian);
    EXPECT_EQ(otherThreadYear, 2024);
    EXPECT_TRUE(Cal::isEthiopianCalendar());
    // The same date gives 2017 here and 2024 on the other thread, so neither thread's choice
    // affected the other.
    EXPECT_EQ(Cal::getYear(core::DateTime::local(2024, 9, 11)), 2017);
}

TEST_F(CalendarState, YearAndMonthMembership)
{
    // September 10 and 11, 2024 share a Gregorian month but lie on either side of the Ethiopian
    // new year, so the same pair is true/true in one mode and false/false in the other. The first
    // Ethiopian month of 2017 runs from September 11 to October 10, which makes October 11 the
    // first day outside it.
    struct Case {
        bool ethiopian;
        core::DateTime date;
        core::DateTime reference;
        bool inYear;
        bool inMonth;
    } cases[] = {
        {false, core::DateTime::local(2024, 9, 10), core::DateTime::local(2024, 9, 11, 23, 59), true, true},
        {false, core::DateTime::local(2024, 1, 1), core::DateTime::local(2024, 12, 31), true, false},
        {false, core::DateTime::local(2023, 12, 31, 23, 59), core::DateTime::local(2024, 1, 1), false, false},
        {true, core::DateTime::local(2024, 9, 10), core::DateTime::local(2024, 9, 11), false, false},
        {true, core::DateTime::local(2024, 9, 11), core::DateTime::local(2024, 10, 10, 23, 59), true, true},
        {true, core::DateTime::local(2024, 9, 11), core::DateTime::local(2024, 10, 11), true, false},
        {true, etLocal(2016, 12, 30), etLocal(2016, 13, 1), true, false},
    };
    for (const Case &c : cases) {
        Cal::setCalendarType(c.ethiopian);
        const std::string label
            = std::string(modeName(c.ethiopian)) + " " + c.date.toIso8601String().toStdString();
        EXPECT_EQ(Cal::isInYear(c.date, c.reference), c.inYear) << label;
        EXPECT_EQ(Cal::isInMonth(c.date, c.reference), c.inMonth) << label;
    }
    Cal::setCalendarType(true);
    // Month 13 is reported as 13, not folded into a neighbouring month.
    EXPECT_EQ(Cal::getMonth(etLocal(2016, 13, 2)), 13);
    Cal::setCalendarType(false);
    EXPECT_EQ(Cal::getMonth(core::DateTime::local(2024, 9, 11)), 9);
}

TEST_F(CalendarBoundaries, YearAndMonthBoundaries)
{
    // Gregorian boundaries are local midnights even for a UTC input, while Ethiopian ones are UTC
    // midnights shown as local values. The UTC row at 23:30 on December 31 must stay in 2024,
    // although that instant is already January 1 in zones to the east.
    struct Case {
        bool ethiopian;
        core::DateTime date;
        core::DateTime firstOfYear;
        core::DateTime lastOfYear;
        core::DateTime firstOfMonth;
    } cases[] = {
        {false, core::DateTime::local(2024, 2, 29, 18), core::DateTime::local(2024, 1, 1), core::DateTime::local(2024, 12, 31),
            core::DateTime::local(2024, 2, 1)},
        {false, core::DateTime::utc(2024, 12, 31, 23, 30), core::DateTime::local(2024, 1, 1),
            core::DateTime::local(2024, 12, 31), core::DateTime::local(2024, 12, 1)},
        // 2015 mod 4 = 3: six Pagume days.
        {true, etLocal(2015, 5, 10, 9), etMoment(2015, 1, 1), etMoment(2015, 13, 6), etMoment(2015, 5, 1)},
        {true, etLocal(2016, 1, 1), etMoment(2016, 1, 1), etMoment(2016, 13, 5), etMoment(2016, 1, 1)},
        {true, etLocal(2016, 13, 3, 23), etMoment(2016, 1, 1), etMoment(2016, 13, 5), etMoment(2016, 13, 1)},
    };
    for (const Case &c : cases) {
        Cal::setCalendarType(c.ethiopian);
        const std::string label
            = std::string(modeName(c.ethiopian)) + " " + c.date.toIso8601String().toStdString();
        EXPECT_EQ(Cal::getFirstDayOfYear(c.date), c.firstOfYear) << label;
        EXPECT_EQ(Cal::getLastDayOfYear(c.date), c.lastOfYear) << label;
        EXPECT_EQ(Cal::getFirstDayOfMonth(c.date), c.firstOfMonth) << label;
    }
}

TEST_F(CalendarBoundaries, EthiopianDayValueIsUtcMidnightAsLocal)
{
    Cal::setCalendarType(true);
    // October 1, 2024 lies in Ethiopian 2017, whose first day is September 11.
    const core::DateTime first = Cal::getFirstDayOfYear(core::DateTime::local(2024, 10, 1));
    // The value is marked as local although it stands for UTC midnight, so callers who read its
    // local hour see the zone offset instead of 0.
    EXPECT_FALSE(first.isUtc());
    EXPECT_EQ(first.toUtc(), core::DateTime::utc(2024, 9, 11));
}

TEST_F(CalendarBoundaries, DateForMonth)
{
    // Month numbers outside the year carry over, with 12 months to a Gregorian year and 13 to an
    // Ethiopian one. So month 14 of 2024 is February 2025, but month 14 of 2016 is month 1 of
    // 2017, and month 0 is the last month of the year before.
    struct Case {
        bool ethiopian;
        int year;
        int month;
        core::DateTime expected;
    } cases[] = {
        {false, 2024, 2, core::DateTime::local(2024, 2, 1)},
        {false, 2024, 14, core::DateTime::local(2025, 2, 1)},
        {false, 2024, 0, core::DateTime::local(2023, 12, 1)},
        {true, 2017, 1, etMoment(2017, 1, 1)},
        {true, 2016, 13, etMoment(2016, 13, 1)},
        {true, 2016, 14, etMoment(2017, 1, 1)},
        {true, 2017, 0, etMoment(2016, 13, 1)},
    };
    for (const Case &c : cases) {
        Cal::setCalendarType(c.ethiopian);
        EXPECT_EQ(Cal::getDateForMonth(c.year, c.month), c.expected)
            << modeName(c.ethiopian) << " " << c.year << "-" << c.month;
    }
}

TEST_F(CalendarMoving, ChangeMonthAndYear)
{
    struct Case {
        bool ethiopian;
        core::DateTime date;
        int months;
        int years;
        // Always the first of the target month, with the time of day dropped. Month 13 counts as a
        // step of its own: from 2016-5, going back 27 steps of 13 to a year gives 2014-4.
        core::DateTime changedMonth;
        // Keeps month and day, but shortens a day the target year lacks. February 29, 2024 becomes
        // February 28 in 2025 and stays the 29th in 2028; day 6 of month 13 in 2015 becomes day 5
        // in 2016 and stays 6 in 2019.
        core::DateTime changedYear;
    } cases[] = {
        {false, core::DateTime::local(2024, 1, 31, 10), 1, 1, core::DateTime::local(2024, 2, 1),
            core::DateTime::local(2025, 1, 31)},
        {false, core::DateTime::local(2024, 2, 29), -2, 1, core::DateTime::local(2023, 12, 1),
            core::DateTime::local(2025, 2, 28)},
        {false, core::DateTime::local(2024, 2, 29), 11, 4, core::DateTime::local(2025, 1, 1),
            core::DateTime::local(2028, 2, 29)},
        {true, etLocal(2015, 13, 3, 15), 1, 1, etMoment(2016, 1, 1), etMoment(2016, 13, 3)},
        {true, etLocal(2016, 1, 20), -1, -1, etMoment(2015, 13, 1), etMoment(2015, 1, 20)},
        {true, etLocal(2015, 13, 6), 0, 1, etMoment(2015, 13, 1), etMoment(2016, 13, 5)},
        {true, etLocal(2015, 13, 6), 14, 4, etMoment(2017, 1, 1), etMoment(2019, 13, 6)},
        {true, etLocal(2016, 5, 10), -27, -1, etMoment(2014, 4, 1), etMoment(2015, 5, 10)},
    };
    for (const Case &c : cases) {
        Cal::setCalendarType(c.ethiopian);
        const std::string label
            = std::string(modeName(c.ethiopian)) + " " + c.date.toIso8601String().toStdString();
        EXPECT_EQ(Cal::changeMonth(c.date, c.months), c.changedMonth) << label << " months " << c.months;
        EXPECT_EQ(Cal::changeYear(c.date, c.years), c.changedYear) << label << " years " << c.years;
    }
}

TEST_F(CalendarAddMonths, KeepsTimeOfDayAndZone)
{
    // Unlike changeMonth, this counts twelve months to an Ethiopian year and steps over month 13:
    // 2016-12-10 plus 1 is 2017-1-10. A start inside month 13 is first moved to day 1 of the next
    // year, so even adding 0 changes it: 2016-13-3 becomes 2017-1-1, and adding 1 gives 2017-2-1.
    struct Case {
        bool ethiopian;
        core::DateTime date;
        int months;
        // Keeps the input's clock time and its UTC or local marking. A Gregorian January 31 plus
        // one month means February 31, which runs on to March 2 in 2024 and March 3 in 2023.
        core::DateTime expected;
    } cases[] = {
        // Gregorian days roll over instead of being clamped.
        {false, core::DateTime::local(2024, 1, 31, 8, 15), 1, core::DateTime::local(2024, 3, 2, 8, 15)},
        {false, core::DateTime::local(2023, 1, 31), 1, core::DateTime::local(2023, 3, 3)},
        {false, core::DateTime::local(2024, 3, 31), 1, core::DateTime::local(2024, 5, 1)},
        {false, core::DateTime::local(2024, 1, 15, 10, 30), 12, core::DateTime::local(2025, 1, 15, 10, 30)},
        {false, core::DateTime::local(2024, 1, 15, 10, 30), 0, core::DateTime::local(2024, 1, 15, 10, 30)},
        {false, core::DateTime::utc(2024, 1, 15, 22, 0), 1, core::DateTime::utc(2024, 2, 15, 22, 0)},
        {true, etLocal(2016, 12, 10, 12), 1, etLocal(2017, 1, 10, 12)},
        {true, etLocal(2016, 13, 3, 9, 45), 0, etLocal(2017, 1, 1, 9, 45)},
        {true, etLocal(2016, 13, 3, 9, 45), 1, etLocal(2017, 2, 1, 9, 45)},
        {true, etUtc(2016, 13, 3, 21, 0), 0, etUtc(2017, 1, 1, 21, 0)},
        {true, etUtc(2016, 13, 3, 21, 0), 1, etUtc(2017, 2, 1, 21, 0)},
        {true, etUtc(2016, 12, 10, 23, 30), 1, etUtc(2017, 1, 10, 23, 30)},
        {true, etLocal(2016, 12, 30), 13, etLocal(2018, 1, 30)},
        {true, etLocal(2016, 1, 30, 23, 59), 24, etLocal(2018, 1, 30, 23, 59)},
    };
    for (const Case &c : cases) {
        Cal::setCalendarType(c.ethiopian);
        EXPECT_EQ(Cal::addMonths(c.date, c.months), c.expected)
            << modeName(c.ethiopian) << " " << c.date.toIso8601String().toStdString() << " + " << c.months;
    }
}

TEST_F(CalendarAddMonths, EthiopianScheduleStaysOnTheLocalDay)
{
    // Every local hour of Meskerem 1, in every zone: the result is the same local time on day 1.
    Cal::setCalendarType(true);
    // Includes the hours just after and just before midnight, where the local and UTC dates differ
    // in zones ahead of or behind UTC.
    for (int hour : {0, 1, 2, 3, 12, 20, 21, 23}) {
        const core::DateTime start = etLocal(2017, 1, 1, hour, 30);
        // Fourteen months are enough to pass the end of the year once.
        for (int months = 1; months <= 14; ++months) {
            const int k = months;
            // The start is month 1, so k months later is month k % 12 + 1 with k / 12 years added:
            // 12 gives 2018-1 and 14 gives 2018-3.
            const core::DateTime expected = etLocal(2017 + k / 12, k % 12 + 1, 1, hour, 30);
            ASSERT_EQ(Cal::addMonths(start, months), expected) << "hour " << hour << " + " << months;
        }
    }
}

TEST_F(CalendarAddMonths, LocalMidnightInAddisAbabaIsNotADayLate)
{
    // In other zones local midnight is not 21:00 UTC, so the premise checked below would fail.
    if (!localZoneIsUtcPlusThree())
        GTEST_SKIP() << "needs a local zone of UTC+3";
    Cal::setCalendarType(true);
    // Local midnight of Meskerem 1, 2017 is 21:00 UTC on Pagume 5, 2016.
    const core::DateTime midnight = core::DateTime::local(2024, 9, 11);
    // Confirms that the start really has an earlier UTC date, without which the next check would
    // prove little.
    ASSERT_EQ(midnight.toUtc().date(), QDate(2024, 9, 10));
    // Working from the UTC date would start in month 13, land on October 11 at 21:00 UTC and so
    // show October 12 locally. The day must come from the local date.
    EXPECT_EQ(Cal::addMonths(midnight, 1), core::DateTime::local(2024, 10, 11));
    EXPECT_EQ(Cal::addMonths(core::DateTime::local(2024, 9, 11, 12), 1), core::DateTime::local(2024, 10, 11, 12));
    // 02:59 is 23:59 UTC of the day before, the last minute in which the two dates differ; noon
    // above is the case where they agree.
    EXPECT_EQ(Cal::addMonths(core::DateTime::local(2024, 9, 11, 2, 59), 1), core::DateTime::local(2024, 10, 11, 2, 59));
}

TEST_F(CalendarCounting, MonthsBetween)
{
    struct Case {
        bool ethiopian;
        core::DateTime start;
        core::DateTime end;
        // Counts a month as soon as it has been entered: from January 15, March 15 gives 2 and
        // March 16 already gives 3.
        int started;
        // Counts completed months, the largest k for which start plus k months is not after end.
        // Time of day matters: from January 15 at 10:00, February 15 at 9:59 gives 0 and 10:00
        // gives 1. Because January 31, 2023 plus one month is March 3, February 28 still gives 0.
        int full;
    } cases[] = {
        {false, core::DateTime::local(2024, 1, 15), core::DateTime::local(2024, 3, 15), 2, 2},
        {false, core::DateTime::local(2024, 1, 15), core::DateTime::local(2024, 3, 16), 3, 2},
        {false, core::DateTime::local(2024, 1, 15), core::DateTime::local(2024, 3, 14), 2, 1},
        {false, core::DateTime::local(2024, 3, 15), core::DateTime::local(2024, 1, 15), 0, 0},
        {false, core::DateTime::local(2023, 1, 31), core::DateTime::local(2023, 2, 28), 1, 0},
        {false, core::DateTime::local(2023, 1, 31), core::DateTime::local(2023, 3, 3), 2, 1},
        {false, core::DateTime::local(2024, 1, 15), core::DateTime::local(2024, 2, 14), 1, 0},
        {false, core::DateTime::local(2024, 1, 15, 10), core::DateTime::local(2024, 2, 15, 10), 1, 1},
        {false, core::DateTime::local(2024, 1, 15, 10), core::DateTime::local(2024, 2, 15, 9, 59), 1, 0},
        {false, core::DateTime::local(2024, 1, 15, 10), core::DateTime::local(2024, 1, 15, 10), 0, 0},
        {false, core::DateTime::local(2020, 2, 29), core::DateTime::local(2024, 2, 29), 48, 48},
        {true, etLocal(2016, 12, 15), etLocal(2016, 13, 3), 1, 0},
        {true, etLocal(2016, 13, 1), etLocal(2017, 1, 1), 0, 0},
        {true, etLocal(2016, 13, 3), etLocal(2017, 2, 1), 1, 1},
        {true, etLocal(2016, 1, 10), etLocal(2017, 1, 10), 12, 12},
        {true, etLocal(2016, 1, 10), etLocal(2017, 1, 9), 12, 11},
        {true, etLocal(2017, 1, 10), etLocal(2016, 1, 10), 0, 0},
    };
    // Both counts are 0 when end is before start. In Ethiopian mode a full year is 12 months, not
    // 13, and a start in month 13 counts from the next new year, so 2016-13-3 to 2017-2-1 is one
    // month.
    for (const Case &c : cases) {
        Cal::setCalendarType(c.ethiopian);
        const std::string label = std::string(modeName(c.ethiopian)) + " "
            + c.start.toIso8601String().toStdString() + " .. " + c.end.toIso8601String().toStdString();
        EXPECT_EQ(Cal::calculateMonthsBetween(c.start, c.end), c.started) << label;
        EXPECT_EQ(Cal::calculateFullMonthsBetween(c.start, c.end), c.full) << label;
    }
}

TEST_F(CalendarCounting, FullMonthsMatchCountingUpOneByOne)
{
    // Counting up from one month is the defining rule; the service starts from an estimate instead.
    const auto countUp = [](const core::DateTime &start, const core::DateTime &end) {
        if (end.isBefore(start))
            return 0;
        // Begins at 1 because adding 0 months can itself move a date: a start in month 13 jumps to
        // the new year and may already lie after end.
        int k = 1;
        while (!Cal::addMonths(start, k).isAfter(end))
            ++k;
        // The loop stops at the first k that overshoots, so the last one that fitted is one less.
        return k - 1;
    };
    // Chosen to strain an estimate: days that run over into the next month, month 13, times near
    // midnight, and 02:30 on March 10, 2024, which New York clocks skip.
    const core::DateTime starts[] = {
        core::DateTime::local(2023, 1, 31, 12),
        core::DateTime::local(2024, 2, 29),
        core::DateTime::utc(2024, 3, 31, 23, 30),
        core::DateTime::local(2024, 8, 30, 6),
        etLocal(2016, 13, 4, 18),
        etLocal(2016, 12, 30, 23, 59),
        core::DateTime::local(2024, 3, 10, 2, 30),
    };
    for (bool ethiopian : {false, true}) {
        Cal::setCalendarType(ethiopian);
        for (const core::DateTime &start : starts) {
            // The negative first value puts end before start, where both sides must give 0. The
            // rest spans more than two years, so several year ends are crossed.
            for (int days = -3; days < 800; days += 7) {
                const core::DateTime end
                    = start.addMicroseconds(days * core::DateTime::microsPerDay + 3 * core::DateTime::microsPerHour);
                ASSERT_EQ(Cal::calculateFullMonthsBetween(start, end), countUp(start, end))
                    << modeName(ethiopian) << " " << start.toIso8601String().toStdString() << " + " << days;
            }
        }
        // Some 250 years, about 3000 months, so an estimate that drifts with distance would show
        // here even if it holds over two years.
        const core::DateTime farStart = core::DateTime::local(1900, 1, 31, 8);
        const core::DateTime farEnd = core::DateTime::local(2150, 3, 1);
        EXPECT_EQ(Cal::calculateFullMonthsBetween(farStart, farEnd), countUp(farStart, farEnd))
            << modeName(ethiopian);
    }
}

// The time of day must not count: two minutes across midnight are one day, and nearly 24 hours
// within a date are none. Dividing elapsed time by 24 hours would fail these rows, and also those
// where a day is shorter or longer than that.
TEST_F(CalendarCounting, DaysDifferenceCountsCalendarDays)
{
    struct Case {
        core::DateTime from;
        core::DateTime to;
        int days;
    } cases[] = {
        {core::DateTime::local(2024, 3, 10, 23, 59), core::DateTime::local(2024, 3, 11, 0, 1), 1},
        {core::DateTime::local(2024, 3, 11), core::DateTime::local(2024, 3, 10), -1},
        {core::DateTime::local(2024, 3, 11, 0, 1), core::DateTime::local(2024, 3, 11, 23, 59), 0},
        {core::DateTime::local(2024, 1, 1), core::DateTime::local(2025, 1, 1), 366},
        {core::DateTime::local(2024, 12, 31, 23), core::DateTime::local(2023, 1, 1, 1), -730},
        // In New York these days are 23 and 25 hours long.
        {core::DateTime::local(2024, 3, 10), core::DateTime::local(2024, 3, 11), 1},
        {core::DateTime::local(2024, 3, 10, 0, 30), core::DateTime::local(2024, 3, 11, 0, 0), 1},
        {core::DateTime::local(2024, 3, 9, 12), core::DateTime::local(2024, 3, 12), 3},
        {core::DateTime::local(2024, 11, 3, 23, 30), core::DateTime::local(2024, 11, 4), 1},
        {core::DateTime::local(2024, 11, 4), core::DateTime::local(2024, 11, 3, 0, 30), -1},
        // Each value's own calendar day.
        {core::DateTime::utc(2024, 3, 10, 23, 0), core::DateTime::utc(2024, 3, 11, 1, 0), 1},
    };
    // Both modes must agree, since the choice of calendar renames days but does not change how
    // many lie between two dates.
    for (bool ethiopian : {false, true}) {
        Cal::setCalendarType(ethiopian);
        for (const Case &c : cases) {
            EXPECT_EQ(Cal::getDaysDifference(c.from, c.to), c.days)
                << modeName(ethiopian) << " " << c.from.toIso8601String().toStdString() << " .. "
                << c.to.toIso8601String().toStdString();
        }
    }
}

TEST_F(CalendarCurrentTime, ReadsTheInjectedClock)
{
    // Noon in the middle of the month, so the local date is in September in every zone. The 456
    // microseconds show which mode keeps the finer digits.
    core::FakeClock clock(core::DateTime::utc(2024, 9, 15, 12, 0, 0, 123, 456));
    Cal::setClock(&clock);

    Cal::setCalendarType(false);
    EXPECT_EQ(Cal::getCurrentDate(), core::DateTime::utc(2024, 9, 15, 12, 0, 0, 123, 456).toLocal());
    EXPECT_EQ(Cal::getFirstDayOfCurrentMonth(), core::DateTime::local(2024, 9, 1));

    Cal::setCalendarType(true);
    // Millisecond resolution in the Ethiopian mode.
    EXPECT_EQ(Cal::getCurrentDate(), core::DateTime::utc(2024, 9, 15, 12, 0, 0, 123).toLocal());
    // September 15 is day 5 of month 1 of 2017, so the month starts on September 11, not on
    // September 1.
    EXPECT_EQ(Cal::getFirstDayOfCurrentMonth(), etMoment(2017, 1, 1));
}

TEST_F(CalendarCurrentTime, EthiopianCurrentMonthFollowsTheUtcDay)
{
    // 01:00 on Meskerem 1 in Addis Ababa is still Pagume 5 in UTC.
    core::FakeClock clock(core::DateTime::utc(2024, 9, 10, 22, 0));
    Cal::setClock(&clock);
    Cal::setCalendarType(true);
    // The month is taken from the UTC day, so 22:00 UTC still gives month 13 of 2016, even where
    // the local date is already in the new year.
    EXPECT_EQ(Cal::getFirstDayOfCurrentMonth(), etMoment(2016, 13, 1));

    // Two hours later the UTC day changes, and the answer moves to the first month of 2017 with
    // it.
    clock.setNow(core::DateTime::utc(2024, 9, 11, 0, 0));
    EXPECT_EQ(Cal::getFirstDayOfCurrentMonth(), etMoment(2017, 1, 1));
}

namespace {

// Stands in for a dialog: it returns a fixed answer without suspending and records how often it
// was asked and with which initial date. An empty answer plays the part of a user who cancels.
class FakePicker : public core::DatePicker {
public:
    explicit FakePicker(std::optional<core::DateTime> answer) : m_answer(answer) { }

    QCoro::Task<std::optional<core::DateTime>> pick(core::DateTime initial) override
    {
        ++calls;
        lastInitial = initial;
        co_return m_answer;
    }

    int calls = 0;
    core::DateTime lastInitial;

private:
    std::optional<core::DateTime> m_answer;
};

} // namespace

TEST(CalendarDatePicker, OpensThePickerOfTheChosenCalendar)
{
    const core::DateTime initial = core::DateTime::local(2024, 5, 5);
    const core::DateTime gregorianAnswer = core::DateTime::local(2024, 6, 1);
    const core::DateTime ethiopianAnswer = core::DateTime::local(2024, 9, 11);
    for (bool useEthiopian : {false, true}) {
        // New pickers for each pass, so the call counts start at zero. Their answers differ, so
        // the returned date shows which one was opened.
        FakePicker gregorian(gregorianAnswer);
        FakePicker ethiopian(ethiopianAnswer);
        const std::optional<core::DateTime> picked
            = runTask(core::DatePickerUtils::showCraftedDatePicker(useEthiopian, gregorian, ethiopian, initial));
        EXPECT_EQ(picked, useEthiopian ? ethiopianAnswer : gregorianAnswer) << modeName(useEthiopian);
        // The other picker must not be opened at all; a matching answer alone would not rule that
        // out.
        EXPECT_EQ(gregorian.calls, useEthiopian ? 0 : 1);
        EXPECT_EQ(ethiopian.calls, useEthiopian ? 1 : 0);
        EXPECT_EQ((useEthiopian ? ethiopian : gregorian).lastInitial, initial);
    }
    // The cancelled answer must come through as no value. The unused picker would return a date,
    // so falling back to it would be noticed.
    FakePicker cancelled(std::nullopt);
    FakePicker unused(gregorianAnswer);
    EXPECT_EQ(
        runTask(core::DatePickerUtils::showCraftedDatePicker(true, unused, cancelled, initial)), std::nullopt);
}

TEST(CalendarDatePicker, Ranges)
{
    // The Gregorian range follows the given date: January 1 of the year 100 years before and
    // after, so any day in 2024 gives 1924 to 2124.
    EXPECT_EQ(core::DatePickerUtils::gregorianRange(core::DateTime::local(2024, 5, 5, 15)),
        (core::DatePickerRange {core::DateTime::local(1924, 1, 1), core::DateTime::local(2124, 1, 1)}));
    // Takes no date, so this range is fixed, and its limits are written as Gregorian local dates
    // even though it serves the Ethiopian picker.
    EXPECT_EQ(core::DatePickerUtils::ethiopianRange(),
        (core::DatePickerRange {core::DateTime::local(2000, 1, 1), core::DateTime::local(2050, 12, 31)}));
}
