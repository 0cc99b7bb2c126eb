#pragma once

#include "http_message.h"

#include <QString>

#include <functional>
#include <vector>

namespace backend {

// One committed change of a table row, as the realtime service passes it on.
struct RowChange {
    enum class Type { insert, update, remove };

    QString table;
    Type type = Type::insert;
    Json newRow = Json::object(); // empty for a delete
    Json oldRow = Json::object(); // empty for an insert
    QString owner; // the owner kept beside the row
};

using RowChangeListener = std::function<void(const std::vector<RowChange> &)>;

} // namespace backend
