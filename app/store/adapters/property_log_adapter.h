#pragma once

#include "store/models/property_log.h"
#include "store/store_adapter.h"

namespace store {

class PropertyLogAdapter final : public StoreAdapter<PropertyLog> {
public:
    QString modelName() const override { return QStringLiteral("PropertyLog"); }
    QString localTableName() const override { return QStringLiteral("PropertyLog"); }
    QString remoteTableName() const override { return QStringLiteral("property_logs"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    std::vector<LocalColumn> localColumns() const override;
    QStringList uniqueFields() const override { return {QStringLiteral("logId")}; }

    PropertyLog fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const PropertyLog &model) const override;
    PropertyLog fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const PropertyLog &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const PropertyLog &model, Database &db) const override;
};

} // namespace store
