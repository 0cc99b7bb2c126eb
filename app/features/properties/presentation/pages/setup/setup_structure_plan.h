#pragma once

#include "core/compact_json.h"

#include <QList>
#include <QString>

namespace properties {

// One building of the guide's structure: its floors and basements with the rooms of each level.
struct SetupBuildingDraft {
    QString name;
    int floors = 1;
    int basements = 0;
    bool equalRooms = true;
    int rooms = 1;
    QList<int> roomCounts {1};

    // Rooms per level, basements and floors together: `rooms` everywhere when equal, else the
    // level's own count where one is given.
    QList<int> levelRoomCounts() const;
    core::OrderedJson toJson() const;
    // Throws std::invalid_argument on a member of the wrong kind; what was read before stays.
    static void readJson(const core::OrderedJson &json, SetupBuildingDraft &into);

    bool operator==(const SetupBuildingDraft &) const = default;
};

// What the guide creates: one building, or several under one site.
struct SetupStructurePlan {
    bool multiple = false;
    QString siteName;
    QList<SetupBuildingDraft> buildings {SetupBuildingDraft {}};

    QList<SetupBuildingDraft> activeBuildings() const;
    int roomCount() const;
    // The site (when several), and every building with its levels and rooms.
    int propertyCount() const;
    core::OrderedJson toJson() const;
    // As SetupBuildingDraft::readJson.
    static void readJson(const core::OrderedJson &json, SetupStructurePlan &into);

    bool operator==(const SetupStructurePlan &) const = default;
};

} // namespace properties
