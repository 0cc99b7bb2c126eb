#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

namespace store {

// The stored form of one entry in a property's log: an expense, issue, maintenance record or note.
struct PropertyLog {
    std::optional<qint64> primaryKey;

    std::optional<QString> logId;
    std::optional<QString> propertyId;
    std::optional<QString> userId;
    // The LogType name ("issue", "expense", "maintenance", "note"), kept as plain text.
    std::optional<QString> logType;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<double> amount;
    std::optional<core::DateTime> createdAt;
    std::optional<core::DateTime> resolvedAt;
    // A JSON object; its keys belong to the property-log feature.
    std::optional<nlohmann::ordered_json> metadata;
    std::optional<core::DateTime> updatedAt;

    bool operator==(const PropertyLog &) const = default;
};

} // namespace store
