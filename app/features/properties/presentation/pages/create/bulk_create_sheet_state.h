#pragma once

#include "features/properties/domain/bulk_building_plan.h"
#include "features/properties/presentation/controllers/property/property_event.h"
#include "features/properties/presentation/controllers/property/property_state.h"

#include <QList>
#include <QString>

#include <optional>

namespace properties {

// What the bulk sheet creates and when it may: building groups under sites, new levels of a
// building or new rooms of a floor. The sheet sends at most one request at a time and answers only
// to its own scope; after a failure it sends nothing more, since part of the batch may be stored.
class BulkCreateSheetState {
public:
    struct Group {
        QString site; // the group's own site text; blank: standalone
        std::optional<int> reuses; // index of an earlier group whose site this one takes
        QString name;
        int floors = 0, basements = 0, rooms = 0;
        bool equalRooms = true;
        QList<int> roomCounts; // per level: basements (deepest first), then floors upwards

        QList<int> counts() const;
        // New floor and basement counts, each level keeping its own count.
        void layout(std::optional<int> newFloors, std::optional<int> newBasements);
    };
    enum class Outcome { none, created, failed };

    BulkCreateSheetState(core::PropertyType level, std::optional<QString> parentId);

    core::PropertyType level() const { return m_level; }
    const QString &scope() const { return m_scope; }
    bool isCreating() const { return m_creating; }
    // A request failed: the values stay, nothing more is sent from this sheet.
    bool isLocked() const { return m_locked; }

    QList<Group> groups;
    int floors = 0, basements = 0, roomsPerFloor = 0, rooms = 0;
    bool sameRoomsPerFloor = true;
    QList<int> roomsPerLevel; // building level

    QString effectiveSite(int group) const;
    bool hasParent() const { return m_parentId.has_value(); }
    // A later group may take an earlier group's site once one has a site (never under a parent).
    bool canReuseSite(int group) const;
    // On: the first earlier group with a site; off: the group's own site text again.
    void setReuseSite(int group, bool on);
    // The earlier groups offered as the site of a reusing group: the current one, and each other
    // distinct non-empty site once.
    QList<int> siteChoices(int group) const;
    BulkBuildingBatch batch() const;
    // "Property name is required", "Use a different name for each building in this site.", or none.
    std::optional<QString> nameError(int group) const;
    void updateRoomsPerLevel();
    bool canCreate() const;
    // The request of the Create button, or none when nothing may be sent now.
    std::optional<catalogue::PropertyEvent> create();
    // Reads the controller's answer; only this sheet's own answers count.
    Outcome onState(const catalogue::PropertyState &state, QString *message = nullptr);

private:
    core::PropertyType m_level;
    std::optional<QString> m_parentId;
    QString m_scope;
    bool m_creating = false;
    bool m_locked = false;
};

} // namespace properties
