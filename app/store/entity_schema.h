#pragma once

#include "store/store_adapter.h"
#include "store/store_conversions.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {
class Database;
}

// Each synced entity declares its columns once, in an EntitySchema; its adapter's readers, writers,
// column lists and key lookup, and what the queue and the sync know of its table, are built from
// that one list.
namespace store {

// A record the entity refers to: the column holding the parent's key and the parent's entity name.
struct EntityParent {
    QString column;
    QString entityName;

    bool operator==(const EntityParent &) const = default;
};

// What the queue and the sync know of a synced entity without its model type.
struct EntityFacts {
    // The model name, e.g. "Payment".
    QString entityName;
    QString localTable;
    QString remoteTable;
    // The model field and the column (the same name on both sides) that hold the record's key.
    QString keyField;
    QString keyColumn;
    // The backend column a repeated upload is merged on, if the backend merges.
    std::optional<QString> onConflict;
    std::vector<EntityParent> parents;
    // Backend columns that hold file locations (a text, or a list of texts).
    QStringList fileColumns;
};

// One column of entity M: its model member, its local and backend names, its kind, and how its
// value is read and written on each side.
template<class M>
struct SchemaColumn {
    const char *field = nullptr;
    // nullptr when the column is not stored locally, or not sent to the backend.
    const char *local = nullptr;
    const char *remote = nullptr;
    ValueKind kind = ValueKind::text;
    bool isList = false;
    // Rows are written with this column right after the named local column rather than where it
    // is listed; the column lists keep the listed order.
    const char *writtenAfter = nullptr;

    void (*readLocal)(M &, const LocalRowReader &, const char *) = nullptr;
    void (*readRemote)(M &, const RemoteRowReader &, const char *) = nullptr;
    core::SqlValue (*writeLocal)(const M &) = nullptr;
    nlohmann::ordered_json (*writeRemote)(const M &) = nullptr;

    SchemaColumn remoteAs(const char *name) const
    {
        SchemaColumn copy = *this;
        copy.remote = name;
        return copy;
    }
    SchemaColumn localOnly() const { return remoteAs(nullptr); }
    SchemaColumn listOf() const
    {
        SchemaColumn copy = *this;
        copy.isList = true;
        return copy;
    }
    SchemaColumn writeAfter(const char *column) const
    {
        SchemaColumn copy = *this;
        copy.writtenAfter = column;
        return copy;
    }
};

// How a value type is read and written. A codec has either `read` (the same for both sides) or
// `readLocal` and `readRemote`, plus `local` and `remote` writers.
namespace codec {

struct Text {
    template<class Reader>
    static std::optional<QString> read(const Reader &reader, const char *column)
    {
        return reader.optionalText(column);
    }
    static core::SqlValue local(const std::optional<QString> &value) { return localText(value); }
    static nlohmann::ordered_json remote(const std::optional<QString> &value) { return remoteText(value); }
};

struct RequiredText {
    template<class Reader>
    static QString read(const Reader &reader, const char *column)
    {
        return reader.requiredText(column);
    }
    static core::SqlValue local(const QString &value) { return localText(value); }
    static nlohmann::ordered_json remote(const QString &value) { return remoteText(value); }
};

struct WholeNumber {
    template<class Reader>
    static std::optional<qint64> read(const Reader &reader, const char *column)
    {
        return reader.optionalWholeNumber(column);
    }
    static core::SqlValue local(std::optional<qint64> value) { return localWholeNumber(value); }
    static nlohmann::ordered_json remote(std::optional<qint64> value) { return remoteWholeNumber(value); }
};

struct FloatingNumber {
    template<class Reader>
    static std::optional<double> read(const Reader &reader, const char *column)
    {
        return reader.optionalFloatingNumber(column);
    }
    static core::SqlValue local(std::optional<double> value) { return localFloatingNumber(value); }
    static nlohmann::ordered_json remote(std::optional<double> value) { return remoteFloatingNumber(value); }
};

struct OptionalFlag {
    template<class Reader>
    static std::optional<bool> read(const Reader &reader, const char *column)
    {
        return reader.optionalBoolean(column);
    }
    static core::SqlValue local(std::optional<bool> value) { return localBoolean(value); }
    static nlohmann::ordered_json remote(std::optional<bool> value) { return remoteBoolean(value); }
};

// Always has a value: a NULL local value reads as false, the backend must send one.
struct Flag {
    static bool readLocal(const LocalRowReader &reader, const char *column) { return reader.boolean(column); }
    static bool readRemote(const RemoteRowReader &reader, const char *column)
    {
        return reader.requiredBoolean(column);
    }
    static core::SqlValue local(bool value) { return localBoolean(value); }
    static nlohmann::ordered_json remote(bool value) { return value; }
};

// Text that does not parse reads as nothing.
struct TimeStamp {
    template<class Reader>
    static std::optional<core::DateTime> read(const Reader &reader, const char *column)
    {
        return reader.lenientTimeStamp(column);
    }
    static core::SqlValue local(const std::optional<core::DateTime> &value) { return localTimeStamp(value); }
    static nlohmann::ordered_json remote(const std::optional<core::DateTime> &value)
    {
        return remoteTimeStamp(value);
    }
};

// "updated_at": sent in UTC.
struct UpdatedAt : TimeStamp {
    static nlohmann::ordered_json remote(const std::optional<core::DateTime> &value)
    {
        return remoteUpdatedAt(value);
    }
};

template<core::NamedEnum E>
struct Enum {
    template<class Reader>
    static std::optional<E> read(const Reader &reader, const char *column)
    {
        return reader.template optionalEnum<E>(column);
    }
    static core::SqlValue local(std::optional<E> value) { return localEnum(value); }
    static nlohmann::ordered_json remote(std::optional<E> value) { return remoteEnum(value); }
};

template<class V>
struct Default;
template<>
struct Default<std::optional<QString>> {
    using Type = Text;
};
template<>
struct Default<QString> {
    using Type = RequiredText;
};
template<>
struct Default<std::optional<qint64>> {
    using Type = WholeNumber;
};
template<>
struct Default<std::optional<double>> {
    using Type = FloatingNumber;
};
template<>
struct Default<std::optional<bool>> {
    using Type = OptionalFlag;
};
template<>
struct Default<bool> {
    using Type = Flag;
};
template<>
struct Default<std::optional<core::DateTime>> {
    using Type = TimeStamp;
};
template<core::NamedEnum E>
struct Default<std::optional<E>> {
    using Type = Enum<E>;
};

} // namespace codec

namespace schema_detail {

template<class T>
struct MemberOf;
template<class M, class V>
struct MemberOf<V M::*> {
    using Model = M;
    using Value = V;
};

template<auto member, class Codec>
struct Access {
    using Model = typename MemberOf<decltype(member)>::Model;

    static void readLocal(Model &model, const LocalRowReader &reader, const char *column)
    {
        if constexpr (requires { Codec::readLocal(reader, column); })
            model.*member = Codec::readLocal(reader, column);
        else
            model.*member = Codec::read(reader, column);
    }
    static void readRemote(Model &model, const RemoteRowReader &reader, const char *column)
    {
        if constexpr (requires { Codec::readRemote(reader, column); })
            model.*member = Codec::readRemote(reader, column);
        else
            model.*member = Codec::read(reader, column);
    }
    static core::SqlValue writeLocal(const Model &model) { return Codec::local(model.*member); }
    static nlohmann::ordered_json writeRemote(const Model &model) { return Codec::remote(model.*member); }
};

} // namespace schema_detail

// A column named `name` on both sides, its value in `member`, read and written by the codec of the
// member's type unless another is given.
template<auto member,
    class Codec = typename codec::Default<typename schema_detail::MemberOf<decltype(member)>::Value>::Type>
SchemaColumn<typename schema_detail::MemberOf<decltype(member)>::Model> column(
    const char *field, const char *name, ValueKind kind)
{
    using Access = schema_detail::Access<member, Codec>;
    SchemaColumn<typename Access::Model> result;
    result.field = field;
    result.local = name;
    result.remote = name;
    result.kind = kind;
    result.readLocal = &Access::readLocal;
    result.readRemote = &Access::readRemote;
    result.writeLocal = &Access::writeLocal;
    result.writeRemote = &Access::writeRemote;
    return result;
}

// The columns of entity M with the facts of its tables, and the conversions built from them.
template<class M>
class EntitySchema {
public:
    struct Definition {
        // The model name, also the local table's.
        QString entityName;
        QString remoteTable;
        // The field whose column is the record's key.
        QString keyField;
        std::optional<QString> onConflict;
        std::vector<EntityParent> parents;
        QStringList fileColumns;
        std::vector<SchemaColumn<M>> columns;
        // Run after a row of either side is read.
        void (*afterRead)(M &) = nullptr;
    };

    explicit EntitySchema(Definition definition);
    // The conversions point into the column list.
    EntitySchema(const EntitySchema &) = delete;
    EntitySchema &operator=(const EntitySchema &) = delete;

    const EntityFacts &facts() const { return m_facts; }
    // In listed order.
    const std::vector<SchemaColumn<M>> &columns() const { return m_columns; }
    // "primaryKey" → "_vadar_id" first, then every local column.
    const std::vector<LocalColumn> &localColumns() const { return m_localColumns; }
    const std::vector<RemoteColumn> &remoteColumns() const { return m_remoteColumns; }

    // Set `primaryKey` from "_vadar_id"; columns the row lacks read as NULL.
    M fromLocal(const LocalRow &row, const StoreAdapterBase &adapter) const;
    M fromRemote(const nlohmann::ordered_json &row, const StoreAdapterBase &adapter) const;
    // Every local column but "_vadar_id", in row order.
    LocalRow toLocal(const M &model) const;
    // Every backend column, in row order.
    nlohmann::ordered_json toRemote(const M &model) const;
    // The "_vadar_id" of the stored row with the model's key, or nothing.
    std::optional<qint64> primaryKeyOf(const M &model, core::Database &db) const;
    // The lookup primaryKeyOf runs: "<key column> = ?" and the model's value for it.
    const QString &keyCondition() const { return m_keyCondition; }
    core::SqlValue keyValue(const M &model) const { return m_key->writeLocal(model); }

private:
    struct Written {
        const SchemaColumn<M> *column;
        QString name;
        std::string remoteName;
    };

    EntityFacts m_facts;
    std::vector<SchemaColumn<M>> m_columns;
    void (*m_afterRead)(M &) = nullptr;
    std::vector<LocalColumn> m_localColumns;
    std::vector<RemoteColumn> m_remoteColumns;
    std::vector<Written> m_localRow;
    std::vector<Written> m_remoteRow;
    const SchemaColumn<M> *m_key = nullptr;
    QString m_keyCondition;
};

// An adapter that does everything from its entity's schema.
template<class M>
class SchemaAdapter : public StoreAdapter<M> {
public:
    explicit SchemaAdapter(const EntitySchema<M> &schema) : m_schema(schema) { }

    const EntitySchema<M> &schema() const { return m_schema; }

    QString modelName() const override { return m_schema.facts().entityName; }
    QString localTableName() const override { return m_schema.facts().localTable; }
    QString remoteTableName() const override { return m_schema.facts().remoteTable; }
    std::vector<RemoteColumn> remoteColumns() const override { return m_schema.remoteColumns(); }
    const std::vector<LocalColumn> &localColumns() const override { return m_schema.localColumns(); }
    QStringList uniqueFields() const override { return {m_schema.facts().keyField}; }
    std::optional<QString> onConflictColumn() const override { return m_schema.facts().onConflict; }

    M fromSupabase(const nlohmann::ordered_json &row) const override
    {
        return m_schema.fromRemote(row, *this);
    }
    nlohmann::ordered_json toSupabase(const M &model) const override { return m_schema.toRemote(model); }
    M fromSqlite(const LocalRow &row) const override { return m_schema.fromLocal(row, *this); }
    LocalRow toSqlite(const M &model) const override { return m_schema.toLocal(model); }
    // Final: batch writes run the schema's key lookup themselves.
    std::optional<qint64> primaryKeyByUniqueColumns(const M &model, core::Database &db) const final
    {
        return m_schema.primaryKeyOf(model, db);
    }

private:
    const EntitySchema<M> &m_schema;
};

// The schema of M, through the `entitySchema(std::type_identity<M>)` its adapter header declares.
template<class M>
const EntitySchema<M> &schemaOf()
{
    return entitySchema(std::type_identity<M> {});
}

// --- implementation ---

template<class M>
EntitySchema<M>::EntitySchema(Definition definition)
    : m_columns(std::move(definition.columns)), m_afterRead(definition.afterRead)
{
    m_facts.entityName = std::move(definition.entityName);
    m_facts.localTable = m_facts.entityName;
    m_facts.remoteTable = std::move(definition.remoteTable);
    m_facts.keyField = std::move(definition.keyField);
    m_facts.onConflict = std::move(definition.onConflict);
    m_facts.parents = std::move(definition.parents);
    m_facts.fileColumns = std::move(definition.fileColumns);

    m_localColumns.push_back(
        {QStringLiteral("primaryKey"), QStringLiteral("_vadar_id"), ValueKind::wholeNumber});
    std::vector<const SchemaColumn<M> *> placed;
    std::vector<const SchemaColumn<M> *> moved;
    for (const SchemaColumn<M> &column : m_columns) {
        if (column.local)
            m_localColumns.push_back({QString::fromLatin1(column.field), QString::fromLatin1(column.local),
                column.kind, column.isList});
        if (column.remote)
            m_remoteColumns.push_back(
                {QString::fromLatin1(column.field), QString::fromLatin1(column.remote)});
        if (m_facts.keyField == QLatin1String(column.field))
            m_key = &column;
        (column.writtenAfter ? moved : placed).push_back(&column);
    }
    if (!m_key || !m_key->local || !m_key->remote
        || QLatin1String(m_key->local) != QLatin1String(m_key->remote))
        throw std::logic_error("an entity schema needs a key column of the same name on both sides");
    m_facts.keyColumn = QString::fromLatin1(m_key->local);
    m_keyCondition = m_facts.keyColumn + QStringLiteral(" = ?");

    for (const SchemaColumn<M> *column : moved) {
        const auto after = std::find_if(placed.begin(), placed.end(), [column](const SchemaColumn<M> *other) {
            return other->local && QLatin1String(other->local) == QLatin1String(column->writtenAfter);
        });
        if (after == placed.end())
            throw std::logic_error("an entity schema column is written after a column it does not have");
        placed.insert(after + 1, column);
    }
    for (const SchemaColumn<M> *column : placed) {
        if (column->local)
            m_localRow.push_back({column, QString::fromLatin1(column->local), {}});
        if (column->remote) {
            if (std::any_of(m_remoteRow.begin(), m_remoteRow.end(),
                    [column](const Written &other) { return other.remoteName == column->remote; }))
                throw std::logic_error("an entity schema names a backend column twice");
            m_remoteRow.push_back({column, {}, column->remote});
        }
    }
}

template<class M>
M EntitySchema<M>::fromLocal(const LocalRow &row, const StoreAdapterBase &adapter) const
{
    const LocalRowReader reader(row, adapter);
    M model;
    model.primaryKey = reader.primaryKey();
    for (const Written &written : m_localRow)
        written.column->readLocal(model, reader, written.column->local);
    if (m_afterRead)
        m_afterRead(model);
    return model;
}

template<class M>
M EntitySchema<M>::fromRemote(const nlohmann::ordered_json &row, const StoreAdapterBase &adapter) const
{
    const RemoteRowReader reader(row, adapter);
    M model;
    for (const Written &written : m_remoteRow)
        written.column->readRemote(model, reader, written.column->remote);
    if (m_afterRead)
        m_afterRead(model);
    return model;
}

template<class M>
LocalRow EntitySchema<M>::toLocal(const M &model) const
{
    LocalRow row;
    row.reserve(m_localRow.size());
    for (const Written &written : m_localRow)
        row.emplace_back(written.name, written.column->writeLocal(model));
    return row;
}

template<class M>
nlohmann::ordered_json EntitySchema<M>::toRemote(const M &model) const
{
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    // The names are distinct (checked when the schema is made): appended without a lookup each.
    auto &members = row.get_ref<nlohmann::ordered_json::object_t &>();
    members.reserve(m_remoteRow.size());
    for (const Written &written : m_remoteRow)
        members.emplace_back(written.remoteName, written.column->writeRemote(model));
    return row;
}

template<class M>
std::optional<qint64> EntitySchema<M>::primaryKeyOf(const M &model, core::Database &db) const
{
    return selectPrimaryKey(db, m_facts.localTable, m_keyCondition, {m_key->writeLocal(model)});
}

} // namespace store
