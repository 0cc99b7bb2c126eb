#pragma once

#include "core/hierarchy_named.h"
#include "core/room_sorting_utils.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace core {

// The reading of a floor name.
struct FloorInfo {
    // 0 for ground, negative for basements, the number of a numbered floor, 999 without a number.
    qint64 order = 999;
    QString name; // exactly as passed in
    bool ground = false;
    bool basement = false;

    bool operator==(const FloorInfo &) const = default;
};

namespace FloorSortingUtils {

// The value of a run of digits, or `fallback` when it does not fit.
qint64 digitsOr(const QString &digits, qint64 fallback);

// "Ground Floor", "G" and "GF" are 0; "B2", "Basement 2" and "-2" are -2; "3rd Floor", "Floor 3"
// and "Level 3" are 3; "Roof" is 999.
FloorInfo parseFloorName(const QString &name);

// Positions of the names in floor order (level, then name in code-unit order); equal names keep
// their given order.
std::vector<qsizetype> floorOrder(const QStringList &names);

template<HierarchyList L>
L sortFloors(const L &properties)
{
    if (std::ranges::empty(properties))
        return properties;
    return hierarchy::reordered(properties, floorOrder(hierarchy::names(properties)));
}

// Floors in floor order, then rooms in room order, then the rest by name in code-unit order.
template<HierarchyList L>
L sortPropertiesWithHierarchyLogic(const L &properties)
{
    if (std::ranges::empty(properties))
        return properties;
    L floors;
    L rooms;
    L others;
    for (const auto &property : properties) {
        if (hierarchy::isLevel(property, QLatin1String("floor")))
            floors.push_back(property);
        else if (hierarchy::isLevel(property, QLatin1String("room")))
            rooms.push_back(property);
        else
            others.push_back(property);
    }
    std::ranges::stable_sort(others, [](const auto &a, const auto &b) {
        return QString::compare(hierarchy::name(a), hierarchy::name(b), Qt::CaseSensitive) < 0;
    });
    L result = sortFloors(floors);
    for (const auto &room : RoomSortingUtils::sortRooms(rooms))
        result.push_back(room);
    for (const auto &other : others)
        result.push_back(other);
    return result;
}

}

} // namespace core
 // namespace FloorSortingUtils
