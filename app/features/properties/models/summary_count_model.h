#pragma once

#include "core/enums.h"
#include "core/json_utils.h"

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace properties {

// The descendant counts of one property: "sites", "buildings", "floors", "rooms" and "tenants" (the
// tenants of its whole subtree). JSON: property_id, property_type (the kind's name in upper case,
// "SITE"), property_counts (the map as it is), parent_id.
struct SummaryCountModel {
    QString propertyId;
    std::optional<QString> parentId;
    core::PropertyType propertyType = core::PropertyType::site;
    QMap<QString, qint64> propertyCounts;

    bool operator==(const SummaryCountModel &) const = default;

    core::OrderedJson toJson() const;
    // Throws core::JsonReadError or std::invalid_argument on a malformed document.
    static SummaryCountModel fromJson(const core::OrderedJson &json);
};

// How many properties of each level, and the tenants on them, a user may see in a workspace.
struct PortfolioTotals {
    qint64 sites = 0;
    qint64 buildings = 0;
    qint64 floors = 0;
    qint64 rooms = 0;
    qint64 tenants = 0;

    bool operator==(const PortfolioTotals &) const = default;
};

} // namespace properties
