#pragma once

#include "core/sql_value.h"

#include <QString>

#include <utility>
#include <vector>

namespace core {

class Database;

// A row to write: column name to value, in column order.
using SqlRow = std::vector<std::pair<QString, SqlValue>>;

// The name wrapped in double quotes with every inner double quote doubled, as SQL quotes names.
QString quoteSqlIdentifier(const QString &name);

// Statements gathered first and run later, in order, with their values bound.
class SqlBatch {
public:
    struct Entry {
        QString sql;
        std::vector<SqlValue> arguments;

        bool operator==(const Entry &) const = default;
    };

    void add(QString sql, std::vector<SqlValue> arguments = {});
    const std::vector<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    // Runs every statement in order, all or none: inside the caller's transaction as a savepoint,
    // otherwise in a transaction of its own. Throws SqliteError on the first failure.
    void apply(Database &db) const;

private:
    std::vector<Entry> m_entries;
};

} // namespace core
