#pragma once

#include "core/sql_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

struct sqlite3_stmt;

namespace core {

// One prepared statement (made by Database::prepare), finalized on destruction. Parameters are
// numbered from 1, columns from 0, as in SQLite. Every failure throws SqliteError.
class Statement {
public:
    Statement() = default;
    Statement(Statement &&other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) { }
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    bool isValid() const { return m_stmt != nullptr; }
    sqlite3_stmt *handle() const { return m_stmt; }
    QString sql() const;
    int parameterCount() const;

    Statement &bind(int index, std::nullptr_t);
    Statement &bind(int index, std::nullopt_t) { return bind(index, nullptr); }
    // A template so that pointers and other scalars do not silently convert to bool.
    template<class T>
    requires std::same_as<T, bool> Statement &bind(int index, T value)
    {
        return bindInt64(index, value ? 1 : 0);
    }
    template<std::integral T>
    requires(!std::same_as<T, bool>) Statement &bind(int index, T value)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (!std::in_range<qint64>(value))
                throwOutOfRange(index);
        }
        return bindInt64(index, qint64(value));
    }
    template<std::floating_point T>
    Statement &bind(int index, T value)
    {
        return bindDouble(index, double(value));
    }
    // Text, as UTF-8. A null QString binds empty text; bind std::nullopt for NULL.
    Statement &bind(int index, const QString &value);
    // Bytes already in UTF-8, bound as text (a QByteArray alone binds a blob); empty stays text.
    Statement &bindUtf8Text(int index, QByteArrayView utf8);
    Statement &bind(int index, const char *utf8);
    // A blob, never NULL (an empty array binds a zero-length blob).
    Statement &bind(int index, const QByteArray &value);
    Statement &bind(int index, const SqlValue &value);
    template<class T>
    Statement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // By parameter name, with its prefix (":id", "@id", "$id") or without (then ":", "@", "$" are tried).
    template<class T>
    Statement &bind(const char *name, T &&value)
    {
        return bind(parameterIndex(name), std::forward<T>(value));
    }

    // Binds the arguments to parameters 1..n; their number must match the statement's parameters,
    // so a forgotten value is an error instead of a silent NULL.
    template<class... Args>
    Statement &bindAll(Args &&...args)
    {
        checkParameterCount(int(sizeof...(Args)));
        int index = 0;
        (bind(++index, std::forward<Args>(args)), ...);
        return *this;
    }

    // Advances to the next row: true when a row is ready, false when the statement is done.
    [[nodiscard]] bool step();
    // Runs the statement to its end, ignoring any rows.
    void exec();
    // Makes the statement ready to run again; the bindings stay.
    void reset();
    void clearBindings();

    int columnCount() const;
    QString columnName(int column) const;
    // The index of the column with that name, or -1.
    int columnIndex(const QString &name) const;
    SqlType columnType(int column) const;
    bool isNull(int column) const { return columnType(column) == SqlType::null; }

    qint64 columnInt64(int column) const;
    // Throws when the stored integer does not fit an int, rather than cutting it.
    int columnInt(int column) const;
    bool columnBool(int column) const { return columnInt64(column) != 0; }
    double columnDouble(int column) const;
    QString columnText(int column) const;
    QByteArray columnBlob(int column) const;
    SqlValue columnValue(int column) const;

    std::optional<qint64> columnOptionalInt64(int column) const;
    std::optional<int> columnOptionalInt(int column) const;
    std::optional<bool> columnOptionalBool(int column) const;
    std::optional<double> columnOptionalDouble(int column) const;
    std::optional<QString> columnOptionalText(int column) const;
    std::optional<QByteArray> columnOptionalBlob(int column) const;

private:
    friend class Database;
    explicit Statement(sqlite3_stmt *stmt) : m_stmt(stmt) { }

    Statement &bindInt64(int index, qint64 value);
    Statement &bindDouble(int index, double value);
    Statement &bindText(int index, const char *utf8, qsizetype size);
    int parameterIndex(const char *name) const;
    void checkParameterCount(int given) const;
    void checkBind(int returnCode, int index) const;
    void checkColumn(int column) const;
    [[noreturn]] void throwOutOfRange(int index) const;
    sqlite3_stmt *requireHandle() const;
    // While a worker holds the connection (commitOnWorker), another thread's call waits for it.
    void waitWhileLent() const;

    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace core
