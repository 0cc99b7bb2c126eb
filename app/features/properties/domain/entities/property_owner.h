#pragma once

#include "core/json_utils.h"

#include <QString>

#include <optional>

namespace properties {

// One owner of a property with its share.
struct PropertyOwner {
    QString id;
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<double> ownershipPercentage;
    bool isPrimary = false;

    // An owner whose id is a new random UUID when none is given.
    static PropertyOwner create(QString name, std::optional<QString> id = std::nullopt,
        std::optional<QString> email = std::nullopt, std::optional<QString> phone = std::nullopt,
        std::optional<double> ownershipPercentage = std::nullopt, bool isPrimary = false);

    // The six camelCase keys, absent values as null: the form of every owner list written.
    core::OrderedJson toJson() const;
    // A missing id becomes a new random UUID, a missing name empty text. Throws core::JsonReadError
    // for a value of the wrong kind.
    static PropertyOwner fromJson(const core::OrderedJson &json);

    // The same owner no longer primary; the owner writes clear the other owners' flag with it.
    [[nodiscard]] PropertyOwner copyWith() const;

    bool operator==(const PropertyOwner &) const = default;
};

} // namespace properties
