#pragma once

#include "store/models/agreement.h"
#include "store/store_adapter.h"

namespace store {

class AgreementAdapter final : public StoreAdapter<Agreement> {
public:
    QString modelName() const override { return QStringLiteral("Agreement"); }
    QString localTableName() const override { return QStringLiteral("Agreement"); }
    QString remoteTableName() const override { return QStringLiteral("lease_agreements"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    std::vector<LocalColumn> localColumns() const override;
    QStringList uniqueFields() const override { return {QStringLiteral("agreementId")}; }

    Agreement fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const Agreement &model) const override;
    Agreement fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const Agreement &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const Agreement &model, Database &db) const override;
};

} // namespace store
