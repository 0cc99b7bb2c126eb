#pragma once

#include "core/enums.h"

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace summary {

// The counts below one property: "sites", "buildings", "floors" and "rooms" (its descendants of
// each kind) and "tenants" (the tenants of its whole subtree).
struct SummaryCountEntity {
    QString propertyId;
    std::optional<QString> parentId;
    core::PropertyType propertyType = core::PropertyType::site;
    QMap<QString, qint64> propertyCounts;

    bool operator==(const SummaryCountEntity &) const = default;
};

// The totals of what the signed-in user may see in the workspace.
struct SummaryCountTotalsEntity {
    qint64 totalSites = 0;
    qint64 totalBuildings = 0;
    qint64 totalFloors = 0;
    qint64 totalRooms = 0;
    qint64 totalTenants = 0;
    core::CountType countType = core::CountType::assets;

    bool operator==(const SummaryCountTotalsEntity &) const = default;
};

} // namespace summary
