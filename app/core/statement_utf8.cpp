/*
 * Binds a view of UTF-8 bytes as text through the statement's raw handle, turns failing return
 * codes into SqliteError and returns the statement so that calls can be chained.
 */
#include "core/statement_utf8.h"

#include "core/sqlite_error.h"

#include <sqlite3.h>

namespace core {

Statement &bindUtf8Text(Statement &statement, int index, QByteArrayView utf8)
{
    sqlite3_stmt *handle = statement.handle();
    // handle() returns the pointer unchecked, so the null test must come before SQLite gets it.
    if (!handle)
        throw SqliteError::misuse(QStringLiteral("Statement is not prepared"));
    // A null pointer would bind NULL; empty text stays text.
    const int rc = sqlite3_bind_text64(handle, index, utf8.data() ? utf8.data() : "",
        sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc == SQLITE_RANGE)
        throw SqliteError(SQLITE_RANGE,
            QStringLiteral("No parameter %1 (the statement has %2)").arg(index).arg(sqlite3_bind_parameter_count(handle)),
            statement.sql());
    if (rc != SQLITE_OK)
        throw SqliteError::fromConnection(sqlite3_db_handle(handle), rc, statement.sql());
    return statement;
}

} // namespace core
