/*
 * Scope-bound types over one SQLite connection. Statements and transactions keep a reference to
 * the database, so it must outlive them, and failures arrive as SqliteError.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace backend {

class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One connection; SQL text always comes from our own code and values are bound.
class SqliteDatabase {
public:
    explicit SqliteDatabase(const QString &path);
    ~SqliteDatabase();
    // The destructor closes the handle, so a copy would close it a second time.
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    void exec(const char *sql);
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase &db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Parameters count from 1, result columns from 0. Each bind returns the statement, so calls
    // can be chained before the first step.
    SqliteStatement &bind(int index, const QString &value);
    SqliteStatement &bind(int index, qint64 value);
    SqliteStatement &bindNull(int index);
    // True while a row is available.
    bool step();
    // Steps to the end and drops any rows, for SQL that is run for its effect.
    void run();
    QString text(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;

private:
    SqliteDatabase &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// Rolls back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase &db);
    ~SqliteTransaction();
    void commit();

private:
    SqliteDatabase &m_db;
    bool m_done = false;
};

} // namespace backend
