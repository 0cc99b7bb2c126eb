#pragma once

#include "core/sql_value.h"

#include <QString>

// The catalogue sort key of a property, and the flag normalisation of the read rows.
struct PmsSortKey {
    int bucket = 9;
    QString name;
    double number = 0;

    bool operator==(const PmsSortKey &) const = default;
};

namespace pms {

// From the name (null as empty) and the derived kind.
PmsSortKey sortingFor(const QString &name, const QString &kind);
// 1 for true, 1, "1" or any letter case of "true"; 0 for everything else, NULL included.
int toSqliteBool(const SqlValue &value);

} // namespace pms
