/*
 * Turns counts of new levels and rooms into a flat list of unsaved properties, working only from
 * the names that already exist. Both entry points parse those names for the highest number in use
 * and continue from there, so gaps left by deleted levels or rooms are not filled. Rooms of a new
 * level refer to it by a key built from its name, since it has no id yet, while rooms added to an
 * existing floor carry that floor's id.
 */
#include "features/properties/presentation/controllers/property/property_bulk_blueprints.h"

#include "core/floor_naming_utils.h"
#include "core/floor_sorting_utils.h"
#include "features/properties/domain/property_error.h"

#include <QRegularExpression>

#include <algorithm>

namespace catalogue {

namespace {

properties::Property blueprint(const QString &name, const QString &type, const QString &parentId)
{
    properties::Property property;
    property.propertyName = name;
    property.propertyType = type;
    property.parentId = parentId;
    property.isPubliclyListed = false;
    return property;
}

// The digit count is a minimum width, so 7 at width 2 gives "07" while 123 stays "123".
QString padded(qint64 number, int digits)
{
    return QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0'));
}

void appendRooms(
    std::vector<properties::Property> &list, const QString &parentKey, const QString &prefix, int count)
{
    for (int k = 1; k <= count; ++k)
        list.push_back(blueprint(prefix + padded(k, 2), QStringLiteral("room"), parentKey));
}

} // namespace

std::vector<properties::Property> PropertyBulkBlueprints::floors(const QString &buildingId,
    const QStringList &existingFloorNames, int floors, int basements, const QList<int> &roomsPerFloor)
{
    qint64 deepest = 0;
    // Starting at -1 makes the first new level of a building without floors level 0, the ground
    // floor.
    qint64 highest = -1;
    bool groundExists = false;
    for (const QString &name : existingFloorNames) {
        const core::FloorInfo info = core::FloorSortingUtils::parseFloorName(name);
        // Basement orders are negative, so order -2 means depth 2. Basements never raise the
        // highest floor.
        if (info.basement) {
            deepest = std::max(deepest, -info.order);
            continue;
        }
        groundExists = groundExists || info.ground;
        // A name that holds no level ("Roof") reads as level 999; counting it would name the next
        // floor the 1000th.
        static const QRegularExpression digit(QStringLiteral("\\d"));
        if (!info.ground && !name.contains(digit))
            continue;
        highest = std::max(highest, info.order);
    }
    // Checked before any indexing below, because every new level reads its own entry of
    // roomsPerFloor. The sum is taken in qsizetype, which is wider than int on 64-bit platforms.
    if (floors < 0 || basements < 0 || qsizetype(floors) + basements != roomsPerFloor.size())
        throw properties::PropertyError::plain(
            QStringLiteral("Mismatch between floor count and roomsPerFloor list length."));

    std::vector<properties::Property> list;
    const auto levelKey = [&](const QString &levelName) { return buildingId + QLatin1Char('_') + levelName; };
    for (int j = 1; j <= basements; ++j) {
        const qint64 depth = deepest + j;
        const QString name = QStringLiteral("Basement ") + QString::number(depth);
        list.push_back(blueprint(name, QStringLiteral("floor"), buildingId));
        // Basements are created from the shallowest down but their counts are listed from the
        // deepest up, so the index runs backwards: with two basements, j = 1 reads entry 1 and j =
        // 2 reads entry 0.
        appendRooms(
            list, levelKey(name), QStringLiteral("B") + QString::number(depth), roomsPerFloor[basements - j]);
    }
    for (int k = 1; k <= floors; ++k) {
        const qint64 level = highest + k;
        const QString name = level == 0 && !groundExists ? QStringLiteral("Ground Floor")
                                                         : core::FloorNamingUtils::getOrdinalFloorName(level);
        list.push_back(blueprint(name, QStringLiteral("floor"), buildingId));
        // The room prefix comes from parsing the finished name, as rooms() does later, so rooms
        // added afterwards continue the same scheme.
        const qint64 readBack = core::FloorSortingUtils::parseFloorName(name).order;
        appendRooms(list, levelKey(name), QString::number(readBack), roomsPerFloor[basements + k - 1]);
    }
    return list;
}

std::vector<properties::Property> PropertyBulkBlueprints::rooms(
    const QString &floorId, const QString &floorName, const QStringList &existingRoomNames, int rooms)
{
    const core::FloorInfo info = core::FloorSortingUtils::parseFloorName(floorName);
    std::vector<properties::Property> list;
    if (rooms <= 0)
        return list;
    // Floors whose name gives no usable level number get plain three-digit room numbers without a
    // prefix. With "Room 7" and "012" present, the next room is "013".
    if (info.order > 899 || (info.order < 0 && !info.basement)) {
        static const QRegularExpression trailingDigits(QStringLiteral("(\\d+)$"));
        qint64 highest = 0;
        for (const QString &name : existingRoomNames) {
            const auto match = trailingDigits.match(name);
            if (match.hasMatch())
                highest = std::max(highest, core::FloorSortingUtils::digitsOr(match.captured(1), 0));
        }
        for (int i = 1; i <= rooms; ++i)
            list.push_back(blueprint(padded(highest + i, 3), QStringLiteral("room"), floorId));
        return list;
    }
    const QString prefix
        = info.basement ? QStringLiteral("B") + QString::number(-info.order) : QString::number(info.order);
    // On level 1 with "101" and "102", the remainders "01" and "02" give 2, so the next room is
    // "103". A remainder that is not entirely a number, as in "10A", counts as 0.
    qint64 highest = 0;
    for (const QString &name : existingRoomNames) {
        if (!name.startsWith(prefix))
            continue;
        const QString rest = name.mid(prefix.size());
        bool whole = false;
        const qint64 value = rest.toLongLong(&whole);
        highest = std::max(highest, whole ? value : 0);
    }
    for (int i = 1; i <= rooms; ++i)
        list.push_back(blueprint(prefix + padded(highest + i, 2), QStringLiteral("room"), floorId));
    return list;
}

} // namespace catalogue
