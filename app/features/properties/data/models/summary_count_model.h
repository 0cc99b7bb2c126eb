#pragma once

#include "core/enums.h"

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace properties {

// The descendant counts of one property: "sites", "buildings", "floors", "rooms" and "tenants".
struct SummaryCountModel {
    QString propertyId;
    std::optional<QString> parentId;
    PropertyType type = PropertyType::site;
    QMap<QString, qint64> propertyCounts;

    bool operator==(const SummaryCountModel &) const = default;
};

} // namespace properties
