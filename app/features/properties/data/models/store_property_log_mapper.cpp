/*
 * Turns a stored property log row into the model, replacing absent required values with defaults
 * so that incomplete rows still load.
 */
#include "features/properties/data/models/store_property_log_mapper.h"

namespace properties {

PropertyLogModel StorePropertyLogMapper::toModel(const store::PropertyLog &row, const core::Clock &clock)
{
    PropertyLogModel model;
    model.id = row.logId.value_or(QString());
    model.propertyId = row.propertyId.value_or(QString());
    model.userId = row.userId.value_or(QString());
    model.logType = core::logTypeFromString(row.logType);
    model.title = row.title.value_or(QString());
    model.description = row.description;
    model.amount = row.amount;
    // The substitute is read anew on each call, so a row without createdAt gets a different time
    // each time it is mapped.
    model.createdAt = row.createdAt ? *row.createdAt : clock.now();
    model.resolvedAt = row.resolvedAt;
    model.metadata = row.metadata;
    model.updatedAt = row.updatedAt;
    return model;
}

} // namespace properties
