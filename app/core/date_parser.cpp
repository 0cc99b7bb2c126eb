/*
 * Reads a value by its type: a date-time passes through, a number is taken as a spreadsheet serial
 * day, and text is tried as ISO, then with a month name, then as three numbers, where the first
 * success wins. Apart from the ISO reading, these paths end in localDate, which refuses days that
 * do not exist and gives local midnight. The helpers just return nothing on failure; parse alone
 * reports it, after the last attempt.
 */
#include "core/date_parser.h"

#include "core/crash_reporter.h"

#include <QRegularExpression>

#include <cmath>

namespace core {

namespace {

// Serial days beyond this (about year 29000) would overflow the day count; the supported days end sooner.
constexpr double maxSerialDays = 1e7;

std::optional<int> monthFromName(const QString &name)
{
    static const QStringList prefixes = {
        QStringLiteral("jan"),
        QStringLiteral("feb"),
        QStringLiteral("mar"),
        QStringLiteral("apr"),
        QStringLiteral("may"),
        QStringLiteral("jun"),
        QStringLiteral("jul"),
        QStringLiteral("aug"),
        QStringLiteral("sep"),
        QStringLiteral("oct"),
        QStringLiteral("nov"),
        QStringLiteral("dec"),
    };
    if (name.size() < 3)
        return std::nullopt;
    // Only the first three letters count, in either case: "Sept" becomes "sep", found at index 8,
    // and gives month 9.
    const qsizetype index = prefixes.indexOf(name.left(3).toLower());
    if (index < 0)
        return std::nullopt;
    return int(index) + 1;
}

// A day its month does not have is no date: rolling 31/02 into March would import a wrong date silently.
std::optional<DateTime> localDate(int year, int month, int day)
{
    if (!QDate::isValid(year, month, day))
        return std::nullopt;
    // A real calendar day can still lie outside the supported years, and then this gives nothing
    // as well.
    return DateTime::checkedLocal(year, month, day);
}

QString textForm(const DateParser::Value &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    // Seventeen significant digits identify a double exactly, so the report shows the very value
    // that failed.
    if (const auto *number = std::get_if<double>(&value))
        return QString::number(*number, 'g', 17);
    if (const auto *number = std::get_if<qint64>(&value))
        return QString::number(*number);
    return {};
}

} // namespace

std::optional<DateTime> DateParser::parse(const Value &value)
{
    if (std::holds_alternative<std::monostate>(value))
        return std::nullopt;
    if (const auto *dateTime = std::get_if<DateTime>(&value))
        return *dateTime;

    std::optional<DateTime> result;
    if (const auto *number = std::get_if<double>(&value)) {
        result = parseSerialDay(*number);
    } else if (const auto *number = std::get_if<qint64>(&value)) {
        // Integers too large for a double to hold exactly are far beyond maxSerialDays, so the
        // rounding cannot change an accepted day.
        result = parseSerialDay(double(*number));
    } else {
        const QString text = std::get<QString>(value).trimmed();
        if (text.isEmpty())
            return std::nullopt;
        // ISO goes first because it also reads a time and a zone, which the later layouts do not.
        result = DateTime::parseIso(text);
        if (!result)
            result = parseTextMonth(text);
        if (!result)
            result = parseNumeric(text);
    }
    if (!result) {
        CrashReporter::instance().captureMessage(
            QStringLiteral("⚠️ DateParser: Could not interpret value: \"%1\"").arg(textForm(value)),
            LogLevel::warning);
    }
    return result;
}

std::optional<DateTime> DateParser::parseSerialDay(double serial)
{
    // Tested before the cast below, since converting NaN, infinity or a huge double to an integer
    // is undefined.
    if (!std::isfinite(serial) || std::abs(serial) > maxSerialDays)
        return std::nullopt;
    // Whole calendar days, not multiples of 24 hours: a daylight-saving change on the way would
    // otherwise move the result off midnight and possibly onto the neighbouring day.
    // Spreadsheet day 0 is 30 December 1899.
    const QDate day = QDate(1899, 12, 30).addDays(qint64(std::floor(serial)));
    return localDate(day.year(), day.month(), day.day());
}

std::optional<DateTime> DateParser::parseTextMonth(const QString &text)
{
    static const QRegularExpression ordinalEndings(
        QStringLiteral("(st|nd|rd|th),?"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression separators(QStringLiteral("[,.]"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    static const QRegularExpression monthDayYear(QStringLiteral("^([a-zA-Z]+)\\s+(\\d{1,2})\\s+(\\d{4})$"));
    static const QRegularExpression dayMonthYear(
        QStringLiteral("^(\\d{1,2})[\\s\\-\\.]*([a-zA-Z]+)[\\s\\-\\.]*(\\d{4})$"));

    QString cleaned = text;
    // This also hits letters inside a month name: "21st August 2024" becomes "21 Augu 2024". The
    // month is still found, as its first three letters are untouched.
    cleaned.remove(ordinalEndings);
    cleaned.replace(separators, QStringLiteral(" "));
    cleaned.replace(whitespace, QStringLiteral(" "));
    cleaned = cleaned.trimmed();

    QRegularExpressionMatch match = monthDayYear.match(cleaned);
    if (match.hasMatch()) {
        if (const auto month = monthFromName(match.captured(1)))
            return localDate(match.captured(3).toInt(), *month, match.captured(2).toInt());
    }
    match = dayMonthYear.match(cleaned);
    // Separators are optional here, so "5-Mar-2024" and "5Mar2024" both read as 5 March 2024. The
    // year needs four digits.
    if (match.hasMatch()) {
        if (const auto month = monthFromName(match.captured(2)))
            return localDate(match.captured(3).toInt(), *month, match.captured(1).toInt());
    }
    return std::nullopt;
}

std::optional<DateTime> DateParser::parseNumeric(const QString &text)
{
    static const QRegularExpression partSeparator(QStringLiteral("[\\/\\-\\.]"));
    // Only the part before the first blank is read, so "5/3/2024 14:30" gives midnight of 5 March.
    const QStringList parts = text.section(QLatin1Char(' '), 0, 0).split(partSeparator);
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const auto [first, second, third] = numbers;
    // A first number above 1000 must be the year, and the order is then year, month, day:
    // "2024/3/5" is 5 March.
    if (first > 1000)
        return localDate(first, second, third);
    // A two-digit year could be of any century.
    if (third <= 1000)
        return std::nullopt;
    // A number above 12 cannot be a month, which settles the order: "25/3/2024" has the day first,
    // and below "3/25/2024" has the month first. If both are above 12, localDate refuses the
    // result.
    if (first > 12)
        return localDate(third, second, first);
    if (second > 12)
        return localDate(third, first, second);
    // Both could be the month, so the day is taken to come first: "03/04/2024" is 3 April.
    return localDate(third, second, first);
}

} // namespace core
