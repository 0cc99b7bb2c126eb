#pragma once

#include "core/app_exception.h"

#include <QString>

struct sqlite3;

namespace core {

// What the SQLite wrapper throws. message() is SQLite's own error text (callers match on phrases such
// as "duplicate column name"); the SQL is kept apart so it can be shown when debugging. Values are
// always bound, so the SQL text never holds user data.
class SqliteError : public AppException {
public:
    SqliteError(int extendedCode, const QString &message, QString sql = {});

    // Reads the code and message of the last failed call on the connection.
    static SqliteError fromConnection(sqlite3 *db, int returnCode, QString sql = {});
    // A wrapper-level misuse (invalid identifier, wrong parameter count, out-of-range column).
    static SqliteError misuse(const QString &message, QString sql = {});

    // The primary result code (SQLITE_CONSTRAINT, SQLITE_BUSY, ...).
    int resultCode() const { return m_extendedCode & 0xff; }
    // The extended result code (SQLITE_CONSTRAINT_UNIQUE, ...).
    int extendedCode() const { return m_extendedCode; }
    const QString &sql() const { return m_sql; }

    // The message with the code and SQL, for diagnostics.
    QString details() const;

private:
    int m_extendedCode;
    QString m_sql;
};

} // namespace core
