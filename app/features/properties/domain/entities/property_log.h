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
        std::optional<LogType> logType;
        std::optional<DateTime> resolvedAt;
        // Clears resolvedAt whatever resolvedAt says: the only way to reopen a resolved issue.
        bool forceClearResolved = false;
        std::optional<OrderedJson> metadata;
        std::optional<DateTime> updatedAt;
    };

    QString id;
    QString propertyId;
    QString userId;
    LogType logType = LogType::note;
    QString title;
    std::optional<QString> description;
    std::optional<double> amount;
    DateTime createdAt;
    // Absent while an issue is open.
    std::optional<DateTime> resolvedAt;
    // A JSON object; the rental-finance and rental-settlement records live here.
    std::optional<OrderedJson> metadata;
    std::optional<DateTime> updatedAt;

    [[nodiscard]] PropertyLog copyWith(const Changes &changes) const;

    // Metadata compares entry by entry, whatever the order of its keys.
    bool operator==(const PropertyLog &other) const;
};

} // namespace properties
