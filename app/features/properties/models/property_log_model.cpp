/*
 * Reads and writes property logs as JSON with snake_case keys. fromJson fills missing required
 * fields with defaults and leaves optional ones absent, while toJson writes absent values as null,
 * so a record read and written again has the full set of keys.
 */
#include "features/properties/models/property_log_model.h"

#include "features/properties/domain/entities/property.h"

namespace properties {

PropertyLogModel PropertyLogModel::fromJson(
    const core::OrderedJson &json, const core::DateReader &parseDate, const core::Clock &clock)
{
    const core::JsonMapReader reader(json);
    PropertyLogModel model;
    model.id = reader.text("log_id").value_or(QString());
    model.propertyId = reader.text("property_id").value_or(QString());
    model.userId = reader.text("user_id").value_or(QString());
    model.logType = core::logTypeFromString(reader.text("log_type"));
    model.title = reader.text("title").value_or(QString());
    model.description = reader.text("description");
    model.amount = reader.number("amount");
    // Without a created_at the time of reading is taken, so reading the same record twice can give
    // two unequal logs.
    const std::optional<core::DateTime> createdAt = reader.date("created_at", parseDate);
    model.createdAt = createdAt ? *createdAt : clock.now();
    model.resolvedAt = reader.date("resolved_at", parseDate);
    model.metadata = reader.object("metadata");
    model.updatedAt = reader.date("updated_at", parseDate);
    return model;
}

core::OrderedJson PropertyLogModel::toJson() const
{
    using core::toJson;
    using properties::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    json["log_id"] = toJson(id);
    json["property_id"] = toJson(propertyId);
    json["user_id"] = toJson(userId);
    // logType is not optional, so the enumeration template in property.h cannot deduce its type
    // and the name is taken directly.
    json["log_type"] = toJson(core::enumName(logType));
    json["title"] = toJson(title);
    json["description"] = toJson(description);
    json["amount"] = toJson(amount);
    json["created_at"] = toJson(createdAt.toIso8601String());
    json["resolved_at"] = toJson(resolvedAt);
    json["metadata"] = metadata ? *metadata : core::OrderedJson(nullptr);
    json["updated_at"] = toJson(updatedAt);
    return json;
}

} // namespace properties
