#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <compare>
#include <optional>

namespace core {

// An instant with microsecond precision and a flag saying whether its fields are read in local
// time or in UTC. QDateTime keeps only milliseconds, which would change stored six-digit texts on
// a round trip; convert to QDateTime only for display.
class DateTime {
public:
    static constexpr qint64 microsPerMilli = 1000;
    static constexpr qint64 microsPerSecond = 1000 * microsPerMilli;
    static constexpr qint64 microsPerMinute = 60 * microsPerSecond;
    static constexpr qint64 microsPerHour = 60 * microsPerMinute;
    static constexpr qint64 microsPerDay = 24 * microsPerHour;

    DateTime() = default;

    static DateTime fromMicrosecondsSinceEpoch(qint64 micros, bool isUtc = false)
    {
        return DateTime(micros, isUtc);
    }
    static DateTime fromMillisecondsSinceEpoch(qint64 millis, bool isUtc = false)
    {
        return DateTime(millis * microsPerMilli, isUtc);
    }

    // The days this program reads and writes: 0001-01-01 to 9999-12-31, read in the value's own
    // zone. The four-digit years of the stored texts and of spreadsheet dates hold them, and both
    // calendars count every one of them; readers of outside input refuse what lies beyond.
    static constexpr int minYear = 1;
    static constexpr int maxYear = 9999;
    static bool isInRange(QDate date);

    // Local time from fields; fields out of range carry into the neighbouring units
    // (month 13 is January of the next year, day 0 the last day of the previous month). A result
    // beyond the supported days is held at the first or last moment of them.
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
        int millisecond = 0, int microsecond = 0);
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
        int millisecond = 0, int microsecond = 0);
    // The same, with nothing for a result beyond the supported days.
    static std::optional<DateTime> checkedLocal(int year, int month = 1, int day = 1, int hour = 0,
        int minute = 0, int second = 0, int millisecond = 0, int microsecond = 0);
    static std::optional<DateTime> checkedUtc(int year, int month = 1, int day = 1, int hour = 0,
        int minute = 0, int second = 0, int millisecond = 0, int microsecond = 0);
    // Midnight at the start of a calendar day, in local time or in UTC.
    static DateTime localMidnight(QDate date) { return local(date.year(), date.month(), date.day()); }
    static DateTime utcMidnight(QDate date) { return utc(date.year(), date.month(), date.day()); }

    static DateTime fromQDateTime(const QDateTime &value);

    // ISO-8601: "2024-01-15", "20240115", "2024-01-15T10:30:00.123456Z", "2024-01-15 10:30+03:00".
    // Without "Z" or an offset the fields are local time. Days beyond the supported ones are refused.
    static std::optional<DateTime> parseIso(const QString &text);

    qint64 microsecondsSinceEpoch() const { return m_micros; }
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }

    DateTime toUtc() const { return DateTime(m_micros, true); }
    DateTime toLocal() const { return DateTime(m_micros, false); }

    // Fields read in this value's own zone.
    int year() const { return fields().date.year(); }
    int month() const { return fields().date.month(); }
    int day() const { return fields().date.day(); }
    int hour() const { return int(fields().timeMicros / microsPerHour); }
    int minute() const { return int(fields().timeMicros / microsPerMinute % 60); }
    int second() const { return int(fields().timeMicros / microsPerSecond % 60); }
    int millisecond() const { return int(fields().timeMicros / microsPerMilli % 1000); }
    int microsecond() const { return int(fields().timeMicros % 1000); }
    int weekday() const { return fields().date.dayOfWeek(); }
    // The calendar day in this value's own zone.
    QDate date() const { return fields().date; }
    // Microseconds since the start of the calendar day, in this value's own zone.
    qint64 timeOfDayMicros() const { return fields().timeMicros; }

    DateTime addMicroseconds(qint64 micros) const { return DateTime(m_micros + micros, m_utc); }
    qint64 microsecondsTo(const DateTime &other) const { return other.m_micros - m_micros; }

    bool isBefore(const DateTime &other) const { return m_micros < other.m_micros; }
    bool isAfter(const DateTime &other) const { return m_micros > other.m_micros; }
    bool isAtSameMomentAs(const DateTime &other) const { return m_micros == other.m_micros; }
    // Instants compared; the zone flag does not order.
    std::strong_ordering compareInstant(const DateTime &other) const { return m_micros <=> other.m_micros; }

    // Same instant and same zone flag.
    bool operator==(const DateTime &) const = default;

    // "2024-01-15T10:30:00.000000" for local values, with a trailing "Z" for UTC.
    QString toIso8601String() const;
    QDateTime toQDateTime() const;

    // The calendar day and the microseconds since its start, in this value's own zone, read at once:
    // each of the field getters above reads them again (for a local value, a lookup of the zone).
    struct Fields {
        QDate date;
        qint64 timeMicros = 0;
    };
    Fields fields() const;

private:
    DateTime(qint64 micros, bool utc) : m_micros(micros), m_utc(utc) { }

    qint64 m_micros = 0;
    bool m_utc = false;
};

// Days from 1970-01-01 to the given calendar day.
qint64 daysSinceEpoch(QDate date);
QDate dateFromDaysSinceEpoch(qint64 days);

} // namespace core
