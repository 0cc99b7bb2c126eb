#include "core/date_time.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(DateTime::local(c.y, c.m, c.d).date(), c.expected) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(DateTime::utc(c.y, c.m, c.d).date(), c.expected);
    }
}

TEST(DateTime, KeepsMicrosecondsThroughIsoText)
{
    const DateTime local = DateTime::local(2024, 1, 15, 10, 30, 5, 123, 456);
    EXPECT_EQ(local.toIso8601String(), QStringLiteral("2024-01-15T10:30:05.123456"));
    EXPECT_EQ(DateTime::parseIso(local.toIso8601String()), local);

    const DateTime utc = DateTime::utc(2024, 1, 15, 23, 59, 59, 999, 999);
    EXPECT_EQ(utc.toIso8601String(), QStringLiteral("2024-01-15T23:59:59.999999Z"));
    EXPECT_EQ(DateTime::parseIso(utc.toIso8601String()), utc);
    EXPECT_EQ(utc.microsecond(), 999);
    EXPECT_EQ(utc.millisecond(), 999);
}

TEST(DateTime, ParsesIsoForms)
{
    EXPECT_EQ(DateTime::parseIso("2024-03-05")->date(), QDate(2024, 3, 5));
    EXPECT_EQ(DateTime::parseIso("20240305")->date(), QDate(2024, 3, 5));
    EXPECT_EQ(*DateTime::parseIso("2024-03-05T10:00:00+03:00"), DateTime::utc(2024, 3, 5, 7));
    EXPECT_EQ(*DateTime::parseIso("2024-03-05 10:00Z"), DateTime::utc(2024, 3, 5, 10));
    EXPECT_EQ(DateTime::parseIso("2024-03-05T10:00:00,5Z")->millisecond(), 500);
    EXPECT_FALSE(DateTime::parseIso("2024-02-30").has_value());
    EXPECT_FALSE(DateTime::parseIso("05/03/2024").has_value());
    EXPECT_FALSE(DateTime::parseIso("").has_value());
}

TEST(DateTime, LocalAndUtcViewsOfOneInstant)
{
    const DateTime utc = DateTime::utc(2024, 9, 10, 21, 0);
    EXPECT_TRUE(utc.toLocal().isAtSameMomentAs(utc));
    EXPECT_FALSE(utc.toLocal() == utc);
    EXPECT_EQ(utc.toLocal().toUtc(), utc);
}
