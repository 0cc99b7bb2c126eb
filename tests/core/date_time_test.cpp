/*
 * Holds the date-time value to its rules: fields out of range carry, ISO text is read strictly and
 * written back without loss, and local times follow the zone of the process. A value is an instant
 * in microseconds together with a mark for its UTC or local view. Tests that depend on a zone set
 * it for a scope, and many skip zones whose data is not installed. The later tests work at the
 * ends of the supported days, 1 January of year 1 and 31 December 9999, where checked calls and
 * parsing give nothing and unchecked ones stop at the end.
 */
#include "core/date_parser.h"
#include "core/date_time.h"
#include "core/local_zone.h"
#include "support/time_zone.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

// Month 0 is December of the year before, and day 0 is the last day of the month before, here 29
// February. 31 February 2023 runs three days past the 28th and gives 3 March. Month -11 lies
// twelve months before month 1.
TEST(DateTime, FieldsOutOfRangeCarry)
{
    struct Case {
        int y, m, d;
        QDate expected;
    } cases[] = {
        {2024, 13, 1, QDate(2025, 1, 1)},
        {2024, 0, 1, QDate(2023, 12, 1)},
        {2024, 3, 0, QDate(2024, 2, 29)},
        {2023, 2, 31, QDate(2023, 3, 3)},
        {2024, -11, 15, QDate(2023, 1, 15)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(core::DateTime::local(c.y, c.m, c.d).date(), c.expected) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(core::DateTime::utc(c.y, c.m, c.d).date(), c.expected);
    }
}

// UTC text ends in Z and local text has no suffix, which is how the view survives the round trip.
// The fraction has six digits, but microsecond() returns only the last three of them.
TEST(DateTime, KeepsMicrosecondsThroughIsoText)
{
    const core::DateTime local = core::DateTime::local(2024, 1, 15, 10, 30, 5, 123, 456);
    EXPECT_EQ(local.toIso8601String(), QStringLiteral("2024-01-15T10:30:05.123456"));
    EXPECT_EQ(core::DateTime::parseIso(local.toIso8601String()), local);

    const core::DateTime utc = core::DateTime::utc(2024, 1, 15, 23, 59, 59, 999, 999);
    EXPECT_EQ(utc.toIso8601String(), QStringLiteral("2024-01-15T23:59:59.999999Z"));
    EXPECT_EQ(core::DateTime::parseIso(utc.toIso8601String()), utc);
    EXPECT_EQ(utc.microsecond(), 999);
    EXPECT_EQ(utc.millisecond(), 999);

    // Every field keeps its leading zeros, at both ends of the supported years.
    EXPECT_EQ(core::DateTime::utc(1, 2, 3, 4, 5, 6, 0, 7).toIso8601String(),
        QStringLiteral("0001-02-03T04:05:06.000007Z"));
    EXPECT_EQ(core::DateTime::utc(9999, 12, 31, 23, 59, 59, 999, 999).toIso8601String(),
        QStringLiteral("9999-12-31T23:59:59.999999Z"));
}

// A text with an offset becomes a UTC value: 10:00 at +03:00 is 07:00 UTC. Unlike number fields, a
// day such as 30 February does not carry but is refused.
TEST(DateTime, ParsesIsoForms)
{
    EXPECT_EQ(core::DateTime::parseIso("2024-03-05")->date(), QDate(2024, 3, 5));
    EXPECT_EQ(core::DateTime::parseIso("20240305")->date(), QDate(2024, 3, 5));
    EXPECT_EQ(*core::DateTime::parseIso("2024-03-05T10:00:00+03:00"), core::DateTime::utc(2024, 3, 5, 7));
    EXPECT_EQ(*core::DateTime::parseIso("2024-03-05 10:00Z"), core::DateTime::utc(2024, 3, 5, 10));
    EXPECT_EQ(core::DateTime::parseIso("2024-03-05T10:00:00,5Z")->millisecond(), 500);
    EXPECT_FALSE(core::DateTime::parseIso("2024-02-30").has_value());
    EXPECT_FALSE(core::DateTime::parseIso("05/03/2024").has_value());
    EXPECT_FALSE(core::DateTime::parseIso("").has_value());
}

// A local time at an end of the supported days is read only where its moment lies in them too, so
// its stamp written in UTC reads back as the same moment.
TEST(DateTime, LocalTimesAtTheEndsReadOnlyWhereTheirMomentFits)
{
    // Addis Ababa is ahead of UTC, so its first midnight of year 1 still falls in year 0 in UTC,
    // while 06:00 is late enough. New York is behind: 23:00 on the last day is already year 10000
    // in UTC, but noon is 17:00 on the same day.
    struct Case {
        const char *zone;
        const char *text;
        bool read;
    } cases[] = {
        {"Africa/Addis_Ababa", "0001-01-01T00:00:00", false},
        {"Africa/Addis_Ababa", "00010101T0000", false},
        {"Africa/Addis_Ababa", "0001-01-01", false},
        {"Africa/Addis_Ababa", "0001-01-01T06:00", true},
        {"Africa/Addis_Ababa", "9999-12-31T23:59:59.999999", true},
        {"America/New_York", "9999-12-31T23:00:00", false},
        {"America/New_York", "9999-12-31T12:00:00", true},
        {"America/New_York", "0001-01-01", true},
        {"UTC", "0001-01-01", true},
        {"UTC", "9999-12-31T23:59:59.999999", true},
    };
    for (const Case &c : cases) {
        const ScopedZone zone(c.zone);
        const auto parsed = core::DateTime::parseIso(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.read) << c.zone << " " << c.text;
        if (!parsed)
            continue;
        const auto again = core::DateTime::parseIso(parsed->toUtc().toIso8601String());
        ASSERT_TRUE(again.has_value()) << c.zone << " " << c.text;
        // The instants are compared, not the values, because the second one is a UTC view and ==
        // tells the views apart.
        EXPECT_EQ(again->microsecondsSinceEpoch(), parsed->microsecondsSinceEpoch())
            << c.zone << " " << c.text;
    }
}

// The form the program writes is read without the pattern: the same values, the same refusals.
TEST(DateTime, ReadsTheWrittenFormLikeAnyOther)
{
    // A seventh decimal is rounded, so .1234565 gives 123 ms and 457 µs. A blank is accepted
    // before the Z but not after it. The last text is split into two literals because a hex escape
    // takes in every hex digit that follows, and the 024 would become part of it.
    struct Case {
        const char *text;
        std::optional<core::DateTime> expected;
    } cases[] = {
        {"2026-01-01T00:00:00.000000Z", core::DateTime::utc(2026, 1, 1)},
        {"2026-01-01T00:00:00Z", core::DateTime::utc(2026, 1, 1)},
        {"2026-01-01t00:00:00z", core::DateTime::utc(2026, 1, 1)},
        {"2024-02-29T23:59:59", core::DateTime::local(2024, 2, 29, 23, 59, 59)},
        {"2024-01-15T10:30:05.1234565", core::DateTime::local(2024, 1, 15, 10, 30, 5, 123, 457)},
        {"2024-01-15T10:30:05,1Z", core::DateTime::utc(2024, 1, 15, 10, 30, 5, 100)},
        {"2024-01-15T10:30:05 Z", core::DateTime::utc(2024, 1, 15, 10, 30, 5)},
        {"2024-01-15T10:30:05+01:00", core::DateTime::utc(2024, 1, 15, 9, 30, 5)},
        {"2024-02-30T00:00:00Z", std::nullopt},
        {"2024-01-15T24:00:00", std::nullopt},
        {"2024-01-15T10:60:00", std::nullopt},
        {"2024-01-15T10:30:05.", std::nullopt},
        {"2024-01-15T10:30:05.5ZZ", std::nullopt},
        {"2024-01-15T10:30:05Z ", std::nullopt},
        {"2024-01-15T10:3a:05Z", std::nullopt},
        {"\xd9\xa2"
         "024-01-15T10:30:05Z",
            std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::DateTime::parseIso(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// Equality compares the view as well as the instant, so the two differ here even where local time
// is UTC.
TEST(DateTime, LocalAndUtcViewsOfOneInstant)
{
    const core::DateTime utc = core::DateTime::utc(2024, 9, 10, 21, 0);
    EXPECT_TRUE(utc.toLocal().isAtSameMomentAs(utc));
    EXPECT_FALSE(utc.toLocal() == utc);
    EXPECT_EQ(utc.toLocal().toUtc(), utc);
}

namespace {

bool hasZoneData(const char *zone)
{
    return QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(zone));
}

qint64 utcSeconds(int year, int month, int day, int hour = 0, int minute = 0)
{
    return core::DateTime::utc(year, month, day, hour, minute).microsecondsSinceEpoch()
        / core::DateTime::microsPerSecond;
}

// Seconds east of UTC at the given instant, as the C library sees them in the zone now in force.
// Call it only while the wanted zone is set.
int libraryOffset(qint64 utcSeconds)
{
    const std::time_t t = std::time_t(utcSeconds);
    std::tm fields {};
    localtime_r(&t, &fields);
    return int(fields.tm_gmtoff);
}

} // namespace

// The platform's own local time is the reference: every quarter hour around every change of offset
// reads to the same instant and back to the same fields, including skipped and repeated wall times.
TEST(DateTime, LocalTimeAgreesWithThePlatformAroundEveryChange)
{
    // East and west of UTC, half-hour changes, negative daylight saving, skipped days, midnight changes.
    const char *zones[] = {"America/New_York", "Africa/Addis_Ababa", "Europe/Dublin", "Australia/Lord_Howe",
        "America/Sao_Paulo", "Africa/Casablanca", "Pacific/Apia", "Asia/Beirut", "Europe/London"};
    // Counted over all zones, so that a machine without zone data skips the test instead of
    // passing without a single comparison.
    int changes = 0;
    for (const char *zone : zones) {
        if (!hasZoneData(zone))
            continue;
        const ScopedZone scoped(zone);
        constexpr qint64 step = 6 * 3600;
        for (qint64 t = utcSeconds(1960, 1, 1); t < utcSeconds(2040, 1, 1); t += step) {
            const int before = libraryOffset(t);
            const int after = libraryOffset(t + step);
            // Equal offsets at both ends of the six hours mean no change to look at.
            if (before == after)
                continue;
            ++changes;
            // wall is a wall clock reading stored as if it were UTC. The range takes the smaller
            // offset at the start and the larger at the end, with an hour to spare on each side.
            // For New York in spring, with -18000 and -14400 seconds, that makes 9 hours or 37
            // readings.
            for (qint64 wall = t + qMin(before, after) - 3600; wall <= t + step + qMax(before, after) + 3600;
                 wall += 900) {
                const QDateTime fields = QDateTime::fromSecsSinceEpoch(wall, Qt::UTC);
                const QDate date = fields.date();
                const QTime time = fields.time();
                const core::DateTime ours = core::DateTime::local(
                    date.year(), date.month(), date.day(), time.hour(), time.minute());
                const QDateTime platform(date, time, Qt::LocalTime);
                ASSERT_EQ(ours.millisecondsSinceEpoch(), platform.toMSecsSinceEpoch())
                    << zone << " " << fields.toString(Qt::ISODate).toStdString();
                // The fields are read back from the instant because a skipped reading does not
                // return as it went in: 02:30 comes back as 03:30.
                const QDateTime back
                    = QDateTime::fromMSecsSinceEpoch(platform.toMSecsSinceEpoch(), Qt::LocalTime);
                ASSERT_EQ(ours.date(), back.date())
                    << zone << " " << fields.toString(Qt::ISODate).toStdString();
                ASSERT_EQ(ours.timeOfDayMicros(), qint64(back.time().msecsSinceStartOfDay()) * 1000)
                    << zone << " " << fields.toString(Qt::ISODate).toStdString();
            }
        }
    }
    if (changes == 0)
        GTEST_SKIP() << "no zone data";
}

TEST(DateTime, SkippedWallTimesReadWithStandardTimeAndRepeatedOnesAsTheFirst)
{
    // The expected UTC text shows which offset was used. In New York 02:30 at -5 hours gives
    // 07:30, and on Lord Howe 02:15 at +10:30 gives 15:45 of the day before.
    const struct {
        const char *zone;
        int y, m, d, h, min;
        const char *expected;
    } cases[] = {
        // Spring forward: 02:30 does not exist and reads as 03:30 daylight time.
        {"America/New_York", 2024, 3, 10, 2, 30, "2024-03-10T07:30:00.000000Z"},
        // Fall back: 01:30 happens twice; the first, in daylight time.
        {"America/New_York", 2024, 11, 3, 1, 30, "2024-11-03T05:30:00.000000Z"},
        // Winter is the daylight-saving side here, so a skipped time reads with summer's offset.
        {"Europe/Dublin", 2024, 3, 31, 1, 30, "2024-03-31T00:30:00.000000Z"},
        {"Europe/Dublin", 2024, 10, 27, 1, 30, "2024-10-27T00:30:00.000000Z"},
        // A half-hour change.
        {"Australia/Lord_Howe", 2024, 10, 6, 2, 15, "2024-10-05T15:45:00.000000Z"},
        // A day the zone skipped entirely: daylight time on both sides, so past the change.
        {"Pacific/Apia", 2011, 12, 30, 12, 0, "2011-12-30T22:00:00.000000Z"},
        {"Africa/Addis_Ababa", 2024, 3, 10, 2, 30, "2024-03-09T23:30:00.000000Z"},
    };
    for (const auto &c : cases) {
        if (!hasZoneData(c.zone))
            continue;
        const ScopedZone scoped(c.zone);
        EXPECT_EQ(core::DateTime::local(c.y, c.m, c.d, c.h, c.min).toUtc().toIso8601String(),
            QLatin1String(c.expected))
            << c.zone;
    }
}

TEST(DateTime, FollowsAChangeOfZone)
{
    if (!hasZoneData("America/New_York") || !hasZoneData("Africa/Addis_Ababa"))
        GTEST_SKIP() << "no zone data";
    // Noon UTC in July is 8:00 in New York and 15:00 in Addis Ababa. New York comes twice, so
    // going back to an earlier zone is covered too.
    const core::DateTime instant = core::DateTime::utc(2024, 7, 1, 12);
    const struct {
        const char *zone;
        int hour;
    } cases[] = {{"UTC", 12}, {"America/New_York", 8}, {"Africa/Addis_Ababa", 15}, {"America/New_York", 8}};
    for (const auto &c : cases) {
        const ScopedZone scoped(c.zone);
        EXPECT_EQ(instant.toLocal().hour(), c.hour) << c.zone;
        EXPECT_EQ(core::DateTime::local(2024, 7, 1, c.hour), instant.toLocal()) << c.zone;
    }
}

// TZ naming a file: the file changing under the same name is seen only when the process is told.
TEST(DateTime, RereadsTheZoneWhenTold)
{
    if (!hasZoneData("America/New_York") || !hasZoneData("Africa/Addis_Ababa"))
        GTEST_SKIP() << "no zone data";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("localtime"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/zoneinfo/America/New_York"), path));
    const ScopedZone scoped((QStringLiteral(":") + path).toLocal8Bit().constData());
    const core::DateTime instant = core::DateTime::utc(2024, 7, 1, 12);
    // This reads the first zone before the file is swapped, so the later check has an old state to
    // replace.
    EXPECT_EQ(instant.toLocal().hour(), 8);

    // QFile::copy does not overwrite an existing file, so the old one has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/zoneinfo/Africa/Addis_Ababa"), path));
    core::LocalZone::refresh();
    EXPECT_EQ(instant.toLocal().hour(), 15);
    EXPECT_EQ(core::DateTime::local(2024, 7, 1, 15), instant.toLocal());
}

TEST(DateTime, RefusesDaysBeyondTheSupportedOnes)
{
    // With its offset, 23:00 at -05:00 on the last day is 04:00 UTC in year 10000, and 01:00 at
    // +03:00 on the first day is 22:00 in year 0. The local case near the start uses 2 January,
    // since midnight on the 1st may fall outside, depending on the zone.
    const struct {
        const char *text;
        std::optional<core::DateTime> expected;
    } isoCases[] = {
        // Past what a 64-bit microsecond count holds; once read back as -290309-12-21T19:59:05.448384Z.
        {"294247-01-10T04:00:55Z", std::nullopt},
        {"-290309-12-21T19:59:05.448384Z", std::nullopt},
        {"2000000-01-15", std::nullopt},
        {"10000-01-01", std::nullopt},
        {"+010000-01-01T00:00:00Z", std::nullopt},
        {"0000-12-31", std::nullopt},
        {"-000001-06-01T00:00:00Z", std::nullopt},
        // The offset moves these across an end.
        {"9999-12-31T23:00:00-05:00", std::nullopt},
        {"0001-01-01T01:00:00+03:00", std::nullopt},
        {"9999-12-31T23:59:59.999999Z", core::DateTime::utc(9999, 12, 31, 23, 59, 59, 999, 999)},
        {"0001-01-01T00:00:00Z", core::DateTime::utc(1, 1, 1)},
        {"9999-12-31", core::DateTime::local(9999, 12, 31)},
        {"0001-01-02", core::DateTime::local(1, 1, 2)},
    };
    for (const auto &c : isoCases) {
        EXPECT_EQ(core::DateTime::parseIso(QLatin1String(c.text)), c.expected) << c.text;
        // The parser for user input must agree, so a text refused as ISO is not picked up by one
        // of its other layouts.
        const auto parsed = core::DateParser::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed, c.expected) << c.text;
    }

    // Serial day 0, from which the limits are worked out: the serial of 31 December 9999 is read
    // and the next one is refused. Days in year 1 have negative serials. 9.9e6 days would reach
    // about 27,000 years ahead.
    const QDate serialZero(1899, 12, 30);
    const struct {
        core::DateParser::Value value;
        std::optional<QDate> expected;
    } userCases[] = {
        {QStringLiteral("15/01/2000000"), std::nullopt},
        {QStringLiteral("2000000-01-15"), std::nullopt},
        {QStringLiteral("2000000/01/15"), std::nullopt},
        {QStringLiteral("01/15/10000"), std::nullopt},
        {QStringLiteral("15/01/9999"), QDate(9999, 1, 15)},
        {QStringLiteral("9999.12.31"), QDate(9999, 12, 31)},
        {qint64(serialZero.daysTo(QDate(9999, 12, 31))), QDate(9999, 12, 31)},
        {qint64(serialZero.daysTo(QDate(9999, 12, 31)) + 1), std::nullopt},
        {double(serialZero.daysTo(QDate(1, 1, 2))), QDate(1, 1, 2)},
        {double(serialZero.daysTo(QDate(1, 1, 1)) - 1), std::nullopt},
        {9.9e6, std::nullopt},
    };
    for (const auto &c : userCases) {
        const auto parsed = core::DateParser::parse(c.value);
        EXPECT_EQ(parsed ? std::optional<QDate>(parsed->date()) : std::nullopt, c.expected);
    }

    // Fields that carry beyond an end give nothing when checked and the end itself when not.
    EXPECT_EQ(core::DateTime::checkedLocal(2000000, 1, 15), std::nullopt);
    // Month 13 carries into year 10000 and day 0 of year 1 into year 0. Below, 1000 microseconds
    // carry through every field into the next day. The same kind of overrun without the check
    // stops at the nearest end, which is the last microsecond of 9999 or the first of year 1.
    EXPECT_EQ(core::DateTime::checkedUtc(9999, 13, 1), std::nullopt);
    EXPECT_EQ(core::DateTime::checkedUtc(1, 1, 0), std::nullopt);
    EXPECT_EQ(core::DateTime::checkedUtc(9999, 12, 31, 23, 59, 59, 999, 1000), std::nullopt);
    EXPECT_EQ(core::DateTime::utc(2000000, 1, 15), core::DateTime::utc(9999, 12, 31, 23, 59, 59, 999, 999));
    EXPECT_EQ(core::DateTime::utc(-5, 1, 15), core::DateTime::utc(1, 1, 1));
    EXPECT_EQ(core::DateTime::local(294247, 1, 10).date(), QDate(9999, 12, 31));
    // With every field at an end of int, the sum must be formed without overflowing.
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    EXPECT_EQ(core::DateTime::checkedUtc(most, most, most, most, most, most, most, most), std::nullopt);
    EXPECT_EQ(
        core::DateTime::checkedLocal(least, least, least, least, least, least, least, least), std::nullopt);
    EXPECT_EQ(
        core::DateTime::local(most, most, most, most, most, most, most, most).date(), QDate(9999, 12, 31));
    EXPECT_EQ(core::DateTime::utc(least, least, least, least, least, least, least, least),
        core::DateTime::utc(1, 1, 1));
    // Far fields that carry back into the supported days still count.
    const auto far = core::DateTime::checkedUtc(5884000, 1, -most);
    // The limit applies to the carried result, not to single fields: about 2.1 billion days back
    // from year 5884000 lands near year 4390. Day 1 is the first of the month, hence the extra day
    // subtracted below.
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->date(), QDate(5884000, 1, 1).addDays(qint64(-most) - 1));
    EXPECT_TRUE(core::DateTime::isInRange(far->date()));
}

TEST(DateTime, FieldsHeldAtAnEndAreReported)
{
    // Static because the message handler is a plain function pointer, so its lambda cannot capture
    // a local list. It outlives the test run and is cleared first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
              if (type == QtWarningMsg)
                  warnings << message;
          });
    const core::DateTime inside = core::DateTime::local(2024, 13, 1);
    const core::DateTime late = core::DateTime::local(2000000, 1, 15);
    const core::DateTime early = core::DateTime::utc(-5, 1, 15);
    // Put back before the first check, so that a failing ASSERT cannot leave the test's handler
    // installed.
    qInstallMessageHandler(previous);

    EXPECT_EQ(inside.date(), QDate(2025, 1, 1));
    EXPECT_EQ(late.date(), QDate(9999, 12, 31));
    EXPECT_EQ(early, core::DateTime::utc(1, 1, 1));
    // Two warnings for three values: month 13 of 2024 carries to a supported day and stays silent.
    // Each warning quotes the fields as given, without padding.
    ASSERT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("2000000-1-15"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("-5-1-15"))) << warnings[1].toStdString();
}

// The largest and smallest counts lie far outside the supported years but must still split into a
// valid date and a time from 0 up to one day. For a negative count a plain remainder would be
// negative, and in the local view the zone offset must not push the count past 64 bits.
TEST(DateTime, ExtremeInstantsReadWithoutOverflow)
{
    for (const qint64 micros : {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        for (const bool isUtc : {true, false}) {
            const core::DateTime value = core::DateTime::fromMicrosecondsSinceEpoch(micros, isUtc);
            EXPECT_TRUE(value.date().isValid());
            EXPECT_GE(value.timeOfDayMicros(), 0);
            EXPECT_LT(value.timeOfDayMicros(), core::DateTime::microsPerDay);
            EXPECT_FALSE(core::DateTime::isInRange(value.date()));
        }
    }
}
