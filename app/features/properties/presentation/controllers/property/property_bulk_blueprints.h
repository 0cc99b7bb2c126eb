#pragma once

#include "features/properties/domain/entities/property.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace catalogue {

// Blueprints of new levels and rooms: only name, hierarchy type, parent and an unlisted flag are
// set; the bulk creation gives them ids. A room of a level made in the same list names
// "<building id>_<level name>" as its parent, which the bulk creation resolves to the new level.
namespace PropertyBulkBlueprints {

// New basements below the deepest existing one, then new floors above the highest; each level
// directly followed by its rooms. Throws when floors + basements differs from roomsPerFloor's length.
std::vector<properties::Property> floors(const QString &buildingId, const QStringList &existingFloorNames,
    int floors, int basements, const QList<int> &roomsPerFloor);

// New rooms of a floor, numbered on from the highest existing number of the floor's own scheme.
std::vector<properties::Property> rooms(
    const QString &floorId, const QString &floorName, const QStringList &existingRoomNames, int rooms);

} // namespace PropertyBulkBlueprints

} // namespace catalogue
