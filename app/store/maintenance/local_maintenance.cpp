/*
 * Keeps one row for each finished repair and reads the SQLite schema for code that must know which
 * tables and columns exist. A repair calls ensureTable, asks isComplete, does its work and then
 * calls markComplete, whose INSERT needs the table to be there. Nothing is cached, so an answer
 * reflects what the connection sees at that moment, its own open transaction included.
 */
#include "store/maintenance/local_maintenance.h"

#include "core/database.h"
#include "core/sql_batch.h"
#include "core/sqlite_error.h"
#include "core/statement.h"

namespace store {

void LocalMaintenance::ensureTable(core::Database &db)
{
    db.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS TavenorLocalMaintenance (maintenance_key TEXT PRIMARY KEY, "
        "maintenance_value TEXT NOT NULL)"));
}

bool LocalMaintenance::isComplete(core::Database &db, const QString &key)
{
    // SQLite refuses to prepare a SELECT on a missing table, so this look-up comes first and a
    // fresh database gets a plain false.
    if (!tableExists(db, QStringLiteral("TavenorLocalMaintenance")))
        return false;
    core::Statement statement = db.prepare(
        QStringLiteral("SELECT 1 FROM TavenorLocalMaintenance WHERE maintenance_key = ? LIMIT 1"));
    statement.bind(1, key);
    return statement.step();
}

void LocalMaintenance::markComplete(core::Database &db, const QString &key)
{
    core::Statement statement = db.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO TavenorLocalMaintenance (maintenance_key, maintenance_value) VALUES (?, ?)"));
    statement.bindAll(key, QStringLiteral("complete"));
    statement.exec();
}

QSet<QString> LocalMaintenance::columnSet(core::Database &db, const QString &table)
{
    QSet<QString> columns;
    try {
        core::Statement statement = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
        while (statement.step())
            columns.insert(statement.columnText(statement.columnIndex(QStringLiteral("name"))));
    } catch (const core::SqliteError &) {
        // Drops names read before the failure, so a caller gets the full set or an empty one.
        columns.clear();
    }
    return columns;
}

bool LocalMaintenance::tableExists(core::Database &db, const QString &table)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    statement.bind(1, table);
    return statement.step();
}

QString LocalMaintenance::quoted(const QString &identifier)
{
    return core::quoteSqlIdentifier(identifier);
}

} // namespace store
