/*
 * Declares how a PropertyLog maps to its local table and to the backend's property_logs table.
 * Each column entry ties a model member to a field name, a column name and a value kind, and an
 * entry may also name a codec that takes over the conversion. MetadataCodec is such a codec, with
 * a read and a write for either side.
 */
#include "store/adapters/property_log_adapter.h"

namespace store {

namespace {

// A JSON object; an empty one is stored as "{}" rather than NULL.
struct MetadataCodec {
    static std::optional<nlohmann::ordered_json> readLocal(const LocalRowReader &reader, const char *column)
    {
        return reader.optionalJsonObject(column);
    }
    static std::optional<nlohmann::ordered_json> readRemote(const RemoteRowReader &reader, const char *column)
    {
        // The reader returns a pointer, so the object is copied into the result, which then owns
        // its data.
        if (const nlohmann::ordered_json *object = reader.optionalJsonObject(column))
            return *object;
        return std::nullopt;
    }
    static core::SqlValue local(const std::optional<nlohmann::ordered_json> &value)
    {
        return localJson(value.value_or(nlohmann::ordered_json::object()));
    }
    static nlohmann::ordered_json remote(const std::optional<nlohmann::ordered_json> &value)
    {
        // Absent metadata goes out as JSON null, whereas the local write above turns it into an
        // empty object.
        return value.value_or(nullptr);
    }
};

} // namespace

const EntitySchema<PropertyLog> &entitySchema(std::type_identity<PropertyLog>)
{
    using K = ValueKind;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const EntitySchema<PropertyLog> schema({
        .entityName = QStringLiteral("PropertyLog"),
        .remoteTable = QStringLiteral("property_logs"),
        .keyField = QStringLiteral("logId"),
        .parents = {{QStringLiteral("property_id"), QStringLiteral("Property")}},
        .columns = {
            column<&PropertyLog::logId>("logId", "log_id", K::text),
            column<&PropertyLog::propertyId>("propertyId", "property_id", K::text),
            column<&PropertyLog::userId>("userId", "user_id", K::text),
            column<&PropertyLog::logType>("logType", "log_type", K::text),
            column<&PropertyLog::title>("title", "title", K::text),
            column<&PropertyLog::description>("description", "description", K::text),
            column<&PropertyLog::amount>("amount", "amount", K::floatingNumber),
            column<&PropertyLog::createdAt>("createdAt", "created_at", K::timeStamp),
            column<&PropertyLog::resolvedAt>("resolvedAt", "resolved_at", K::timeStamp),
            column<&PropertyLog::metadata, MetadataCodec>("metadata", "metadata", K::map),
            column<&PropertyLog::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
        },
    });
    return schema;
}

} // namespace store
