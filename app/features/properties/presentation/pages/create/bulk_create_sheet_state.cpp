/*
 * Keeps the values of a bulk creation and turns them into a catalogue request. At the site level
 * each group's site and room counts are resolved by effectiveSite() and counts() and gathered by
 * batch(); the building and floor levels send plain counts under m_parentId. create() refuses what
 * canCreate() or nameError() rejects and otherwise sets m_creating, which holds until onState()
 * gets an answer in m_scope. Room lists run by level, basements before floors.
 */
#include "features/properties/presentation/pages/create/bulk_create_sheet_state.h"

#include "i18n/translations.h"

#include <QUuid>

namespace properties {

QList<int> BulkCreateSheetState::Group::counts() const
{
    // With equal rooms the list is made on the spot and roomCounts is ignored: 2 floors, 1
    // basement and 4 rooms give 4, 4, 4.
    return equalRooms ? QList<int>(floors + basements, rooms) : roomCounts;
}

void BulkCreateSheetState::Group::layout(std::optional<int> newFloors, std::optional<int> newBasements)
{
    // Read before floors and basements change, since counts() may take its length from them.
    const QList<int> old = counts();
    const int oldBasements = basements;
    floors = newFloors.value_or(floors);
    basements = newBasements.value_or(basements);
    QList<int> next;
    for (int i = 0; i < floors + basements; ++i) {
        // Levels are matched by their distance from the ground, not by index. With 1 basement, 2
        // floors and counts 5, 6, 7, a second basement makes from run -1, 0, 1, 2: the new deepest
        // level gets rooms and the others keep 5, 6, 7.
        const int from = i + oldBasements - basements;
        next << (from >= 0 && from < old.size() ? old[from] : rooms);
    }
    roomCounts = next;
}

BulkCreateSheetState::BulkCreateSheetState(core::PropertyType level, std::optional<QString> parentId)
    : groups {Group {}}, m_level(level), m_parentId(std::move(parentId)),
      // A scope of its own: errors of other screens sharing the catalogue's scope leave it alone.
      m_scope(QStringLiteral("bulkCreate-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    updateRoomsPerLevel();
}

QString BulkCreateSheetState::effectiveSite(int group) const
{
    const Group &g = groups.at(group);
    // Only a smaller index is followed, so a chain such as 2 to 1 to 0 has to end; any other index
    // falls back to the group's own text.
    if (g.reuses && *g.reuses >= 0 && *g.reuses < group)
        return effectiveSite(*g.reuses);
    return g.site.trimmed();
}

bool BulkCreateSheetState::canReuseSite(int group) const
{
    if (m_parentId || group <= 0 || group >= groups.size())
        return false;
    // A group that already reuses a site stays eligible even when that site has been emptied, or
    // setReuseSite() could not turn it off again.
    if (groups[group].reuses)
        return true;
    for (int i = 0; i < group; ++i)
        if (!effectiveSite(i).isEmpty())
            return true;
    return false;
}

void BulkCreateSheetState::setReuseSite(int group, bool on)
{
    if (!canReuseSite(group))
        return;
    Group &g = groups[group];
    if (!on) {
        g.reuses.reset();
        return;
    }
    if (g.reuses)
        return;
    for (int i = 0; i < group; ++i)
        if (!effectiveSite(i).isEmpty()) {
            g.reuses = i;
            return;
        }
}

QList<int> BulkCreateSheetState::siteChoices(int group) const
{
    QList<int> choices;
    if (group <= 0 || group >= groups.size())
        return choices;
    const std::optional<int> current = groups[group].reuses;
    // If groups 0 and 1 have the same site and group 2 reuses 1, this leaves out 0 and keeps 1, so
    // the current choice stays in the list.
    const QString currentSite = current ? BulkBuildingBatch::normalized(effectiveSite(*current)) : QString();
    QStringList seen;
    for (int i = 0; i < group; ++i) {
        const QString site = BulkBuildingBatch::normalized(effectiveSite(i));
        if (i == current) {
            choices << i;
        } else if (!site.isEmpty() && site != currentSite && !seen.contains(site)) {
            choices << i;
            seen << site;
        }
    }
    return choices;
}

BulkBuildingBatch BulkCreateSheetState::batch() const
{
    QList<BulkBuildingPlan> plans;
    for (int i = 0; i < groups.size(); ++i)
        plans << BulkBuildingPlan(effectiveSite(i), groups[i].name.trimmed(), groups[i].floors,
            groups[i].basements, groups[i].counts());
    return BulkBuildingBatch(plans, m_parentId);
}

std::optional<QString> BulkCreateSheetState::nameError(int group) const
{
    const QString name = BulkBuildingBatch::normalized(groups.at(group).name);
    if (name.isEmpty())
        return SlangUtils::tr(QStringLiteral("propertyNameRequired"));
    const auto siteKey
        = [&](int i) { return m_parentId ? *m_parentId : BulkBuildingBatch::normalized(effectiveSite(i)); };
    // The group counts itself, so 2 is the first real duplicate, and both groups report it.
    int same = 0;
    for (int i = 0; i < groups.size(); ++i)
        if (siteKey(i) == siteKey(group) && BulkBuildingBatch::normalized(groups[i].name) == name)
            ++same;
    if (same >= 2)
        return SlangUtils::tr(QStringLiteral("setupUniqueNames"));
    return std::nullopt;
}

void BulkCreateSheetState::updateRoomsPerLevel()
{
    const int levels = floors + basements;
    // Individual counts last only while their number matches the levels. A restart with 1
    // basement, 2 floors and 4 rooms gives 0, 4, 4.
    if (sameRoomsPerFloor || roomsPerLevel.size() != levels) {
        roomsPerLevel.clear();
        for (int i = 0; i < levels; ++i)
            roomsPerLevel << (i < basements ? 0 : roomsPerFloor);
    }
}

bool BulkCreateSheetState::canCreate() const
{
    if (m_creating || m_locked)
        return false;
    switch (m_level) {
    case core::PropertyType::site:
        return true;
    case core::PropertyType::building:
        return m_parentId && floors + basements > 0;
    case core::PropertyType::floor:
        return m_parentId && rooms > 0;
    case core::PropertyType::room:
        return false;
    }
    return false;
}

std::optional<catalogue::PropertyEvent> BulkCreateSheetState::create()
{
    if (!canCreate())
        return std::nullopt;
    switch (m_level) {
    case core::PropertyType::site: {
        // Names are checked before m_creating is set, so a refused batch leaves the sheet ready
        // for another try.
        for (int i = 0; i < groups.size(); ++i)
            if (nameError(i))
                return std::nullopt;
        const BulkBuildingBatch b = batch();
        const BulkBuildingPlan &first = b.plans().first();
        m_creating = true;
        return catalogue::PropertyBulkCreateHierarchy {b.plans(), m_parentId, first.siteName(), first.name(),
            first.floors(), first.basements(), first.roomCounts(), m_scope};
    }
    case core::PropertyType::building:
        // canCreate() has already required m_parentId here and for the floor level.
        m_creating = true;
        return catalogue::PropertyBulkCreateFloors {*m_parentId, floors, basements, roomsPerLevel, m_scope};
    case core::PropertyType::floor:
        m_creating = true;
        return catalogue::PropertyBulkCreateRooms {*m_parentId, rooms, m_scope};
    case core::PropertyType::room:
        break;
    }
    return std::nullopt;
}

BulkCreateSheetState::Outcome BulkCreateSheetState::onState(
    const catalogue::PropertyState &state, QString *message)
{
    if (!m_creating || catalogue::scopeOf(state) != m_scope)
        return Outcome::none;
    if (const auto *done = std::get_if<catalogue::PropertyOperationDone>(&state)) {
        if (done->operationType != core::OperationType::create)
            return Outcome::none;
        m_creating = false;
        return Outcome::created;
    }
    if (const auto *error = std::get_if<catalogue::PropertyError>(&state)) {
        m_creating = false;
        // Part of the levels or rooms may be stored: a second request would number on after them
        // and double the layout, so the user reviews what was saved instead.
        m_locked = true;
        if (message)
            *message = error->message;
        return Outcome::failed;
    }
    return Outcome::none;
}

} // namespace properties
