#pragma once

#include "core/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace store {

// A keyed, versioned cache entry holding a JSON text.
struct IndexedCacheEntry {
    std::optional<qint64> primaryKey;

    QString id;
    QString version;
    core::DateTime updatedAt;
    QString json;

    bool operator==(const IndexedCacheEntry &) const = default;
};

} // namespace store
