#include "store/adapters/property_log_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> PropertyLogAdapter::remoteColumns() const
{
    return {
        {"logId", "log_id"},
        {"propertyId", "property_id"},
        {"userId", "user_id"},
        {"logType", "log_type"},
        {"title", "title"},
        {"description", "description"},
        {"amount", "amount"},
        {"createdAt", "created_at"},
        {"resolvedAt", "resolved_at"},
        {"metadata", "metadata"},
        {"updatedAt", "updated_at"},
    };
}

std::vector<LocalColumn> PropertyLogAdapter::localColumns() const
{
    return {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"logId", "log_id", ValueKind::text},
        {"propertyId", "property_id", ValueKind::text},
        {"userId", "user_id", ValueKind::text},
        {"logType", "log_type", ValueKind::text},
        {"title", "title", ValueKind::text},
        {"description", "description", ValueKind::text},
        {"amount", "amount", ValueKind::floatingNumber},
        {"createdAt", "created_at", ValueKind::timeStamp},
        {"resolvedAt", "resolved_at", ValueKind::timeStamp},
        {"metadata", "metadata", ValueKind::map},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
    };
}

PropertyLog PropertyLogAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    const RemoteRowReader reader(row, *this);
    PropertyLog model;
    model.logId = reader.optionalText("log_id");
    model.propertyId = reader.optionalText("property_id");
    model.userId = reader.optionalText("user_id");
    model.logType = reader.optionalText("log_type");
    model.title = reader.optionalText("title");
    model.description = reader.optionalText("description");
    model.amount = reader.optionalFloatingNumber("amount");
    model.createdAt = reader.lenientTimeStamp("created_at");
    model.resolvedAt = reader.lenientTimeStamp("resolved_at");
    if (const nlohmann::ordered_json *metadata = reader.optionalJsonObject("metadata"))
        model.metadata = *metadata;
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    return model;
}

nlohmann::ordered_json PropertyLogAdapter::toSupabase(const PropertyLog &model) const
{
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["log_id"] = remoteText(model.logId);
    row["property_id"] = remoteText(model.propertyId);
    row["user_id"] = remoteText(model.userId);
    row["log_type"] = remoteText(model.logType);
    row["title"] = remoteText(model.title);
    row["description"] = remoteText(model.description);
    row["amount"] = remoteFloatingNumber(model.amount);
    row["created_at"] = remoteTimeStamp(model.createdAt);
    row["resolved_at"] = remoteTimeStamp(model.resolvedAt);
    row["metadata"] = model.metadata.value_or(nullptr);
    row["updated_at"] = remoteUpdatedAt(model.updatedAt);
    return row;
}

PropertyLog PropertyLogAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    PropertyLog model;
    model.primaryKey = reader.primaryKey();
    model.logId = reader.optionalText("log_id");
    model.propertyId = reader.optionalText("property_id");
    model.userId = reader.optionalText("user_id");
    model.logType = reader.optionalText("log_type");
    model.title = reader.optionalText("title");
    model.description = reader.optionalText("description");
    model.amount = reader.optionalFloatingNumber("amount");
    model.createdAt = reader.lenientTimeStamp("created_at");
    model.resolvedAt = reader.lenientTimeStamp("resolved_at");
    model.metadata = reader.optionalJsonObject("metadata");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    return model;
}

LocalRow PropertyLogAdapter::toSqlite(const PropertyLog &model) const
{
    return {
        {"log_id", localText(model.logId)},
        {"property_id", localText(model.propertyId)},
        {"user_id", localText(model.userId)},
        {"log_type", localText(model.logType)},
        {"title", localText(model.title)},
        {"description", localText(model.description)},
        {"amount", localFloatingNumber(model.amount)},
        {"created_at", localTimeStamp(model.createdAt)},
        {"resolved_at", localTimeStamp(model.resolvedAt)},
        // An empty map is stored as "{}" rather than NULL.
        {"metadata", localJson(model.metadata.value_or(nlohmann::ordered_json::object()))},
        {"updated_at", localTimeStamp(model.updatedAt)},
    };
}

std::optional<qint64> PropertyLogAdapter::primaryKeyByUniqueColumns(
    const PropertyLog &model, Database &db) const
{
    return selectPrimaryKey(db, localTableName(), QStringLiteral("log_id = ?"), {localText(model.logId)});
}

} // namespace store
