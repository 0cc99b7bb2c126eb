#include "core/date_time.h"
#include "core/int_math.h"
#include "core/local_zone.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>

namespace core {

namespace {

Q_LOGGING_CATEGORY(lcDateTime, "tavenor.datetime")

constexpr qint64 julianDayOfEpoch = 2440588;

struct Normalised {
    QDate date;
    qint64 timeMicros = 0;
};

Normalised normalise(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second,
    qint64 millisecond, qint64 microsecond)
{
    // Days and time carry an int's worth of fields at most about 6.2 million years; a year further
    // out stays beyond the supported days when held at that distance, and then fits an int.
    constexpr qint64 reach = 7'000'000;
    const qint64 monthIndex = year * 12 + (month - 1);
    const int y
        = int(std::clamp(floorDiv(monthIndex, 12), DateTime::minYear - reach, DateTime::maxYear + reach));
    const int m = int(floorMod(monthIndex, 12)) + 1;
    const qint64 time = hour * DateTime::microsPerHour + minute * DateTime::microsPerMinute
        + second * DateTime::microsPerSecond + millisecond * DateTime::microsPerMilli + microsecond;
    const qint64 carryDays = floorDiv(time, DateTime::microsPerDay);
    QDate first(y, m, 1);
    return {first.addDays(day - 1 + carryDays), floorMod(time, DateTime::microsPerDay)};
}

// Held to the supported days, so the microsecond count cannot overflow. A held value is another
// date than the one asked for, so it is reported with the fields that asked for it.
Normalised clamped(const Normalised &n, qint64 year, qint64 month, qint64 day)
{
    const bool early = n.date.year() < DateTime::minYear;
    if (!early && n.date.year() <= DateTime::maxYear)
        return n;
    qCWarning(lcDateTime).nospace() << "Date " << year << "-" << month << "-" << day
                                    << " lies beyond the supported days; held at the "
                                    << (early ? "first" : "last") << " of them";
    if (early)
        return {QDate(DateTime::minYear, 1, 1), 0};
    return {QDate(DateTime::maxYear, 12, 31), DateTime::microsPerDay - 1};
}

qint64 utcMicros(const Normalised &n)
{
    return daysSinceEpoch(n.date) * DateTime::microsPerDay + n.timeMicros;
}

qint64 localMicros(const Normalised &n)
{
    const qint64 wallSeconds = daysSinceEpoch(n.date) * 86400 + n.timeMicros / DateTime::microsPerSecond;
    return LocalZone::utcSecondsFor(wallSeconds) * DateTime::microsPerSecond
        + n.timeMicros % DateTime::microsPerSecond;
}

} // namespace

qint64 daysSinceEpoch(QDate date)
{
    return date.toJulianDay() - julianDayOfEpoch;
}

QDate dateFromDaysSinceEpoch(qint64 days)
{
    return QDate::fromJulianDay(days + julianDayOfEpoch);
}

bool DateTime::isInRange(QDate date)
{
    return date.isValid() && date.year() >= minYear && date.year() <= maxYear;
}

DateTime DateTime::local(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    return DateTime(
        localMicros(clamped(
            normalise(year, month, day, hour, minute, second, millisecond, microsecond), year, month, day)),
        false);
}

DateTime DateTime::utc(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    return DateTime(
        utcMicros(clamped(
            normalise(year, month, day, hour, minute, second, millisecond, microsecond), year, month, day)),
        true);
}

std::optional<DateTime> DateTime::checkedLocal(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    const Normalised n = normalise(year, month, day, hour, minute, second, millisecond, microsecond);
    if (!isInRange(n.date))
        return std::nullopt;
    // The moment must lie in the supported days too: east of Greenwich the first local hours of year 1
    // are still year 0 in UTC, and a stamp written in UTC would not read back.
    const qint64 micros = localMicros(n);
    if (!isInRange(dateFromDaysSinceEpoch(floorDiv(micros, microsPerDay))))
        return std::nullopt;
    return DateTime(micros, false);
}

std::optional<DateTime> DateTime::checkedUtc(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    const Normalised n = normalise(year, month, day, hour, minute, second, millisecond, microsecond);
    if (!isInRange(n.date))
        return std::nullopt;
    return DateTime(utcMicros(n), true);
}

DateTime DateTime::fromQDateTime(const QDateTime &value)
{
    return DateTime(value.toMSecsSinceEpoch() * microsPerMilli, value.timeSpec() == Qt::UTC);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    return floorDiv(m_micros, microsPerMilli);
}

DateTime::Fields DateTime::fields() const
{
    if (m_utc) {
        const qint64 days = floorDiv(m_micros, microsPerDay);
        return {dateFromDaysSinceEpoch(days), floorMod(m_micros, microsPerDay)};
    }
    const qint64 seconds = floorDiv(m_micros, microsPerSecond);
    const qint64 wallSeconds = seconds + LocalZone::offsetSecondsAt(seconds);
    return {dateFromDaysSinceEpoch(floorDiv(wallSeconds, 86400)),
        floorMod(wallSeconds, 86400) * microsPerSecond + floorMod(m_micros, microsPerSecond)};
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), m_utc ? Qt::UTC : Qt::LocalTime);
}

QString DateTime::toIso8601String() const
{
    const Fields f = fields();
    int year = 0;
    int month = 0;
    int day = 0;
    f.date.getDate(&year, &month, &day);
    // Written in place rather than through arg(): the stores format stamps for every row they write.
    char16_t text[32];
    qsizetype length = 0;
    const auto put = [&text, &length](qint64 value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[length + i] = char16_t(u'0' + value % 10);
        length += digits;
    };
    const auto mark = [&text, &length](char16_t c) { text[length++] = c; };
    if (year < 0 || year > 9999) {
        mark(year < 0 ? u'-' : u'+');
        int digits = 6;
        for (int rest = qAbs(year) / 1000000; rest > 0; rest /= 10)
            ++digits;
        put(qAbs(year), digits);
    } else {
        put(year, 4);
    }
    mark(u'-');
    put(month, 2);
    mark(u'-');
    put(day, 2);
    mark(u'T');
    put(f.timeMicros / microsPerHour, 2);
    mark(u':');
    put(f.timeMicros / microsPerMinute % 60, 2);
    mark(u':');
    put(f.timeMicros / microsPerSecond % 60, 2);
    mark(u'.');
    put(f.timeMicros % microsPerSecond, 6);
    if (m_utc)
        mark(u'Z');
    return QString(reinterpret_cast<const QChar *>(text), length);
}

namespace {

struct IsoTextFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    qint64 fraction = 0;
};

// The form the program writes, "YYYY-MM-DDTHH:MM:SS" with an optional fraction and "Z", read
// without the pattern; false for any other text. The fraction is rounded to microseconds.
bool readWrittenIsoForm(const QString &text, IsoTextFields &f, bool &utc)
{
    const qsizetype n = text.size();
    if (n < 19)
        return false;
    const QChar *c = text.constData();
    const auto digits = [c](qsizetype at, int count, int &value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            const char16_t d = c[at + i].unicode();
            if (d < u'0' || d > u'9')
                return false;
            value = value * 10 + int(d - u'0');
        }
        return true;
    };
    if (!digits(0, 4, f.year) || c[4] != u'-' || !digits(5, 2, f.month) || c[7] != u'-'
        || !digits(8, 2, f.day) || c[10] != u'T' || !digits(11, 2, f.hour) || c[13] != u':'
        || !digits(14, 2, f.minute) || c[16] != u':' || !digits(17, 2, f.second))
        return false;
    qsizetype at = 19;
    f.fraction = 0;
    if (at < n && (c[at] == u'.' || c[at] == u',')) {
        const qsizetype first = ++at;
        qint64 tenthsOfMicros = 0;
        int taken = 0;
        for (; at < n && c[at].unicode() >= u'0' && c[at].unicode() <= u'9'; ++at) {
            if (taken < 7) {
                tenthsOfMicros = tenthsOfMicros * 10 + (c[at].unicode() - u'0');
                ++taken;
            }
        }
        if (at == first)
            return false;
        for (; taken < 7; ++taken)
            tenthsOfMicros *= 10;
        f.fraction = (tenthsOfMicros + 5) / 10;
    }
    utc = at < n && (c[at] == u'Z' || c[at] == u'z');
    if (utc)
        ++at;
    return at == n;
}

} // namespace

std::optional<DateTime> DateTime::parseIso(const QString &text)
{
    IsoTextFields f;
    QString zone;
    bool utc = false;
    if (readWrittenIsoForm(text, f, utc)) {
        if (utc)
            zone = QStringLiteral("Z");
    } else {
        // Year of four to six digits with an optional sign; month and day with or without hyphens;
        // an optional time after "T" or a blank; a fraction after a point or comma; "Z" or an offset.
        static const QRegularExpression pattern(
            QStringLiteral(
                R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s*(Z|[-+]\d\d(?::?\d\d)?)?)?$)"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = pattern.match(text);
        if (!m.hasMatch())
            return std::nullopt;
        f.year = m.captured(1).toInt();
        f.month = m.captured(2).toInt();
        f.day = m.captured(3).toInt();
        f.hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
        f.minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
        f.second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
        if (!m.captured(7).isEmpty()) {
            // Round the fraction to microseconds.
            QString digits = m.captured(7).left(7);
            while (digits.size() < 7)
                digits += QLatin1Char('0');
            f.fraction = (digits.toLongLong() + 5) / 10;
        }
        zone = m.captured(8);
    }
    // A day that its month does not have is refused, not rolled into the next month.
    if (!QDate::isValid(f.year, f.month, f.day) || f.hour > 23 || f.minute > 59 || f.second > 59)
        return std::nullopt;
    if (zone.isEmpty())
        return checkedLocal(f.year, f.month, f.day, f.hour, f.minute, f.second, 0, int(f.fraction));
    const std::optional<DateTime> fields
        = checkedUtc(f.year, f.month, f.day, f.hour, f.minute, f.second, 0, int(f.fraction));
    if (!fields)
        return std::nullopt;
    DateTime value = *fields;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        const int offsetHours = digits.left(2).toInt();
        const int offsetMinutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        value
            = value.addMicroseconds(-sign * (offsetHours * microsPerHour + offsetMinutes * microsPerMinute));
        if (!isInRange(value.date()))
            return std::nullopt;
    }
    return value;
}

} // namespace core
