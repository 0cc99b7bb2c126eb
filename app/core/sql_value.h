#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <variant>

namespace core {

// The storage classes of SQLite, as column types report them.
enum class SqlType {
    integer,
    real,
    text,
    blob,
    null,
};

// One SQLite value, for generic readers and writers (copying rows, backups, adapters).
using SqlValue = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

inline bool isSqlNull(const SqlValue &value)
{
    return std::holds_alternative<std::nullptr_t>(value);
}

inline SqlType sqlTypeOf(const SqlValue &value)
{
    static constexpr SqlType types[]
        = {SqlType::null, SqlType::integer, SqlType::real, SqlType::text, SqlType::blob};
    return types[value.index()];
}

} // namespace core
