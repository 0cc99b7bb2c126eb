#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace store {

// One owner of a property, as the Property model's owners list holds it.
struct PropertyOwner {
    QString id;
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<double> ownershipPercentage;
    bool isPrimary = false;

    // The six camelCase keys, empty values as null; the same form in the local column and the
    // backend row.
    nlohmann::ordered_json toJson() const;
    // A missing or null id becomes a new random UUID, a missing name the empty text, a missing
    // isPrimary false. Throws StoreConversionError for a value of the wrong kind.
    static PropertyOwner fromJson(const nlohmann::ordered_json &json);

    bool operator==(const PropertyOwner &) const = default;
};

} // namespace store
