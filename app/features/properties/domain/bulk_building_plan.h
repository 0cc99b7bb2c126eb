#pragma once

#include "features/properties/domain/entities/property.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace properties {

// One building to create at once: its site, its floors and basements and the rooms per level.
class BulkBuildingPlan {
public:
    // roomCounts: one entry per level, from the deepest basement up to the top floor.
    BulkBuildingPlan(
        std::optional<QString> siteName, QString name, int floors, int basements, QList<int> roomCounts);

    const std::optional<QString> &siteName() const { return m_siteName; }
    const QString &name() const { return m_name; }
    int floors() const { return m_floors; }
    int basements() const { return m_basements; }
    const QList<int> &roomCounts() const { return m_roomCounts; }
    qint64 roomCount() const;

private:
    std::optional<QString> m_siteName;
    QString m_name;
    int m_floors = 0;
    int m_basements = 0;
    QList<int> m_roomCounts;
};

// Up to ten building plans, under new sites or under one existing property, expanded into a
// parent-first list whose members refer to each other by temporary ids ("bulk-…").
class BulkBuildingBatch {
public:
    static constexpr int maxPlans = 10;
    static constexpr int maxFloors = 20;
    static constexpr int maxBasements = 5;
    static constexpr int maxRoomsPerLevel = 50;

    explicit BulkBuildingBatch(QList<BulkBuildingPlan> plans, std::optional<QString> parentId = std::nullopt);

    const QList<BulkBuildingPlan> &plans() const { return m_plans; }
    const std::optional<QString> &parentId() const { return m_parentId; }

    qint64 rooms() const;
    qint64 basements() const;
    qint64 floors() const;
    qint64 siteCount() const;
    // The number of blueprint members.
    qint64 total() const;

    // Trimmed and lower-cased: how site and building names are compared.
    static QString normalized(const QString &text);

    // The translation key of the first broken limit, or none.
    std::optional<QString> validationKey() const;
    // Throws a state PropertyError carrying the validation key when a limit is broken.
    std::vector<Property> blueprints() const;

private:
    bool hasParent() const;

    QList<BulkBuildingPlan> m_plans;
    std::optional<QString> m_parentId;
};

} // namespace properties
