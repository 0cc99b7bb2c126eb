#pragma once

#include "core/sql_value.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace core {
class Database;
}

namespace store {

// The kinds of value a store column holds.
enum class ValueKind {
    text,
    wholeNumber,
    floatingNumber,
    boolean,
    timeStamp,
    map,
    propertyType,
    marketPropertyType,
    assetCondition,
    propertyListingPurpose,
    rentPeriod,
};

struct LocalColumn {
    QString field;      // model field name, e.g. "propertyName"
    QString column;     // local column name, e.g. "property_name"
    ValueKind kind = ValueKind::text;
    bool isList = false;
};

struct RemoteColumn {
    QString field;
    QString column;
};

// A local row: column name to value, in column order.
using LocalRow = std::vector<std::pair<QString, core::SqlValue>>;

// Thrown when a row cannot become a model (missing required value, wrong kind, unknown enumeration name).
class StoreConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the object store knows of a model: its tables and columns.
class StoreAdapterBase {
public:
    virtual ~StoreAdapterBase() = default;

    virtual QString modelName() const = 0;
    virtual QString localTableName() const = 0;
    virtual QString remoteTableName() const = 0;
    // Field name to remote column, one per field the backend stores, in wire order.
    virtual std::vector<RemoteColumn> remoteColumns() const = 0;
    // Local columns in column order; the first is "primaryKey" → "_vadar_id". The adapter keeps the list.
    virtual const std::vector<LocalColumn> &localColumns() const = 0;
    virtual QStringList uniqueFields() const = 0;
    virtual std::optional<QString> onConflictColumn() const { return std::nullopt; }
};

// Converts one model type to and from its local and backend rows.
// Models have `std::optional<qint64> primaryKey`.
template <class Model>
class StoreAdapter : public StoreAdapterBase {
public:
    using ModelType = Model;

    virtual Model fromSupabase(const nlohmann::ordered_json &row) const = 0;
    virtual nlohmann::ordered_json toSupabase(const Model &model) const = 0;
    // Sets primaryKey from "_vadar_id"; ignores unknown columns.
    virtual Model fromSqlite(const LocalRow &row) const = 0;
    // Every local column but "_vadar_id", in column order.
    virtual LocalRow toSqlite(const Model &model) const = 0;
    // The "_vadar_id" of the stored row with the model's unique values, or nothing.
    virtual std::optional<qint64> primaryKeyByUniqueColumns(const Model &model, core::Database &db) const = 0;
};

} // namespace store
