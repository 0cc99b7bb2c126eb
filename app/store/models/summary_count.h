#pragma once

#include "core/enums.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace store {

// Per property, how many buildings, floors and rooms lie below it. Written by SQL triggers.
struct SummaryCount {
    std::optional<qint64> primaryKey;

    QString propertyId;
    QString userId;
    std::optional<QString> parentId;
    core::PropertyType propertyType = core::PropertyType::site;
    // A second, local-only copy of the level.
    core::PropertyType serverHierarchyType = core::PropertyType::site;
    // A JSON object of whole numbers by kind ("buildings", "floors", "rooms").
    nlohmann::ordered_json propertyCounts = nlohmann::ordered_json::object();

    // serverHierarchyType, when left out, takes the value of propertyType; null counts are no counts.
    static SummaryCount make(QString propertyId, QString userId, std::optional<QString> parentId,
        core::PropertyType propertyType, nlohmann::ordered_json propertyCounts,
        std::optional<core::PropertyType> serverHierarchyType = std::nullopt)
    {
        if (propertyCounts.is_null())
            propertyCounts = nlohmann::ordered_json::object();
        return {std::nullopt, std::move(propertyId), std::move(userId), std::move(parentId), propertyType,
            serverHierarchyType.value_or(propertyType), std::move(propertyCounts)};
    }

    bool operator==(const SummaryCount &) const = default;
};

} // namespace store
