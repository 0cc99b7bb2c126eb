/*
 * Turns a property log model into the JSON row for the backend and into the row for the local
 * store, without changing the model.
 */
#include "features/properties/data/models/property_log_model_mapper.h"

#include "core/wire_time_stamp.h"

namespace properties {

core::OrderedJson PropertyLogModelMapper::toSupabaseJson(const PropertyLogModel &model)
{
    core::OrderedJson json = model.toJson();
    // The backend row carries {} instead of null.
    if (json["metadata"].is_null())
        json["metadata"] = core::OrderedJson::object();
    json["updated_at"] = core::wireTimeStamp(model.updatedAt);
    return json;
}

store::PropertyLog PropertyLogModelMapper::toStoreModel(const PropertyLogModel &model, const core::Clock &clock)
{
    store::PropertyLog row;
    row.logId = model.id;
    row.propertyId = model.propertyId;
    row.userId = model.userId;
    row.logType = core::enumName(model.logType);
    row.title = model.title;
    row.description = model.description;
    row.amount = model.amount;
    row.createdAt = model.createdAt;
    row.resolvedAt = model.resolvedAt;
    row.metadata = model.metadata;
    // An edit time already in the model survives, so storing a log does not make it look newer.
    row.updatedAt = model.updatedAt ? model.updatedAt : clock.now();
    return row;
}

} // namespace properties
