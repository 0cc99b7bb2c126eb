#pragma once

#include "core/hierarchy_named.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace core {

// The reading of a room name: the floor it belongs to and its number on that floor.
struct RoomInfo {
    qint64 floorKey = 999;
    qint64 number = 0;
    QString name; // exactly as passed in

    bool operator==(const RoomInfo &) const = default;
};

namespace RoomSortingUtils {

// "B2" is floor -1 room 2; "101" floor 1 room 1, "1203" floor 12 room 3; other numbers go after
// the numbered floors (998), names without a number last (999).
RoomInfo parseRoomName(const QString &name);

// Negative, zero or positive: by floor key, then number, then name in code-unit order.
int compareRoomNames(const QString &a, const QString &b);

// Positions of the names in room order; equal names keep their given order.
std::vector<qsizetype> roomOrder(const QStringList &names);

template<HierarchyNamed P>
int compareRooms(const P &a, const P &b)
{
    return compareRoomNames(hierarchy::name(a), hierarchy::name(b));
}

template<HierarchyList L>
L sortRooms(const L &properties)
{
    if (std::ranges::empty(properties))
        return properties;
    return hierarchy::reordered(properties, roomOrder(hierarchy::names(properties)));
}

}

} // namespace core
 // namespace RoomSortingUtils
