/*
 * Turns the structure plan into JSON and back, and counts the rooms and properties it stands for.
 * Reading is strict about most kinds and lenient about ranges: a wrong kind throws, while a number
 * out of range is clamped, so a stored plan stays within 10 buildings of at most 70 levels with
 * 200 rooms each. The counts rest on activeBuildings() and levelRoomCounts(), which settle which
 * buildings and which room numbers apply.
 */
#include "features/properties/presentation/pages/setup/setup_structure_plan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace properties {

namespace {

// A whole number of a member, truncated and clamped; `fallback` when missing or null.
int countOf(const core::OrderedJson &json, const char *name, int fallback, int low, int high)
{
    if (!json.contains(name) || json[name].is_null())
        return fallback;
    const auto &value = json[name];
    if (!value.is_number())
        throw std::invalid_argument(name);
    const double number = value.get<double>();
    if (!std::isfinite(number))
        return fallback;
    // The inner clamp keeps the conversion to int defined. For floors, limited to 1 to 60, 2.9
    // gives 2, 0 gives 1 and 1e12 gives 60.
    return std::clamp(int(std::trunc(std::clamp(number, -1e9, 1e9))), low, high);
}

QString textOf(const core::OrderedJson &json, const char *name)
{
    if (!json.contains(name) || json[name].is_null())
        return {};
    if (!json[name].is_string())
        throw std::invalid_argument(name);
    return QString::fromStdString(json[name].get<std::string>());
}

} // namespace

QList<int> SetupBuildingDraft::levelRoomCounts() const
{
    QList<int> counts;
    // With 2 floors, 1 basement, unequal rooms, rooms 4 and roomCounts {3, 5} the result is {3, 5,
    // 4}; counts beyond the last level are ignored.
    for (int i = 0; i < floors + basements; ++i)
        counts << (equalRooms || i >= roomCounts.size() ? rooms : roomCounts.at(i));
    return counts;
}

core::OrderedJson SetupBuildingDraft::toJson() const
{
    // Stores the effective counts, one per level, not roomCounts itself. A draft with 2 floors and
    // equal rooms of 3 is written as [3, 3] whatever its own list holds.
    core::OrderedJson counts = core::OrderedJson::array();
    for (const int count : levelRoomCounts())
        counts.push_back(count);
    return core::OrderedJson {{"name", name.toStdString()}, {"floors", floors}, {"basements", basements},
        {"equalRooms", equalRooms}, {"rooms", rooms}, {"roomCounts", counts}};
}

void SetupBuildingDraft::readJson(const core::OrderedJson &json, SetupBuildingDraft &into)
{
    into.name = textOf(json, "name");
    into.floors = countOf(json, "floors", 1, 1, 60);
    into.basements = countOf(json, "basements", 0, 0, 10);
    // Only an explicit false turns this off; a missing member or another kind means equal and does
    // not throw.
    into.equalRooms = !(
        json.contains("equalRooms") && json["equalRooms"].is_boolean() && !json["equalRooms"].get<bool>());
    into.rooms = countOf(json, "rooms", 1, 0, 200);
    if (!json.contains("roomCounts") || json["roomCounts"].is_null()) {
        into.roomCounts = {1};
        return;
    }
    if (!json["roomCounts"].is_array())
        throw std::invalid_argument("roomCounts");
    QList<int> counts;
    for (const auto &entry : json["roomCounts"]) {
        // 70 is 60 floors plus 10 basements. Later entries are not looked at, so even a wrong kind
        // among them does no harm.
        if (counts.size() == 70)
            break;
        if (!entry.is_number())
            throw std::invalid_argument("roomCounts");
        counts << std::clamp(int(std::trunc(std::clamp(entry.get<double>(), -1e9, 1e9))), 0, 200);
    }
    // Assigned only after the whole list was read, so a throw above leaves the old counts.
    into.roomCounts = counts;
}

// When the plan is not multiple, further buildings stay in the list and are stored, but do not
// count.
QList<SetupBuildingDraft> SetupStructurePlan::activeBuildings() const
{
    if (multiple)
        return buildings;
    return buildings.isEmpty() ? QList<SetupBuildingDraft> {} : QList<SetupBuildingDraft> {buildings.front()};
}

int SetupStructurePlan::roomCount() const
{
    int count = 0;
    for (const auto &building : activeBuildings())
        for (const int rooms : building.levelRoomCounts())
            count += rooms;
    return count;
}

int SetupStructurePlan::propertyCount() const
{
    // Two buildings, each with 2 floors, 1 basement and 2 rooms per level, give 1 + 2 * (1 + 3 +
    // 6) = 21. The default plan gives 3: building, floor and room.
    int count = multiple ? 1 : 0;
    for (const auto &building : activeBuildings()) {
        count += 1 + building.floors + building.basements;
        for (const int rooms : building.levelRoomCounts())
            count += rooms;
    }
    return count;
}

core::OrderedJson SetupStructurePlan::toJson() const
{
    core::OrderedJson list = core::OrderedJson::array();
    for (const auto &building : buildings)
        list.push_back(building.toJson());
    return core::OrderedJson {
        {"multiple", multiple}, {"siteName", siteName.toStdString()}, {"buildings", list}};
}

void SetupStructurePlan::readJson(const core::OrderedJson &json, SetupStructurePlan &into)
{
    into.multiple
        = json.contains("multiple") && json["multiple"].is_boolean() && json["multiple"].get<bool>();
    into.siteName = textOf(json, "siteName");
    if (!json.contains("buildings") || json["buildings"].is_null()) {
        // A missing list gives one default building, while an empty array gives none, a case
        // activeBuildings() allows for.
        into.buildings = {SetupBuildingDraft {}};
        return;
    }
    if (!json["buildings"].is_array())
        throw std::invalid_argument("buildings");
    QList<SetupBuildingDraft> buildings;
    for (const auto &entry : json["buildings"]) {
        if (buildings.size() == 10)
            break;
        if (!entry.is_object())
            throw std::invalid_argument("buildings");
        SetupBuildingDraft draft;
        // A throw in one building discards the list read so far; multiple and siteName have
        // already been set by then.
        SetupBuildingDraft::readJson(entry, draft);
        buildings << draft;
    }
    into.buildings = buildings;
}

} // namespace properties
