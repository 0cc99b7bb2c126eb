/*
 * Collects SQL statements with their values and runs them as one unit within a savepoint.
 */
#include "core/sql_batch.h"

#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"

namespace core {

QString quoteSqlIdentifier(const QString &name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    // The name a"b becomes "a""b".
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

void SqlBatch::add(QString sql, std::vector<SqlValue> arguments)
{
    m_entries.push_back(Entry {std::move(sql), std::move(arguments)});
}

void SqlBatch::apply(Database &db) const
{
    Savepoint savepoint(db, QStringLiteral("sql_batch"));
    Statement statement;
    for (const Entry &entry : m_entries) {
        // Bulk inserts repeat one text many times; the prepared statement is reused for those.
        if (!statement.isValid() || statement.sql() != entry.sql)
            statement = db.prepare(entry.sql);
        else
            statement.reset();
        // SQLite numbers its parameters from 1, hence the increment before each bind.
        int index = 0;
        for (const SqlValue &value : entry.arguments)
            statement.bind(++index, value);
        statement.exec();
    }
    // Drops the last statement before the savepoint is released, so the batch holds none open
    // then. A failed statement throws past this point and the release is skipped.
    statement = Statement();
    savepoint.release();
}

} // namespace core
