/*
 * Suggests the next English name for a floor list and translates stored floor names for display.
 * Both recognise names by regular expressions, so the English forms produced here, such as "Ground
 * Floor" and "3rd Floor", must stay readable by the display patterns. Names that fit no pattern
 * are shown as written, apart from trimming.
 */
#include "core/floor_naming_utils.h"

#include "i18n/translations.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace core {

namespace {

using RE = QRegularExpression;

QString englishOrdinalSuffix(qint64 number)
{
    // The remainder is shifted to be non-negative, as % keeps the sign of a negative number. The
    // last two digits are tested first because 11 to 13 take "th": 112 gives "th" but 21 gives
    // "st".
    const qint64 lastTwo = (number % 100 + 100) % 100;
    const qint64 last = (number % 10 + 10) % 10;
    if (lastTwo >= 11 && lastTwo <= 13)
        return QStringLiteral("th");
    switch (last) {
    case 1:
        return QStringLiteral("st");
    case 2:
        return QStringLiteral("nd");
    case 3:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

QString replaceFirst(QString text, QLatin1String placeholder, const QString &value)
{
    // A text without the placeholder is returned unchanged, and the inserted value is not searched
    // again.
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0)
        text.replace(at, placeholder.size(), value);
    return text;
}

std::optional<qint64> readInteger(const QString &digits)
{
    bool ok = false;
    // The conversion fails on a number beyond 64 bits, and each caller decides what that means.
    const qint64 value = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The match of the first of the two patterns that matches.
QRegularExpressionMatch firstMatch(const QString &text, const RE &first, const RE &second)
{
    // Both patterns must hold the number in group 1, since callers read captured(1) without
    // knowing which one matched.
    QRegularExpressionMatch match = first.match(text);
    if (!match.hasMatch())
        match = second.match(text);
    return match;
}

} // namespace

namespace FloorNamingUtils {

QString getOrdinalFloorName(qint64 number)
{
    return QString::number(number) + englishOrdinalSuffix(number) + QStringLiteral(" Floor");
}

QString suggestedEnglishFloorName(const QStringList &floorNames)
{
    static const RE groundWord(QStringLiteral(R"(\bground\b)"));
    static const RE basementWord(
        QStringLiteral(R"(\bbasement\s*-?\s*([+-]?\d+)\b)"), RE::CaseInsensitiveOption);
    static const RE bNumber(QStringLiteral(R"(\bB[-]?\s*([+-]?\d+)\b)"), RE::CaseInsensitiveOption);
    static const RE floorNumber(QStringLiteral(R"(\b(\d+)(?:st|nd|rd|th)?\b)"), RE::CaseInsensitiveOption);

    QStringList names;
    for (const QString &name : floorNames)
        names.append(name.trimmed());

    // The pattern is case-sensitive, so the name is lowercased first. Until some name contains the
    // word, the ground floor is suggested, whatever other floors exist.
    const bool hasGround = std::ranges::any_of(
        names, [](const QString &name) { return groundWord.match(name.toLower()).hasMatch(); });
    if (!hasGround)
        return QStringLiteral("Ground Floor");

    qint64 highest = 0;
    for (const QString &name : names) {
        // Basements are skipped, or the 5 in "Basement 5" would count as an upper floor. "Ground
        // Floor", "2nd Floor" and "Basement 5" thus lead to "3rd Floor".
        if (basementWord.match(name).hasMatch() || bNumber.match(name).hasMatch())
            continue;
        if (const auto match = floorNumber.match(name); match.hasMatch())
            highest = std::max(highest, readInteger(match.captured(1)).value_or(0));
    }
    // Saturates rather than overflowing on an absurdly long number.
    const qint64 next = highest == std::numeric_limits<qint64>::max() ? highest : highest + 1;
    return getOrdinalFloorName(next);
}

QString getLocalizedDisplayForFloor(const Translations &translations, const QString &name)
{
    // These patterns are anchored at both ends, unlike those for the suggestion, so a name with
    // extra words such as "2nd floor east" is not translated in part.
    static const RE groundName(
        QStringLiteral(R"(^(lower\s+ground|ground|lg)(\s+floor)?$)"), RE::CaseInsensitiveOption);
    static const RE numberFloor(
        QStringLiteral(R"(^(\d+)(?:st|nd|rd|th)?\s+floor$)"), RE::CaseInsensitiveOption);
    static const RE floorNumber(
        QStringLiteral(R"(^floor\s*([+-]?\d+)(?:st|nd|rd|th)?$)"), RE::CaseInsensitiveOption);
    static const RE basementNumber(
        QStringLiteral(R"(^basement\s*-?\s*([+-]?\d+)$)"), RE::CaseInsensitiveOption);
    static const RE bNumber(QStringLiteral(R"(^B[-]?\s*([+-]?\d+)$)"), RE::CaseInsensitiveOption);
    static const RE basementAlone(QStringLiteral(R"(^(the\s+)?basement$)"), RE::CaseInsensitiveOption);

    const QString text = name.trimmed();
    const auto localized
        = [&](const char *key) { return SlangUtils::localizedText(translations, QString::fromLatin1(key)); };

    if (groundName.match(text).hasMatch())
        return localized("groundFloor");

    if (const auto match = firstMatch(text, numberFloor, floorNumber); match.hasMatch()) {
        const qint64 number = readInteger(match.captured(1)).value_or(0);
        // The suffix selects the translation key: "3rd Floor" and "Floor 3" both use "ordinal_rd".
        // The filled ordinal then goes into the "{0}" of the floor text, so the two replacements
        // must run in this order.
        const QString ordinalKey = QStringLiteral("ordinal_") + englishOrdinalSuffix(number);
        const QString ordinal = replaceFirst(SlangUtils::localizedText(translations, ordinalKey),
            QLatin1String("{0}"), QString::number(number));
        return replaceFirst(localized("ordinalFloor"), QLatin1String("{0}"), ordinal);
    }

    if (const auto match = firstMatch(text, basementNumber, bNumber); match.hasMatch()) {
        // A number too long to read would show a made-up level; the name as written is better.
        if (const std::optional<qint64> number = readInteger(match.captured(1))) {
            // Unsigned, so that the lowest 64-bit number has an absolute value too.
            const quint64 level = *number < 0 ? 0 - quint64(*number) : quint64(*number);
            // Digits and grouping follow the language of the translations, not the system locale.
            const QLocale locale(translations.languageCode());
            return replaceFirst(localized("basementFloor"), QLatin1String("{level}"), locale.toString(level));
        }
        return text;
    }

    if (basementAlone.match(text).hasMatch())
        return localized("basement");

    return text;
}

}

} // namespace core
 // namespace FloorNamingUtils
