#pragma once

#include "store/models/property.h"
#include "store/store_adapter.h"

namespace store {

// Locally "property_type" holds the hierarchy kind and "market_property_type" the market type; on
// the backend "hierarchy_type" holds the hierarchy kind and "property_type" the market type.
class PropertyAdapter final : public StoreAdapter<Property> {
public:
    QString modelName() const override { return QStringLiteral("Property"); }
    QString localTableName() const override { return QStringLiteral("Property"); }
    QString remoteTableName() const override { return QStringLiteral("properties"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    std::vector<LocalColumn> localColumns() const override;
    QStringList uniqueFields() const override { return {QStringLiteral("propertyId")}; }

    Property fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const Property &model) const override;
    Property fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const Property &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const Property &model, Database &db) const override;
};

} // namespace store
