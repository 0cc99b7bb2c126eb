#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "core/sql_value.h"
#include "store/store_adapter.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>

namespace core {
class Database;
}

// The value conversions that every store adapter shares: how each value kind is written to and
// read from a local row and a backend row. Readers throw StoreConversionError naming the model,
// the table, the column (with its field) and the problem, so that a caller can report the row.
namespace store {

// Reads the columns of one local row. A column missing from the row reads as NULL.
class LocalRowReader {
public:
    LocalRowReader(const LocalRow &row, const StoreAdapterBase &adapter) : m_row(row), m_adapter(adapter) { }

    const core::SqlValue &value(const char *column) const;

    // "_vadar_id".
    std::optional<qint64> primaryKey() const;

    std::optional<QString> optionalText(const char *column) const;
    QString requiredText(const char *column) const;
    std::optional<qint64> optionalWholeNumber(const char *column) const;
    qint64 requiredWholeNumber(const char *column) const;
    // Integers too: a DOUBLE column may hand back 250 for 250.0.
    std::optional<double> optionalFloatingNumber(const char *column) const;
    // True exactly when the value equals 1; NULL gives nothing.
    std::optional<bool> optionalBoolean(const char *column) const;
    // A flag that always has a value: NULL reads as false.
    bool boolean(const char *column) const { return optionalBoolean(column).value_or(false); }
    // Text that does not parse, or a value that is not text, gives nothing.
    std::optional<core::DateTime> lenientTimeStamp(const char *column) const;
    // Missing, unparsable or non-text values fail.
    core::DateTime strictTimeStamp(const char *column) const;

    // Exact match on the declared member name; NULL gives nothing, any other name fails.
    template<core::NamedEnum E>
    std::optional<E> optionalEnum(const char *column) const
    {
        const std::optional<QString> name = optionalText(column);
        if (!name)
            return std::nullopt;
        if (const std::optional<E> member = core::enumFromName<E>(*name))
            return member;
        failUnknownName(column, *name, QString::fromLatin1(core::EnumInfo<E>::typeName));
    }
    // The text form of any value, for the tolerant stored-value parsers; NULL gives nothing.
    std::optional<QString> anyValueAsText(const char *column) const;

    // JSON text decoded; NULL gives nothing, text that is not a JSON object (or array) fails.
    std::optional<nlohmann::ordered_json> optionalJsonObject(const char *column) const;
    std::optional<nlohmann::ordered_json> optionalJsonArray(const char *column) const;

    [[noreturn]] void fail(const char *column, const QString &problem) const;

private:
    [[noreturn]] void failUnknownName(const char *column, const QString &name, const QString &typeName) const;
    std::optional<nlohmann::ordered_json> optionalJson(const char *column, bool wantObject) const;

    const LocalRow &m_row;
    const StoreAdapterBase &m_adapter;
    // Where the next column is looked for first: readers take the columns in about the row's order.
    mutable std::size_t m_next = 0;
};

// Reads the members of one backend row (a JSON object keyed by remote column). A missing member
// reads as null.
class RemoteRowReader {
public:
    // Throws when the row is not a JSON object.
    RemoteRowReader(const nlohmann::ordered_json &row, const StoreAdapterBase &adapter);

    const nlohmann::ordered_json &value(const char *column) const;

    std::optional<QString> optionalText(const char *column) const;
    QString requiredText(const char *column) const;
    std::optional<qint64> optionalWholeNumber(const char *column) const;
    qint64 requiredWholeNumber(const char *column) const;
    // Any JSON number: 1500 and 1500.0 are the same amount.
    std::optional<double> optionalFloatingNumber(const char *column) const;
    std::optional<bool> optionalBoolean(const char *column) const;
    bool requiredBoolean(const char *column) const;
    std::optional<core::DateTime> lenientTimeStamp(const char *column) const;
    core::DateTime strictTimeStamp(const char *column) const;

    template<core::NamedEnum E>
    std::optional<E> optionalEnum(const char *column) const
    {
        const std::optional<QString> name = optionalText(column);
        if (!name)
            return std::nullopt;
        if (const std::optional<E> member = core::enumFromName<E>(*name))
            return member;
        failUnknownName(column, *name, QString::fromLatin1(core::EnumInfo<E>::typeName));
    }
    std::optional<QString> anyValueAsText(const char *column) const;

    // null gives nothing; any other kind than an object (or array) fails.
    const nlohmann::ordered_json *optionalJsonObject(const char *column) const;
    const nlohmann::ordered_json *optionalJsonArray(const char *column) const;

    [[noreturn]] void fail(const char *column, const QString &problem) const;

private:
    [[noreturn]] void failUnknownName(const char *column, const QString &name, const QString &typeName) const;

    const nlohmann::ordered_json &m_row;
    const StoreAdapterBase &m_adapter;
};

// Writing a local row: NULL for an empty field.
core::SqlValue localText(const std::optional<QString> &value);
core::SqlValue localWholeNumber(std::optional<qint64> value);
core::SqlValue localFloatingNumber(std::optional<double> value);
// 1 or 0.
core::SqlValue localBoolean(std::optional<bool> value);
// ISO-8601 with six fraction digits, "Z" for UTC.
core::SqlValue localTimeStamp(const std::optional<core::DateTime> &value);
template<core::NamedEnum E>
core::SqlValue localEnum(std::optional<E> value)
{
    return value ? core::SqlValue(core::enumName(*value)) : core::SqlValue(nullptr);
}
// Compact JSON text.
core::SqlValue localJson(const std::optional<nlohmann::ordered_json> &value);

// Writing a backend row: null for an empty field.
nlohmann::ordered_json remoteText(const std::optional<QString> &value);
nlohmann::ordered_json remoteWholeNumber(std::optional<qint64> value);
nlohmann::ordered_json remoteFloatingNumber(std::optional<double> value);
nlohmann::ordered_json remoteBoolean(std::optional<bool> value);
nlohmann::ordered_json remoteTimeStamp(const std::optional<core::DateTime> &value);
template<core::NamedEnum E>
nlohmann::ordered_json remoteEnum(std::optional<E> value)
{
    return remoteText(value ? std::optional<QString>(core::enumName(*value)) : std::nullopt);
}

// The backend object with the same keys and values as a local row, for the models whose two write
// conversions are one routine (texts, numbers and time stamp texts only).
// "updated_at" goes to the backend in UTC: it reads a time stamp without an offset as UTC, which
// would shift "newer" comparisons by the local offset.
nlohmann::ordered_json remoteUpdatedAt(const std::optional<core::DateTime> &value);
nlohmann::ordered_json remoteObjectFromLocalRow(const LocalRow &row);

// The "_vadar_id" of the first row of the table that meets the condition, its "?" bound to the values
// in order. The table and the condition are constants of the adapters' own code.
std::optional<qint64> selectPrimaryKey(
    core::Database &db, const QString &table, const QString &condition, std::initializer_list<core::SqlValue> values);

} // namespace store
