#pragma once

#include "core/app_exception.h"
#include "core/database.h"
#include "core/statement.h"
#include "store/entity_schema.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

namespace store {

// A slice of the stored rows of M after the row id `after`, at most `limit`: the texts of the fields
// of each row in row order (no value reads as the empty text). Returns the row id to read on from,
// or nothing when the slice reached the end.
template<class M>
std::optional<qint64> readFieldSlice(core::Database &db, const QStringList &fields, qint64 after, int limit,
    const std::function<void(const QStringList &values)> &onRow)
{
    const EntitySchema<M> &schema = schemaOf<M>();
    QStringList columns;
    for (const QString &field : fields) {
        const auto found = std::ranges::find(schema.localColumns(), field, &LocalColumn::field);
        if (found == schema.localColumns().end())
            throw core::AppException(
                QStringLiteral("%1 has no field %2").arg(schema.facts().entityName, field));
        columns.append(core::quotedSqlIdentifier(found->column));
    }
    core::Statement read = db.prepare(
        QStringLiteral(
            "SELECT \"_vadar_id\", %1 FROM %2 WHERE \"_vadar_id\" > ? ORDER BY \"_vadar_id\" LIMIT ?")
            .arg(columns.join(QStringLiteral(", ")), core::quotedSqlIdentifier(schema.facts().localTable)));
    read.bindAll(after, limit);
    qint64 last = after;
    int rows = 0;
    QStringList values;
    while (read.step()) {
        values.clear();
        for (int i = 1; i <= fields.size(); ++i)
            values.append(read.isNull(i) ? QString() : read.columnText(i));
        onRow(values);
        last = read.columnInt64(0);
        ++rows;
    }
    return rows < limit ? std::nullopt : std::optional<qint64>(last);
}

} // namespace store
