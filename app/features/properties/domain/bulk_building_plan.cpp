/*
 * Expands a batch of building plans into a flat list of sites, buildings, floors and rooms linked
 * by temporary ids. The counting methods give the size of that list in advance, and validationKey
 * checks the limits and the uniqueness of names. blueprints runs that check first, then emits each
 * parent before its children. Site names are compared in normalized form both when counted and
 * when created, so the two agree.
 */
#include "features/properties/domain/bulk_building_plan.h"

#include "core/floor_naming_utils.h"
#include "features/properties/domain/property_error.h"

#include <QSet>

#include <numeric>

namespace properties {

namespace {

Property bulkMember(
    const QString &id, const QString &name, const QString &level, std::optional<QString> parent)
{
    Property member;
    member.propertyId = id;
    member.propertyName = name;
    member.propertyType = level;
    member.parentId = std::move(parent);
    member.isPubliclyListed = false;
    return member;
}

// Levels count up from the deepest basement. With 2 basements, levels 0, 1 and 2 become "Basement
// 2", "Basement 1" and "Ground Floor", and level 3 is ordinal floor 1.
QString bulkLevelName(int basements, int level)
{
    if (level < basements)
        return QStringLiteral("Basement ") + QString::number(basements - level);
    const int number = level - basements;
    return number == 0 ? QStringLiteral("Ground Floor") : core::FloorNamingUtils::getOrdinalFloorName(number);
}

// Follows the numbering of bulkLevelName: with 2 basements, levels 0 to 3 give "B2", "B1", "0" and
// "1".
QString bulkRoomPrefix(int basements, int level)
{
    if (level < basements)
        return QStringLiteral("B") + QString::number(basements - level);
    return QString::number(level - basements);
}

} // namespace

BulkBuildingPlan::BulkBuildingPlan(
    std::optional<QString> siteName, QString name, int floors, int basements, QList<int> roomCounts)
    : m_siteName(std::move(siteName)), m_name(std::move(name)), m_floors(floors), m_basements(basements),
      m_roomCounts(std::move(roomCounts))
{
}

qint64 BulkBuildingPlan::roomCount() const
{
    // The qint64 start value makes the sum run in 64 bits; an int start would add in int.
    return std::accumulate(m_roomCounts.begin(), m_roomCounts.end(), qint64(0));
}

BulkBuildingBatch::BulkBuildingBatch(QList<BulkBuildingPlan> plans, std::optional<QString> parentId)
    : m_plans(std::move(plans)), m_parentId(std::move(parentId))
{
}

bool BulkBuildingBatch::hasParent() const
{
    return m_parentId.has_value();
}

QString BulkBuildingBatch::normalized(const QString &text)
{
    return text.trimmed().toLower();
}

qint64 BulkBuildingBatch::rooms() const
{
    qint64 sum = 0;
    for (const BulkBuildingPlan &plan : m_plans)
        sum += plan.roomCount();
    return sum;
}

qint64 BulkBuildingBatch::basements() const
{
    qint64 sum = 0;
    for (const BulkBuildingPlan &plan : m_plans)
        sum += plan.basements();
    return sum;
}

qint64 BulkBuildingBatch::floors() const
{
    qint64 sum = 0;
    for (const BulkBuildingPlan &plan : m_plans)
        sum += plan.floors();
    return sum;
}

qint64 BulkBuildingBatch::siteCount() const
{
    // Under an existing parent no sites are created, so site names in the plans are ignored.
    if (hasParent())
        return 0;
    QSet<QString> sites;
    for (const BulkBuildingPlan &plan : m_plans) {
        const QString key = normalized(plan.siteName().value_or(QString()));
        if (!key.isEmpty())
            sites.insert(key);
    }
    return sites.size();
}

qint64 BulkBuildingBatch::total() const
{
    // Matches the number of blueprint members only for a batch that passes validationKey, because
    // floors plus basements must equal the number of room count entries.
    return siteCount() + m_plans.size() + floors() + basements() + rooms();
}

std::optional<QString> BulkBuildingBatch::validationKey() const
{
    if (m_plans.isEmpty() || m_plans.size() > maxPlans)
        return QStringLiteral("bulkBuildingLimit");
    QSet<QString> seen;
    for (const BulkBuildingPlan &plan : m_plans) {
        if (plan.name().trimmed().isEmpty())
            return QStringLiteral("propertyNameRequired");
        // The ground floor is one of the floors, so 3 floors and 1 basement need exactly 4 room
        // counts. Zero floors and zero rooms are allowed.
        const bool countsFit = plan.floors() >= 0 && plan.floors() <= maxFloors && plan.basements() >= 0
            && plan.basements() <= maxBasements
            && plan.roomCounts().size() == qsizetype(plan.floors()) + plan.basements()
            && std::ranges::all_of(
                plan.roomCounts(), [](int rooms) { return rooms >= 0 && rooms <= maxRoomsPerLevel; });
        if (!countsFit)
            return QStringLiteral("bulkInvalidCounts");
        // Names need to be unique only within a group: the shared parent, or the site. Plans
        // without a site share the empty group, so "Tower" and " tower " clash there, while the
        // same name under two sites is accepted.
        const QString group = hasParent() ? *m_parentId : normalized(plan.siteName().value_or(QString()));
        // A separator no name can hold keeps the group and the name apart.
        const QString key = group + QChar(0) + normalized(plan.name());
        if (seen.contains(key))
            return QStringLiteral("setupUniqueNames");
        seen.insert(key);
    }
    return std::nullopt;
}

std::vector<Property> BulkBuildingBatch::blueprints() const
{
    // Checked before anything is built, because the reserve and the level loop below rely on the
    // counts being in range and consistent.
    if (const auto key = validationKey())
        throw PropertyError::state(*key);
    std::vector<Property> members;
    members.reserve(std::size_t(total()));
    QHash<QString, QString> sites;
    for (qsizetype i = 0; i < m_plans.size(); ++i) {
        const BulkBuildingPlan &plan = m_plans[i];
        std::optional<QString> buildingParent = m_parentId;
        const QString siteName = plan.siteName().value_or(QString()).trimmed();
        if (!hasParent() && !siteName.isEmpty()) {
            const QString key = normalized(siteName);
            auto site = sites.find(key);
            if (site == sites.end()) {
                // The size is read before the insert, so the ids run from "bulk-site-0". Later
                // plans with the same normalized name reuse this site, which keeps the spelling of
                // the first plan.
                const QString id = QStringLiteral("bulk-site-") + QString::number(sites.size());
                members.push_back(bulkMember(id, siteName, QStringLiteral("site"), std::nullopt));
                site = sites.insert(key, id);
            }
            buildingParent = *site;
        }
        // Ids are built from positions in the batch rather than from names, so equally named
        // buildings under different sites stay distinct.
        const QString building = QStringLiteral("bulk-building-") + QString::number(i);
        members.push_back(
            bulkMember(building, plan.name().trimmed(), QStringLiteral("building"), buildingParent));
        for (qsizetype j = 0; j < plan.roomCounts().size(); ++j) {
            const QString level = QStringLiteral("bulk-floor-%1-%2").arg(i).arg(j);
            members.push_back(bulkMember(
                level, bulkLevelName(plan.basements(), int(j)), QStringLiteral("floor"), building));
            const QString prefix = bulkRoomPrefix(plan.basements(), int(j));
            for (int k = 1; k <= plan.roomCounts()[j]; ++k) {
                // The room number is padded to two digits after the level prefix: room 3 in
                // basement 2 is "B203", room 5 on the ground floor "005" and room 12 on the floor
                // above "112".
                members.push_back(bulkMember(QStringLiteral("bulk-room-%1-%2-%3").arg(i).arg(j).arg(k),
                    prefix + QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')), QStringLiteral("room"),
                    level));
            }
        }
    }
    return members;
}

} // namespace properties
