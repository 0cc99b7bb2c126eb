/*
 * Implements copying and comparing of property logs. copyWith starts from a full copy and
 * overwrites just the fields set in Changes, while equality compares the plain fields as tuples
 * and leaves metadata to sameMetadata, which ignores key order.
 */
#include "features/properties/domain/entities/property_log.h"

#include <tuple>

namespace properties {

namespace {

// Objects as unordered maps, so that metadata read back from a row with another key order stays
// equal.
bool sameMetadata(const std::optional<core::OrderedJson> &a, const std::optional<core::OrderedJson> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    // nlohmann::json keeps object keys sorted, so {"a":1,"b":2} and {"b":2,"a":1} parse to equal
    // values; the order of array elements still counts.
    return nlohmann::json::parse(a->dump()) == nlohmann::json::parse(b->dump());
}

} // namespace

PropertyLog PropertyLog::copyWith(const Changes &changes) const
{
    PropertyLog copy = *this;
    if (changes.id)
        copy.id = *changes.id;
    if (changes.userId)
        copy.userId = *changes.userId;
    if (changes.logType)
        copy.logType = *changes.logType;
    if (changes.forceClearResolved)
        copy.resolvedAt.reset();
    else if (changes.resolvedAt)
        copy.resolvedAt = changes.resolvedAt;
    // Replaces the whole object without merging keys; an empty member cannot clear it.
    if (changes.metadata)
        copy.metadata = changes.metadata;
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    return copy;
}

bool PropertyLog::operator==(const PropertyLog &other) const
{
    return std::tie(
               id, propertyId, userId, logType, title, description, amount, createdAt, resolvedAt, updatedAt)
        == std::tie(other.id, other.propertyId, other.userId, other.logType, other.title, other.description,
            other.amount, other.createdAt, other.resolvedAt, other.updatedAt)
        && sameMetadata(metadata, other.metadata);
}

} // namespace properties
