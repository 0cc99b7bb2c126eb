#include "core/sqlite_error.h"

#include <sqlite3.h>

namespace core {

SqliteError::SqliteError(int extendedCode, const QString &message, QString sql)
    : AppException(message, 0, QString::number(extendedCode & 0xff)), m_extendedCode(extendedCode),
      m_sql(std::move(sql))
{
}

SqliteError SqliteError::fromConnection(sqlite3 *db, int returnCode, QString sql)
{
    // The return code of the call is the reliable one; the connection's code can already belong to a
    // later call (for example a reset), so it is used only when it refines the same primary code.
    int code = returnCode;
    QString message = QString::fromUtf8(sqlite3_errstr(returnCode));
    if (db) {
        const int extended = sqlite3_extended_errcode(db);
        if ((extended & 0xff) == (returnCode & 0xff)) {
            code = extended;
            message = QString::fromUtf8(sqlite3_errmsg(db));
        }
    }
    return SqliteError(code, message, std::move(sql));
}

SqliteError SqliteError::misuse(const QString &message, QString sql)
{
    return SqliteError(SQLITE_MISUSE, message, std::move(sql));
}

QString SqliteError::details() const
{
    QString text
        = QStringLiteral("%1 (code %2, extended %3)").arg(message()).arg(resultCode()).arg(m_extendedCode);
    if (!m_sql.isEmpty())
        text += QStringLiteral(" in: ") + m_sql;
    return text;
}

} // namespace core
