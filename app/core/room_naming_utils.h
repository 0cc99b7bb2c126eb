#pragma once

#include "core/hierarchy_named.h"

#include <QString>
#include <QStringList>

namespace core {

namespace RoomNamingUtils {

// The next room's name on a floor, given the floor's name and its rooms' names: "B03" in a
// basement, "103" on the 1st floor, and on an unnumbered floor the numbering its rooms follow.
QString suggestedEnglishRoomName(const QString &floorName, const QStringList &roomNames);

// Empty when no property has the parent id or the parent has no name.
template<HierarchyRange L>
QString getSuggestedEnglishRoomName(const L &properties, const QString &parentId)
{
    QString floorName;
    bool parentFound = false;
    QStringList roomNames;
    for (const auto &property : properties) {
        if (!parentFound && hierarchy::id(property) == parentId) {
            parentFound = true;
            floorName = hierarchy::name(property);
        }
        if (hierarchy::isLevel(property, QLatin1String("room")) && hierarchy::isChildOf(property, parentId))
            roomNames.append(hierarchy::name(property));
    }
    if (floorName.isEmpty())
        return {};
    return suggestedEnglishRoomName(floorName, roomNames);
}

}

} // namespace core
 // namespace RoomNamingUtils
