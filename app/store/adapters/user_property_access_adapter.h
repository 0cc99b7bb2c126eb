#pragma once

#include "store/models/user_property_access.h"
#include "store/store_adapter.h"

namespace store {

// The backend merges a repeated grant into the existing row by its "id".
class UserPropertyAccessAdapter final : public StoreAdapter<UserPropertyAccess> {
public:
    QString modelName() const override { return QStringLiteral("UserPropertyAccess"); }
    QString localTableName() const override { return QStringLiteral("UserPropertyAccess"); }
    QString remoteTableName() const override { return QStringLiteral("user_property_access"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    std::vector<LocalColumn> localColumns() const override;
    QStringList uniqueFields() const override { return {QStringLiteral("id")}; }
    std::optional<QString> onConflictColumn() const override { return QStringLiteral("id"); }

    UserPropertyAccess fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const UserPropertyAccess &model) const override;
    UserPropertyAccess fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const UserPropertyAccess &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(
        const UserPropertyAccess &model, Database &db) const override;
};

} // namespace store
