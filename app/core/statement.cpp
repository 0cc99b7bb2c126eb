/*
 * Drives one SQLite prepared statement through binding, stepping and reading columns, turning
 * failures into SqliteError. Calls into SQLite first pass requireHandle(), which rejects an empty
 * statement and waits while the connection is lent out; column readers get there through
 * checkColumn() and may then use m_stmt directly. The bind overloads narrow down to a few typed
 * calls whose return codes go to checkBind(). A run is bind, step() until false, then reset()
 * before binding again, because SQLite refuses binds on a statement that has been stepped and not
 * reset.
 */
#include "core/statement.h"

#include "core/connection_loan.h"
#include "core/sqlite_error.h"
#include "core/write_hold.h"

#include <sqlite3.h>

#include <cstring>

namespace core {

Statement &Statement::operator=(Statement &&other) noexcept
{
    // Without this test a self-move would finalize the handle and then keep the dangling pointer.
    if (this != &other) {
        waitWhileLent();
        sqlite3_finalize(m_stmt);
        // The source is left null, and finalizing null does nothing, so exactly one object ends up
        // owning the handle.
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    waitWhileLent();
    // The return code repeats the last step's error, which was already reported.
    sqlite3_finalize(m_stmt);
}

void Statement::waitWhileLent() const
{
    // An empty statement has no connection to ask about, so it never waits.
    if (m_stmt && connection_loan::anyLent())
        connection_loan::waitForReturn(sqlite3_db_handle(m_stmt));
}

sqlite3_stmt *Statement::requireHandle() const
{
    if (!m_stmt)
        throw SqliteError::misuse(QStringLiteral("Statement is not prepared"));
    waitWhileLent();
    return m_stmt;
}

QString Statement::sql() const
{
    // Goes round requireHandle(), so an empty statement yields an empty string and error paths can
    // call this without throwing a second error. The text holds the placeholders, not the bound
    // values.
    return m_stmt ? QString::fromUtf8(sqlite3_sql(m_stmt)) : QString();
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(requireHandle());
}

void Statement::checkBind(int returnCode, int index) const
{
    if (returnCode == SQLITE_OK)
        return;
    // The message is built here to name the index: binding 3 on a statement with two parameters
    // gives "No parameter 3 (the statement has 2)".
    if (returnCode == SQLITE_RANGE)
        throw SqliteError(SQLITE_RANGE,
            QStringLiteral("No parameter %1 (the statement has %2)")
                .arg(index)
                .arg(sqlite3_bind_parameter_count(m_stmt)),
            sql());
    // Reads the connection's last error, so no other call on the connection may come between the
    // failed bind and this line.
    throw SqliteError::fromConnection(sqlite3_db_handle(m_stmt), returnCode, sql());
}

// Reached from the header's integral bind() for unsigned 64-bit values above 9223372036854775807,
// which would otherwise turn negative in the cast to qint64.
void Statement::throwOutOfRange(int index) const
{
    throw SqliteError(SQLITE_RANGE,
        QStringLiteral("Value for parameter %1 does not fit a 64-bit integer").arg(index), sql());
}

Statement &Statement::bind(int index, std::nullptr_t)
{
    checkBind(sqlite3_bind_null(requireHandle(), index), index);
    return *this;
}

Statement &Statement::bindInt64(int index, qint64 value)
{
    checkBind(sqlite3_bind_int64(requireHandle(), index, value), index);
    return *this;
}

Statement &Statement::bindDouble(int index, double value)
{
    // SQLite turns a NaN into NULL here, without an error.
    checkBind(sqlite3_bind_double(requireHandle(), index, value), index);
    return *this;
}

// The size counts bytes, not characters. SQLITE_TRANSIENT makes SQLite copy them before the call
// returns, so callers may pass short-lived buffers.
Statement &Statement::bindText(int index, const char *utf8, qsizetype size)
{
    // A null pointer would bind NULL; empty text stays text.
    checkBind(sqlite3_bind_text64(requireHandle(), index, utf8 ? utf8 : "", sqlite3_uint64(size),
                  SQLITE_TRANSIENT, SQLITE_UTF8),
        index);
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    // This buffer dies on return, which works only because bindText() has SQLite take its own
    // copy.
    const QByteArray utf8 = value.toUtf8();
    return bindText(index, utf8.constData(), utf8.size());
}

Statement &Statement::bindUtf8Text(int index, QByteArrayView utf8)
{
    return bindText(index, utf8.data(), utf8.size());
}

Statement &Statement::bind(int index, const char *utf8)
{
    // A null pointer means NULL here, unlike a null QString. Without this branch qstrlen() would
    // give 0 and empty text would be bound.
    if (!utf8)
        return bind(index, nullptr);
    return bindText(index, utf8, qsizetype(qstrlen(utf8)));
}

Statement &Statement::bind(int index, const QByteArray &value)
{
    sqlite3_stmt *stmt = requireHandle();
    // sqlite3_bind_blob with a null pointer binds NULL, so an empty array binds an empty blob explicitly.
    const int rc = value.isEmpty()
        ? sqlite3_bind_zeroblob(stmt, index, 0)
        : sqlite3_bind_blob64(stmt, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT);
    checkBind(rc, index);
    return *this;
}

Statement &Statement::bind(int index, const SqlValue &value)
{
    // The type of the alternative held picks the overload, so a QString goes in as text and a
    // QByteArray as a blob.
    return std::visit([this, index](const auto &v) -> Statement & { return bind(index, v); }, value);
}

int Statement::parameterIndex(const char *name) const
{
    sqlite3_stmt *stmt = requireHandle();
    int index = sqlite3_bind_parameter_index(stmt, name);
    // SQLite knows parameters by their prefixed names, so "id" is not found as it stands and is
    // tried as ":id", "@id" and "$id". The first match wins: with both ":id" and "@id" in the SQL,
    // "id" means ":id". A name that already has a prefix is not tried again.
    if (index == 0 && name && *name && !std::strchr(":@$?", *name)) {
        for (const char prefix : {':', '@', '$'}) {
            const QByteArray prefixed = prefix + QByteArray(name);
            index = sqlite3_bind_parameter_index(stmt, prefixed.constData());
            if (index != 0)
                break;
        }
    }
    // Parameters count from 1, so 0 is free to mean "not found".
    if (index == 0)
        throw SqliteError(
            SQLITE_RANGE, QStringLiteral("No parameter named %1").arg(QString::fromUtf8(name)), sql());
    return index;
}

void Statement::checkParameterCount(int given) const
{
    // SQLite reports the highest parameter number, not how many placeholders there are: "?1" used
    // twice expects one value, while a lone "?3" expects three.
    const int expected = parameterCount();
    if (given != expected)
        throw SqliteError(SQLITE_RANGE,
            QStringLiteral("%1 values given for %2 parameters").arg(given).arg(expected), sql());
}

bool Statement::step()
{
    sqlite3_stmt *stmt = requireHandle();
    write_hold::checkIfHeld(stmt);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Calling step() again after false makes SQLite start the statement over, so an INSERT would
    // insert a second time.
    if (rc == SQLITE_DONE)
        return false;
    throw SqliteError::fromConnection(sqlite3_db_handle(stmt), rc, sql());
}

void Statement::exec()
{
    // Stops at the end without a reset, so call reset() before binding values for another run.
    while (step()) { }
}

void Statement::reset()
{
    // Its return code repeats the error of the last step, which step() has already thrown.
    sqlite3_reset(requireHandle());
}

void Statement::clearBindings()
{
    // Parameters become NULL, and running without binding them again raises no error.
    sqlite3_clear_bindings(requireHandle());
}

int Statement::columnCount() const
{
    return sqlite3_column_count(requireHandle());
}

void Statement::checkColumn(int column) const
{
    // SQLite leaves reads of a column out of range undefined, so the range is checked here; three
    // columns allow 0 to 2. The count belongs to the statement, not to a row, so passing does not
    // show that step() returned true.
    const int count = sqlite3_column_count(requireHandle());
    if (column < 0 || column >= count)
        throw SqliteError(SQLITE_RANGE,
            QStringLiteral("No column %1 (the statement has %2)").arg(column).arg(count), sql());
}

QString Statement::columnName(int column) const
{
    checkColumn(column);
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int Statement::columnIndex(const QString &name) const
{
    const int count = columnCount();
    for (int column = 0; column < count; ++column) {
        // The comparison is case-sensitive, and of several columns with the same name the first is
        // returned.
        if (QString::fromUtf8(sqlite3_column_name(m_stmt, column)) == name)
            return column;
    }
    return -1;
}

SqlType Statement::columnType(int column) const
{
    checkColumn(column);
    // Ask for the type before reading the value: a reader that converts, such as columnText() on a
    // number, leaves SQLite's answer undefined.
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return SqlType::integer;
    case SQLITE_FLOAT:
        return SqlType::real;
    case SQLITE_TEXT:
        return SqlType::text;
    case SQLITE_BLOB:
        return SqlType::blob;
    default:
        return SqlType::null;
    }
}

qint64 Statement::columnInt64(int column) const
{
    checkColumn(column);
    // SQLite converts what is not an integer, so NULL reads as 0; columnOptionalInt64() tells the
    // two apart.
    return sqlite3_column_int64(m_stmt, column);
}

int Statement::columnInt(int column) const
{
    const qint64 value = columnInt64(column);
    // A stored 3000000000 is above the 2147483647 a 32-bit int can hold, so it throws.
    if (!std::in_range<int>(value))
        throw SqliteError(SQLITE_RANGE,
            QStringLiteral("Value %1 of column %2 does not fit an int").arg(value).arg(column), sql());
    return int(value);
}

double Statement::columnDouble(int column) const
{
    checkColumn(column);
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::columnText(int column) const
{
    checkColumn(column);
    // Text first, then its size: the size call must follow the conversion it measures.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // The explicit size keeps text with embedded NUL characters whole. SQL NULL gives a null
    // pointer and so a null QString.
    return text ? QString::fromUtf8(text, size) : QString();
}

QByteArray Statement::columnBlob(int column) const
{
    checkColumn(column);
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
    // as an empty array. The bytes are copied because SQLite's pointer lasts only until the next
    // step, reset or conversion.
    return data ? QByteArray(data, size) : QByteArray();
}

SqlValue Statement::columnValue(int column) const
{
    // columnType() has already checked the column and waited, so the numeric cases read the handle
    // directly.
    switch (columnType(column)) {
    case SqlType::integer:
        return sqlite3_column_int64(m_stmt, column);
    case SqlType::real:
        return sqlite3_column_double(m_stmt, column);
    case SqlType::text:
        return columnText(column);
    case SqlType::blob:
        return columnBlob(column);
    case SqlType::null:
        break;
    }
    return nullptr;
}

std::optional<qint64> Statement::columnOptionalInt64(int column) const
{
    // The NULL test comes before the read, as the type must be asked for before a conversion. A
    // stored 0 still gives a value.
    return isNull(column) ? std::nullopt : std::optional(columnInt64(column));
}

std::optional<int> Statement::columnOptionalInt(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(columnInt(column));
}

std::optional<bool> Statement::columnOptionalBool(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(columnBool(column));
}

std::optional<double> Statement::columnOptionalDouble(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(columnDouble(column));
}

std::optional<QString> Statement::columnOptionalText(int column) const
{
    return isNull(column) ? std::nullopt : std::optional(columnText(column));
}

std::optional<QByteArray> Statement::columnOptionalBlob(int column) const
{
    // Deciding by column type keeps an empty blob, which gives an empty array, apart from NULL,
    // which gives nullopt.
    return isNull(column) ? std::nullopt : std::optional(columnBlob(column));
}

} // namespace core
