#pragma once

#include "core/sql_value.h"

#include <QString>

namespace core {
class Database;
}

namespace pms {

// The catalogue sort key of a property, and the flag normalisation of the read rows.
struct PmsSortKey {
    int bucket = 9;
    QString name;
    double number = 0;

    bool operator==(const PmsSortKey &) const = default;
};

} // namespace pms
namespace pms {

// From the name (null as empty) and the derived kind.
PmsSortKey sortingFor(const QString &name, const QString &kind);
// 1 for true, 1, "1" or any letter case of "true"; 0 for everything else, NULL included.
int toSqliteBool(const core::SqlValue &value);

// Registers on the connection, for statements that build read rows in SQL:
// pms_sort_key(name, kind, part) with part 0 for the bucket, 1 for the number and 2 for the
// name, as sortingFor gives them, and pms_bool(value) as toSqliteBool gives it.
void registerSortFunctions(core::Database &db);

} // namespace pms
