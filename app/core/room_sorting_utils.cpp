/*
 * Orders room names by reading each into a floor key and a number and comparing those before the
 * text. The patterns are tried from the most specific to the loosest, and the first match decides.
 * Both the pairwise comparison and the list ordering go through the same parsing and comparison,
 * so they agree.
 */
#include "core/room_sorting_utils.h"
#include "core/floor_sorting_utils.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace core {

namespace {

int compareInfos(const RoomInfo &a, const RoomInfo &b)
{
    if (a.floorKey != b.floorKey)
        return a.floorKey < b.floorKey ? -1 : 1;
    if (a.number != b.number)
        return a.number < b.number ? -1 : 1;
    const int byName = QString::compare(a.name, b.name, Qt::CaseSensitive);
    return byName < 0 ? -1 : (byName > 0 ? 1 : 0);
}

} // namespace

namespace RoomSortingUtils {

RoomInfo parseRoomName(const QString &name)
{
    static const QRegularExpression basementRoom(QStringLiteral(R"(^B(\d+))"));
    // The first group is as long as it can be while leaving two digits for the room.
    static const QRegularExpression floorAndRoom(QStringLiteral(R"(^(\d{1,2})(\d{2,}))"));
    static const QRegularExpression anyNumber(QStringLiteral(R"((\d+))"));

    // Only the text being matched is trimmed and upper-cased, so "b2" reads as a basement room;
    // the result keeps the name as given.
    const QString text = name.trimmed().toUpper();
    if (const auto match = basementRoom.match(text); match.hasMatch())
        return {-1, FloorSortingUtils::digitsOr(match.captured(1), 999), name};
    // At least three leading digits are needed, so "12" falls through to key 998. Text after the
    // digits is allowed: "101A" reads like "101", and the name breaks the tie.
    if (const auto match = floorAndRoom.match(text); match.hasMatch())
        return {FloorSortingUtils::digitsOr(match.captured(1), 998), FloorSortingUtils::digitsOr(match.captured(2), 999), name};
    if (const auto match = anyNumber.match(text); match.hasMatch())
        return {998, FloorSortingUtils::digitsOr(match.captured(1), 999), name};
    return {999, 0, name};
}

int compareRoomNames(const QString &a, const QString &b)
{
    return compareInfos(parseRoomName(a), parseRoomName(b));
}

std::vector<qsizetype> roomOrder(const QStringList &names)
{
    // Each name is parsed once here, not again at every comparison of the sort.
    std::vector<RoomInfo> infos;
    infos.reserve(names.size());
    for (const QString &name : names)
        infos.push_back(parseRoomName(name));
    // Positions are sorted rather than names, so the caller can reorder its own objects by them.
    std::vector<qsizetype> order(infos.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::ranges::stable_sort(
        order, [&](qsizetype a, qsizetype b) { return compareInfos(infos[a], infos[b]) < 0; });
    return order;
}

}

} // namespace core
 // namespace RoomSortingUtils
