#pragma once

#include "store/models/tenant.h"
#include "store/store_adapter.h"

namespace store {

class TenantAdapter final : public StoreAdapter<Tenant> {
public:
    QString modelName() const override { return QStringLiteral("Tenant"); }
    QString localTableName() const override { return QStringLiteral("Tenant"); }
    QString remoteTableName() const override { return QStringLiteral("tenants"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    std::vector<LocalColumn> localColumns() const override;
    QStringList uniqueFields() const override { return {QStringLiteral("tenantId")}; }

    Tenant fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const Tenant &model) const override;
    Tenant fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const Tenant &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const Tenant &model, Database &db) const override;
};

} // namespace store
