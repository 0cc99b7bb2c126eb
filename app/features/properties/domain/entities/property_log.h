#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "core/json_utils.h"

#include <QString>

#include <optional>

namespace properties {

// One expense, issue, maintenance record or note of a property.
struct PropertyLog {
    // What copyWith may change; an empty member keeps the field.
    struct Changes {
        std::optional<QString> id;
        std::optional<QString> userId;
        std::optional<core::LogType> logType;
        std::optional<core::DateTime> resolvedAt;
        // Clears resolvedAt whatever resolvedAt says: the only way to reopen a resolved issue.
        bool forceClearResolved = false;
        std::optional<core::OrderedJson> metadata;
        std::optional<core::DateTime> updatedAt;
    };

    QString id;
    QString propertyId;
    QString userId;
    core::LogType logType = core::LogType::note;
    QString title;
    std::optional<QString> description;
    std::optional<double> amount;
    core::DateTime createdAt;
    // Absent while an issue is open.
    std::optional<core::DateTime> resolvedAt;
    // A JSON object; the rental-finance and rental-settlement records live here.
    std::optional<core::OrderedJson> metadata;
    std::optional<core::DateTime> updatedAt;

    [[nodiscard]] PropertyLog copyWith(const Changes &changes) const;

    // Metadata compares entry by entry, whatever the order of its keys.
    bool operator==(const PropertyLog &other) const;
};

} // namespace properties
