/*
 * Suggests the next room name from the floor's name and the names already there. The parsed floor
 * name picks one of three ways: basement numbering, numbering under the floor number, or a guess
 * from the pattern of the existing names. Each way takes the highest number it can read, adds one
 * and pads it with zeros, so gaps are not filled and a floor without rooms starts at one. No state
 * is kept between calls beyond the compiled patterns.
 */
#include "core/room_naming_utils.h"

#include "core/floor_sorting_utils.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace core {

namespace {

using RE = QRegularExpression;

// Stops at the largest value, because adding one to it would be signed overflow, which is
// undefined.
qint64 successor(qint64 value)
{
    return value == std::numeric_limits<qint64>::max() ? value : value + 1;
}

// The width is a minimum: 3 at width 2 gives "03", while 120 stays "120".
QString padded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Names that do not start with B and a digit are ignored: "B1", "b12" and "Store" give "B13", and
// no rooms give "B01".
QString suggestInBasement(const QStringList &roomNames)
{
    static const RE bNumber(QStringLiteral(R"(^B(\d+))"), RE::CaseInsensitiveOption);
    qint64 highest = 0;
    for (const QString &name : roomNames) {
        if (const auto match = bNumber.match(name); match.hasMatch())
            highest = std::max(highest, FloorSortingUtils::digitsOr(match.captured(1), 0));
    }
    return QStringLiteral("B") + padded(successor(highest), 2);
}

// Rooms on a numbered floor are the floor number followed by two digits.
QString suggestOnNumberedFloor(qint64 order, const QStringList &roomNames)
{
    // With order 3, rooms 301 and 304 leave "01" and "04", so the result is "305"; with no rooms
    // it is "301".
    const QString prefix = QString::number(order);
    qint64 highest = 0;
    for (const QString &name : roomNames) {
        if (name.startsWith(prefix))
            highest = std::max(highest, FloorSortingUtils::digitsOr(name.mid(prefix.size()), 0));
    }
    const qint64 room = (highest % 100 + 100) % 100;
    return prefix + padded(room + 1, 2);
}

// Without a floor number, find the prefix the rooms share ("5" in 501, 502) and continue the
// numbering after it; else continue the rooms' trailing numbers.
QString suggestOnUnnumberedFloor(const QStringList &roomNames)
{
    static const std::array<RE, 3> splitAtWidth {RE(QStringLiteral(R"(^(\d{1})(\d+)$)")),
        RE(QStringLiteral(R"(^(\d{2})(\d+)$)")), RE(QStringLiteral(R"(^(\d{3})(\d+)$)"))};
    static const RE trailingNumber(QStringLiteral(R"((\d+)$)"));

    // Trimmed first, since the patterns below are anchored and a stray space would keep a name
    // from matching.
    QStringList names;
    for (const QString &name : roomNames)
        names.append(name.trimmed());

    // What one prefix width finds over all the names: how many fit, the prefix they share, and the
    // length and highest value of the digits after it.
    struct Split {
        qsizetype count = 0;
        QString prefix;
        qsizetype longestRest = 0;
        qint64 highestRest = 0;
    };
    std::optional<Split> best;
    for (const RE &pattern : splitAtWidth) {
        Split split;
        QSet<QString> prefixes;
        for (const QString &name : names) {
            // front() needs a non-empty string, and a name that does not begin with a digit cannot
            // match any of the three patterns.
            if (name.isEmpty() || name.front() < QLatin1Char('0') || name.front() > QLatin1Char('9'))
                continue;
            const auto match = pattern.match(name);
            if (!match.hasMatch())
                continue;
            ++split.count;
            prefixes.insert(match.captured(1));
            const QString rest = match.captured(2);
            split.longestRest = std::max(split.longestRest, rest.size());
            split.highestRest = std::max(split.highestRest, FloorSortingUtils::digitsOr(rest, 0));
        }
        // A width counts only if all its matches share one prefix, and a tie keeps the shorter
        // prefix: 501 and 502 fit "5" and "50" equally, so "5" stays. A longer one wins when the
        // shorter is mixed: for 12, 501 and 502 the first digits differ, but at width two 12 drops
        // out and "50" is shared.
        if (split.count > (best ? best->count : 0) && prefixes.size() == 1) {
            split.prefix = *prefixes.cbegin();
            best = split;
        }
    }
    // Padding to the longest remainder keeps the rooms' own digit count: 501 and 502 give "5" and
    // "03", so "503".
    if (best)
        return best->prefix + padded(successor(best->highestRest), int(best->longestRest));

    qint64 highest = 0;
    for (const QString &name : names) {
        const auto match = trailingNumber.match(name);
        if (!match.hasMatch())
            continue;
        QString digits = match.captured(1);
        // Of three or more digits only the last two count, so "Room 512" counts as 12 and leads to
        // "013". This also keeps the highest at 99 or below, so adding one cannot overflow.
        if (digits.size() >= 3)
            digits = digits.right(2);
        highest = std::max(highest, FloorSortingUtils::digitsOr(digits, 0));
    }
    return padded(highest + 1, 3);
}

} // namespace

namespace RoomNamingUtils {

QString suggestedEnglishRoomName(const QString &floorName, const QStringList &roomNames)
{
    if (floorName.isEmpty())
        return {};
    const FloorInfo floor = FloorSortingUtils::parseFloorName(floorName);
    if (floor.basement)
        return suggestInBasement(roomNames);
    // Orders outside this range are treated as no floor number; order 0 is inside it and gives
    // "001" for an empty floor.
    if (floor.order >= 0 && floor.order <= 899)
        return suggestOnNumberedFloor(floor.order, roomNames);
    return suggestOnUnnumberedFloor(roomNames);
}

}

} // namespace core
 // namespace RoomNamingUtils
