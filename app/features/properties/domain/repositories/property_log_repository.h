#pragma once

#include "core/failure.h"
#include "features/properties/domain/entities/property_log.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace properties {

// Expenses, issues, maintenance entries and notes of the properties, in the local store.
class PropertyLogRepository {
public:
    virtual ~PropertyLogRepository() = default;

    // Newest first; all logs of the workspace the user may see when no property is given.
    virtual QCoro::Task<core::Result<std::vector<PropertyLog>>> getLogs(std::optional<QString> propertyId) = 0;
    // The given log, unchanged.
    virtual QCoro::Task<core::Result<PropertyLog>> createLog(PropertyLog log) = 0;
    // The written log, stamped with the current time.
    virtual QCoro::Task<core::Result<PropertyLog>> updateLog(PropertyLog log) = 0;
    // An id that is not stored changes nothing.
    virtual QCoro::Task<core::Result<void>> deleteLog(QString logId) = 0;
};

} // namespace properties
