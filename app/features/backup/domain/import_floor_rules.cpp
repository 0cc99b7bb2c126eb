/*
 * Turns free-text unit names into floor levels and picks the floor of a given list that takes a
 * unit. Names pass through trimming and lower-casing first, because the patterns are
 * case-sensitive and written in lower case. One path collects the levels that names call for,
 * reading each name as a whole-floor rental before trying it as a room; the other matches a room
 * or rental against existing floors, falling back step by step. Nothing is kept between calls, and
 * basements carry negative levels together with a flag.
 */
#include "features/backup/domain/import_floor_rules.h"

#include "core/floor_naming_utils.h"

#include <QRegularExpression>

#include <set>

namespace backup::ImportFloorRules {
namespace {

using Pattern = QRegularExpression;

const Pattern &basementPattern()
{
    // The "b" begins a word, so "Lab12" is no basement while "Shop B2" is.
    static const Pattern pattern(QStringLiteral("(?:^|[^\\p{L}\\p{N}])b[-\\s]?(\\d+)"));
    return pattern;
}

// The callers pass runs of digits, so conversion fails only when the number exceeds 64 bits; the
// fallback then stands in for it.
qint64 digitsOr(const QString &digits, qint64 fallback)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? value : fallback;
}

// Position matters: the index plus one is the level, so "third" at index 2 gives level 3.
const char *const ordinalWords[]
    = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth"};

} // namespace

QString floorName(qint64 level)
{
    if (level == 0)
        return QStringLiteral("Ground Floor");
    if (level < 0)
        return QStringLiteral("Basement %1").arg(-level);
    return core::FloorNamingUtils::getOrdinalFloorName(level);
}

QString floorName(const FloorLevel &level)
{
    // The flag decides before the number, since basement 0 has level 0 just like the ground floor.
    if (level.isBasement)
        return QStringLiteral("Basement %1").arg(-level.level);
    return floorName(level.level);
}

QString normalisedUnitName(const QString &unitName)
{
    // Whitespace after the prefix is optional, so "Room101" and "room 101" both become "101".
    // Removing it also lets the callers test the first letter of what remains: "Unit G5" becomes
    // "g5".
    static const Pattern prefix(QStringLiteral("^(room|unit|apt|apartment|suite)\\s*"));
    QString name = unitName.trimmed().toLower();
    name.remove(prefix);
    return name.trimmed();
}

FloorLevel extractFloorNumber(const QString &unitName)
{
    const QString name = normalisedUnitName(unitName);
    // Tested before the plain digits, otherwise "b205" would land on floor 2 instead of basement
    // 205.
    const QRegularExpressionMatch basement = basementPattern().match(name);
    if (basement.hasMatch()) {
        const qint64 n = digitsOr(basement.captured(1), 1);
        return {-n, true};
    }
    if (name.startsWith(QLatin1Char('g')))
        return {0, false};
    static const Pattern digits(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch number = digits.match(name);
    if (!number.hasMatch())
        return {0, false};
    const QString run = number.captured(1);
    if (run.startsWith(QLatin1Char('0')) || run.size() <= 2)
        return {0, false};
    // The last two digits number the room: "1204" leaves "12", so floor 12. A number too large to
    // convert gives the ground floor.
    return {digitsOr(run.left(run.size() - 2), 0), false};
}

bool isFloorRental(const QString &unitName)
{
    static const Pattern rental(
        QStringLiteral("\\d+(?:st|nd|rd|th)\\s+floor|floor\\s+\\d+|(?:first|second|third|"
                       "fourth|fifth|sixth|seventh|eighth|ninth|tenth)\\s+floor|ground\\s+"
                       "floor|basement\\s+\\d+"));
    return rental.match(normalisedUnitName(unitName)).hasMatch();
}

FloorRentalInfo extractFloorInfoFromRental(const QString &unitName)
{
    const QString name = unitName.trimmed().toLower();
    static const Pattern basement(QStringLiteral("basement\\s+(\\d+)"));
    if (const QRegularExpressionMatch match = basement.match(name); match.hasMatch()) {
        const qint64 n = digitsOr(match.captured(1), 1);
        return {QStringLiteral("Basement %1").arg(n), -n, true};
    }
    if (name.contains(QLatin1String("ground floor")))
        return {QStringLiteral("Ground Floor"), 0, false};
    static const Pattern ordinal(QStringLiteral("(\\d+)(?:st|nd|rd|th)?\\s*floor"));
    if (const QRegularExpressionMatch match = ordinal.match(name); match.hasMatch()) {
        const qint64 n = digitsOr(match.captured(1), 1);
        return {core::FloorNamingUtils::getOrdinalFloorName(n), n, false};
    }
    // "Floor 3" names the third floor too.
    static const Pattern floorFirst(QStringLiteral("floor\\s+(\\d+)"));
    // Uses floorName rather than the ordinal helper directly, so "Floor 0" becomes "Ground Floor".
    if (const QRegularExpressionMatch match = floorFirst.match(name); match.hasMatch()) {
        const qint64 n = digitsOr(match.captured(1), 1);
        return {floorName(n), n, false};
    }
    for (int index = 0; index < 10; ++index) {
        if (name.contains(QLatin1String(ordinalWords[index]) + QLatin1String(" floor")))
            return {core::FloorNamingUtils::getOrdinalFloorName(index + 1), index + 1, false};
    }
    return {QStringLiteral("Ground Floor"), 0, false};
}

FloorLevel derivedLevel(const QString &unitName)
{
    // The rental test must come first: read as a room, "Floor 3" has a one-digit number and would
    // give level 0 instead of 3.
    if (isFloorRental(unitName)) {
        const FloorRentalInfo rental = extractFloorInfoFromRental(unitName);
        return {rental.number, rental.isBasement};
    }
    return extractFloorNumber(unitName);
}

// The result refers to an element of the passed list, so it is valid only while that list lives
// unchanged.
const FloorInfo &determineFloorForRoom(const QString &unitName, const std::vector<FloorInfo> &floors)
{
    const QString name = normalisedUnitName(unitName);
    auto first = [&](auto &&test) -> const FloorInfo * {
        for (const FloorInfo &floor : floors) {
            if (test(floor))
                return &floor;
        }
        return nullptr;
    };
    auto isGround = [](const FloorInfo &floor) { return !floor.isBasement && floor.number == 0; };
    auto notBasement = [](const FloorInfo &floor) { return !floor.isBasement; };
    auto any = [](const FloorInfo &) { return true; };
    // Ends each fallback chain: a null pointer, meaning no step found a floor, becomes the
    // exception.
    auto chosen = [&](const FloorInfo *floor) -> const FloorInfo & {
        if (!floor)
            throw FloorChoiceError(
                QStringLiteral("No floor can take the unit \"%1\"").arg(unitName).toStdString());
        return *floor;
    };

    if (const QRegularExpressionMatch match = basementPattern().match(name); match.hasMatch()) {
        const qint64 n = digitsOr(match.captured(1), 1);
        const FloorInfo *floor = first([&](const FloorInfo &f) { return f.isBasement && f.number == -n; });
        if (!floor)
            floor = first([](const FloorInfo &f) { return f.isBasement; });
        return chosen(floor ? floor : first(any));
    }
    if (name.startsWith(QLatin1Char('g'))) {
        const FloorInfo *floor = first(isGround);
        // Unlike the basement and no-digit cases, this chain never falls back to a basement, so a
        // list holding only basements throws.
        return chosen(floor ? floor : first(notBasement));
    }
    static const Pattern digits(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch number = digits.match(name);
    if (!number.hasMatch()) {
        const FloorInfo *floor = first(isGround);
        if (!floor)
            floor = first(notBasement);
        return chosen(floor ? floor : first(any));
    }
    if (number.captured(1).startsWith(QLatin1Char('0'))) {
        const FloorInfo *floor = first(isGround);
        return chosen(floor ? floor : first(notBasement));
    }
    const qint64 level = extractFloorNumber(unitName).level;
    const FloorInfo *floor = first([&](const FloorInfo &f) { return !f.isBasement && f.number == level; });
    // Without an exact match, take the lowest floor above the level: with floors 0, 1 and 4, "305"
    // asks for 3 and gets 4.
    if (!floor) {
        for (const FloorInfo &candidate : floors) {
            if (!candidate.isBasement && candidate.number >= level
                && (!floor || candidate.number < floor->number))
                floor = &candidate;
        }
    }
    // Every floor that is not a basement lies below the level here, so the highest is nearest:
    // with floors 0, 1 and 4, "705" gets 4.
    if (!floor) {
        for (const FloorInfo &candidate : floors) {
            if (!candidate.isBasement && (!floor || candidate.number > floor->number))
                floor = &candidate;
        }
    }
    return chosen(floor ? floor : first(any));
}

const FloorInfo &floorForRental(const FloorRentalInfo &rental, const std::vector<FloorInfo> &floors)
{
    // The whole list is searched by name before any level is compared, so a later floor with the
    // right name beats an earlier one with the right number.
    for (const FloorInfo &floor : floors) {
        if (floor.name.compare(rental.name, Qt::CaseInsensitive) == 0)
            return floor;
    }
    for (const FloorInfo &floor : floors) {
        // Comparing the flag as well keeps "Basement 0" off the ground floor, as both have number
        // 0.
        if (floor.isBasement == rental.isBasement && floor.number == rental.number)
            return floor;
    }
    if (floors.empty())
        throw FloorChoiceError(
            QStringLiteral("No floor can take the rental of \"%1\"").arg(rental.name).toStdString());
    return floors.front();
}

// Three floors and two basements give -2, -1, 0, 1, 2. A count of zero or less adds nothing, so a
// floorCount of 0 leaves out even the ground floor.
std::vector<FloorLevel> countedFloorLevels(int floorCount, int basementCount)
{
    std::vector<FloorLevel> levels;
    for (int k = basementCount; k >= 1; --k)
        levels.push_back({-k, true});
    for (int level = 0; level < floorCount; ++level)
        levels.push_back({level, false});
    return levels;
}

std::vector<FloorLevel> derivedFloorLevels(const std::vector<QString> &unitNames)
{
    // The sets drop duplicates and sort. Basements are stored as positive depths and read in
    // reverse for deepest first: "101", "B1", "305", "B2", "102" give -2, -1, 1, 3.
    std::set<qint64> basements;
    std::set<qint64> floors;
    for (const QString &name : unitNames) {
        const FloorLevel level = derivedLevel(name);
        if (level.isBasement)
            basements.insert(-level.level);
        else
            floors.insert(level.level);
    }
    std::vector<FloorLevel> levels;
    for (auto n = basements.rbegin(); n != basements.rend(); ++n)
        levels.push_back({-*n, true});
    for (const qint64 level : floors)
        levels.push_back({level, false});
    return levels;
}

} // namespace backup::ImportFloorRules
