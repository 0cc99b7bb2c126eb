/*
 * Remembers, in one table of the main database, which backend rows were seen and with what change
 * time, keyed by backend table and row key. note() writes such rows in bulk, and holdsAny() and
 * isUnchangedCopy() read them back. migrate() has to come first, since the other methods name the
 * table it creates. The SQL texts are built once for the process, while the prepared statements
 * belong to the object's own cache.
 */
#include "store/remote_copies.h"

#include "core/database.h"
#include "core/transaction.h"

namespace store {

RemoteCopies::RemoteCopies(core::Database &db) : m_db(db), m_statements(db) { }

void RemoteCopies::migrate()
{
    m_statements.clear();
    m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS main.\"%1\" (remote_table TEXT NOT NULL, "
                             "row_key TEXT NOT NULL, updated_at TEXT, PRIMARY KEY (remote_table, row_key)) "
                             "WITHOUT ROWID")
                  .arg(tableName()));
}

void RemoteCopies::note(
    const QString &remoteTable, const std::vector<std::pair<QString, std::optional<core::DateTime>>> &rows)
{
    if (rows.empty())
        return;
    core::Savepoint savepoint(m_db, QStringLiteral("remote_copies_note"));
    {
        // A row noted again with the same time is left as it is: no page is written for it.
        static const QString upsert = QStringLiteral(
            "INSERT INTO main.\"%1\" (remote_table, row_key, updated_at) VALUES (?, ?, ?) "
            "ON CONFLICT (remote_table, row_key) DO UPDATE SET updated_at = excluded.updated_at "
            "WHERE updated_at IS NOT excluded.updated_at")
                                          .arg(tableName());
        StatementCache::Loan write = m_statements.use(upsert);
        // Bindings outlast each reset.
        write->bind(1, remoteTable);
        for (const auto &[key, updatedAt] : rows) {
            if (key.isEmpty())
                continue;
            write->bind(2, key);
            if (updatedAt)
                write->bind(3, updatedAt->toUtc().toIso8601String());
            else
                write->bind(3, nullptr);
            (void)write->step();
            write->reset();
        }
    }
    // The block above has ended the loan of the write statement, so it is no longer held when the
    // savepoint is released.
    savepoint.release();
}

bool RemoteCopies::holdsAny(const QString &remoteTable)
{
    static const QString select
        = QStringLiteral("SELECT 1 FROM main.\"%1\" WHERE remote_table = ? LIMIT 1").arg(tableName());
    StatementCache::Loan read = m_statements.use(select);
    read->bind(1, remoteTable);
    return read->step();
}

bool RemoteCopies::isUnchangedCopy(
    const QString &remoteTable, const QString &key, const std::optional<core::DateTime> &localUpdatedAt)
{
    // Made once: it runs for each record the backend answered without.
    static const QString select
        = QStringLiteral("SELECT updated_at FROM main.\"%1\" WHERE remote_table = ? AND row_key = ?")
              .arg(tableName());
    StatementCache::Loan read = m_statements.use(select);
    read->bind(1, remoteTable);
    read->bind(2, key);
    if (!read->step())
        return false;
    const std::optional<QString> seenText = read->columnOptionalText(0);
    const std::optional<core::DateTime> seen = seenText ? core::DateTime::parseIso(*seenText) : std::nullopt;
    // Without a local time there is nothing to compare, so only a row noted without a time
    // matches.
    if (!localUpdatedAt)
        return !seen;
    // Noted at 10:00, a local time of 10:00 or 09:59 is unchanged and 10:01 is not; a row noted
    // without a time never matches here.
    return seen && !localUpdatedAt->isAfter(*seen);
}

} // namespace store
