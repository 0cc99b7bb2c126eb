#pragma once

#include "core/hierarchy_named.h"

#include <QString>
#include <QStringList>

class Translations;

namespace core {

namespace FloorNamingUtils {

// "1st Floor", "2nd Floor", "11th Floor", "21st Floor".
QString getOrdinalFloorName(qint64 number);

// The next floor's name given the names of the floors already under one parent: "Ground Floor"
// while none is a ground floor, else the floor above the highest numbered one (basements aside).
QString suggestedEnglishFloorName(const QStringList &floorNames);

template<HierarchyRange L>
QString getSuggestedEnglishFloorName(const L &properties, const QString &parentId)
{
    QStringList floorNames;
    for (const auto &property : properties) {
        if (hierarchy::isLevel(property, QLatin1String("floor")) && hierarchy::isChildOf(property, parentId))
            floorNames.append(hierarchy::name(property));
    }
    return suggestedEnglishFloorName(floorNames);
}

// An English floor name ("2nd Floor", "B-2", "LG") in the translations' language; names of no
// known form come back trimmed.
QString getLocalizedDisplayForFloor(const Translations &translations, const QString &name);

}

} // namespace core
 // namespace FloorNamingUtils
