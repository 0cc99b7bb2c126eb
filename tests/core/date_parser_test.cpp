/*
 * Checks how loosely typed values become dates and how days are counted up to a due date. The
 * parser tests feed in numbers, texts and ready date-times, and a recording reporter, installed
 * around each test, shows whether a refused value was reported. Readable and blank values must
 * leave that record empty, while an unreadable one adds exactly one warning. The due date tests
 * need no reporter; they check that days are cut at local midnight and counted by calendar, not by
 * hours.
 */
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/date_parser.h"
#include "core/due_date_utils.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <utility>
#include <vector>

// Readable failure messages; internal so it cannot clash with another test file's printer.
namespace {

// Keeps the messages with their levels and drops everything else, since the tests look at nothing
// but messages.
class RecordingCrashReporter final : public core::CrashReporter {
public:
    void addBreadcrumb(core::Breadcrumb) override { }
    void captureMessage(const QString &message, core::LogLevel level) override
    {
        messages.emplace_back(message, level);
    }
    void captureException(const QString &, const QString &, nlohmann::ordered_json) override { }
    std::unique_ptr<core::CrashTransaction> startTransaction(const QString &, const QString &) override
    {
        return nullptr;
    }

    std::vector<std::pair<QString, core::LogLevel>> messages;
};

// Installs a reporter for the length of one test and takes it out again in TearDown, so later
// tests do not write into it. The fixture keeps its own shared pointer to read the messages back.
class DateParserTest : public ::testing::Test {
protected:
    void SetUp() override { core::CrashReporter::install(m_reporter); }
    void TearDown() override { core::CrashReporter::install(nullptr); }

    const std::vector<std::pair<QString, core::LogLevel>> &messages() const { return m_reporter->messages; }

private:
    std::shared_ptr<RecordingCrashReporter> m_reporter = std::make_shared<RecordingCrashReporter>();
};

using DateParserLayouts = DateParserTest;
using DateParserRefusals = DateParserTest;

core::DateTime day(int year, int month, int day)
{
    return core::DateTime::local(year, month, day);
}

// Names the held alternative and its value for failure output. A date-time and an empty value both
// come out as "other".
std::string describe(const core::DateParser::Value &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return "text \"" + text->toStdString() + "\"";
    if (const auto *number = std::get_if<double>(&value))
        return "double " + std::to_string(*number);
    if (const auto *number = std::get_if<qint64>(&value))
        return "integer " + std::to_string(*number);
    return "other";
}

} // namespace

// Slashed dates are read day first, so 12/11/2024 is 12 November; 03/15/2024 becomes 15 March
// because there is no month 15. The floor matters below zero: -0.5 goes down to -1, which is 29
// December 1899, where cutting off the fraction would give the 30th. The text 20240305 is a
// compact ISO date, not a serial number. An ISO text keeps its time, while 29.02.2024 08:15 loses
// it.
TEST_F(DateParserLayouts, ReadsEveryLayout)
{
    struct Case {
        core::DateParser::Value value;
        core::DateTime expected;
    } cases[] = {
        // Spreadsheet serial days: the floor of the number, counted from 30 December 1899.
        {45000.7, day(2023, 3, 15)},
        {0.0, day(1899, 12, 30)},
        {-0.5, day(1899, 12, 29)},
        {qint64(45000), day(2023, 3, 15)},
        {qint64(45292), day(2024, 1, 1)},
        // ISO first, with its own time and zone.
        {QString("2024-03-05"), day(2024, 3, 5)},
        {QString("  2024-03-05\t"), day(2024, 3, 5)},
        {QString("20240305"), day(2024, 3, 5)},
        {QString("2024-03-05T10:30:00Z"), core::DateTime::utc(2024, 3, 5, 10, 30)},
        {QString("2024-03-05 10:30"), core::DateTime::local(2024, 3, 5, 10, 30)},
        // Month names.
        {QString("March 5th, 2024"), day(2024, 3, 5)},
        {QString("5-Mar-2024"), day(2024, 3, 5)},
        {QString("Sept 5 2024"), day(2024, 9, 5)},
        {QString("August 1st 2024"), day(2024, 8, 1)},
        {QString("1 August, 2024"), day(2024, 8, 1)},
        {QString("5.Mar.2024"), day(2024, 3, 5)},
        {QString("5Mar2024"), day(2024, 3, 5)},
        {QString("DECEMBER 31 1999"), day(1999, 12, 31)},
        {QString("feb 29 2024"), day(2024, 2, 29)},
        // Numeric layouts.
        {QString("05/03/2024"), day(2024, 3, 5)},
        {QString("03/15/2024"), day(2024, 3, 15)},
        {QString("15/03/2024"), day(2024, 3, 15)},
        {QString("12/11/2024"), day(2024, 11, 12)},
        {QString("2024.03.05"), day(2024, 3, 5)},
        {QString("2024/3/5"), day(2024, 3, 5)},
        {QString("5-3-2024"), day(2024, 3, 5)},
        {QString("29.02.2024 08:15"), day(2024, 2, 29)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(core::DateParser::parse(c.value), c.expected) << describe(c.value);
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(DateParserLayouts, DateTimeComesBackUnchanged)
{
    for (const core::DateTime value :
        {core::DateTime::utc(2024, 3, 5, 23, 59, 59, 999, 999), core::DateTime::local(1999, 1, 2, 3)}) {
        const std::optional<core::DateTime> parsed = core::DateParser::parse(value);
        EXPECT_EQ(parsed, value);
        EXPECT_EQ(parsed->isUtc(), value.isUtc());
    }
}

TEST_F(DateParserLayouts, SerialDaysAreLocalMidnightsAcrossDaylightSaving)
{
    // 45361 is 10 March 2024 and 45599 is 3 November 2024, the New York changes.
    EXPECT_EQ(core::DateParser::parse(45361.0), day(2024, 3, 10));
    EXPECT_EQ(core::DateParser::parse(45362.99), day(2024, 3, 11));
    EXPECT_EQ(core::DateParser::parse(qint64(45600)), day(2024, 11, 4));
    // Covers the 366 days of 2024. The added 0.25 must vanish, and each result must sit at 00:00:
    // adding 24 hours per day to a local midnight would be an hour off after a daylight-saving
    // change.
    for (qint64 serial = 45292; serial <= 45657; ++serial) {
        const std::optional<core::DateTime> parsed = core::DateParser::parse(double(serial) + 0.25);
        ASSERT_TRUE(parsed.has_value());
        ASSERT_EQ(parsed->date(), QDate(2024, 1, 1).addDays(serial - 45292)) << serial;
        ASSERT_EQ(parsed->timeOfDayMicros(), 0) << serial;
    }
}

// Refusals cover a year of two digits, a 13 in both places so that neither order fits, "Ju", which
// could be June or July, and numbers that are not finite or lie far beyond any supported day.
TEST_F(DateParserRefusals, UnreadableValuesGiveNothingAndAreReported)
{
    const core::DateParser::Value values[] = {
        QString("05/03/24"),
        QString("hello"),
        // Days and months out of range are refused, not rolled into another date.
        QString("31/02/2024"),
        QString("2024-13-05"),
        QString("2024.13.05"),
        QString("2023/02/29"),
        QString("13/13/2024"),
        QString("00/03/2024"),
        QString("February 30 2024"),
        QString("31 April 2024"),
        QString("0 March 2024"),
        QString("Ju 5 2024"),
        QString("Foo 5 2024"),
        QString("5/3/2024/1"),
        QString("5/x/2024"),
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        1e300,
    };
    for (const core::DateParser::Value &value : values) {
        // Counting around each call shows that every value is reported once, not just that the
        // total is right.
        const std::size_t before = messages().size();
        EXPECT_EQ(core::DateParser::parse(value), std::nullopt) << describe(value);
        ASSERT_EQ(messages().size(), before + 1) << describe(value);
        EXPECT_EQ(messages().back().second, core::LogLevel::warning);
    }
}

TEST_F(DateParserRefusals, MessageQuotesTheValue)
{
    EXPECT_EQ(core::DateParser::parse(QString("hello")), std::nullopt);
    EXPECT_EQ(core::DateParser::parse(QString("05/03/24")), std::nullopt);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0].first, QStringLiteral("⚠️ DateParser: Could not interpret value: \"hello\""));
    EXPECT_EQ(
        messages()[1].first, QStringLiteral("⚠️ DateParser: Could not interpret value: \"05/03/24\""));
}

// No value, a null text and a text of white space count as not filled in, so they give nothing and
// raise no warning.
TEST_F(DateParserRefusals, NothingAndBlanksGiveNothingSilently)
{
    for (const core::DateParser::Value &value :
        {core::DateParser::Value(), core::DateParser::Value(QString()), core::DateParser::Value(QString(" \t\n "))}) {
        EXPECT_EQ(core::DateParser::parse(value), std::nullopt) << describe(value);
    }
    EXPECT_TRUE(messages().empty());
}

TEST(DueDate, LocalDayIsLocalMidnight)
{
    const core::DateTime afternoon = core::DateTime::local(2024, 3, 5, 15, 30, 10, 5, 7);
    EXPECT_EQ(core::DueDateUtils::localDay(afternoon), core::DateTime::local(2024, 3, 5));
    EXPECT_EQ(core::DueDateUtils::localDay(core::DateTime::local(2024, 3, 5)), core::DateTime::local(2024, 3, 5));
    // A UTC value is reduced to its local day, and the result is a local value.
    const core::DateTime utc = core::DateTime::utc(2024, 3, 5, 23, 30);
    const core::DateTime reduced = core::DueDateUtils::localDay(utc);
    EXPECT_FALSE(reduced.isUtc());
    EXPECT_EQ(reduced, core::DueDateUtils::localDay(utc.toLocal()));
    EXPECT_EQ(reduced.timeOfDayMicros(), 0);
    EXPECT_EQ(core::DueDateUtils::today(afternoon), core::DateTime::local(2024, 3, 5));
}

TEST(DueDate, TodayDefaultsToTheCurrentTime)
{
    // Midnight may pass between the calls, so the day is taken before and after, and either one is
    // accepted.
    const core::DateTime before = core::DueDateUtils::localDay(core::Clock::system().now());
    const core::DateTime today = core::DueDateUtils::today();
    const core::DateTime after = core::DueDateUtils::localDay(core::Clock::system().now());
    EXPECT_TRUE(today == before || today == after) << today.toIso8601String().toStdString();
}

// Only the calendar days count, so 23:59 to midnight is 1 day and an earlier hour of the same day
// is 0. From noon on 9 March to 08:00 on 12 March only 67 hours pass in New York, which is less
// than three times 24, yet the answer is 3. The year back from 5 March 2024 has 366 days because
// of 29 February. Past dates give negative counts.
TEST(DueDate, DaysUntilCountsCalendarDays)
{
    struct Case {
        core::DateTime now;
        core::DateTime date;
        int days;
    } cases[] = {
        {core::DateTime::local(2024, 3, 5, 9), core::DateTime::local(2024, 3, 5, 23, 59), 0},
        {core::DateTime::local(2024, 3, 5, 9), core::DateTime::local(2024, 3, 5), 0},
        {core::DateTime::local(2024, 3, 5, 9), core::DateTime::local(2024, 3, 4, 23, 59), -1},
        {core::DateTime::local(2024, 3, 5, 23, 59), core::DateTime::local(2024, 3, 6), 1},
        {core::DateTime::local(2024, 3, 5, 9), core::DateTime::local(2024, 4, 5), 31},
        {core::DateTime::local(2024, 3, 5, 9), core::DateTime::local(2023, 3, 5), -366},
        // Across the New York daylight-saving changes, where days are 23 or 25 hours long.
        {core::DateTime::local(2024, 3, 10, 0, 30), core::DateTime::local(2024, 3, 11), 1},
        {core::DateTime::local(2024, 3, 9, 12), core::DateTime::local(2024, 3, 12, 8), 3},
        {core::DateTime::local(2024, 3, 12), core::DateTime::local(2024, 3, 9), -3},
        {core::DateTime::local(2024, 11, 2, 12), core::DateTime::local(2024, 11, 4), 2},
        {core::DateTime::local(2024, 11, 4), core::DateTime::local(2024, 11, 2), -2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(core::DueDateUtils::daysUntil(c.date, c.now), c.days)
            << c.now.toIso8601String().toStdString() << " -> " << c.date.toIso8601String().toStdString();
    }
}
