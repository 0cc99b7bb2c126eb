#pragma once

#include "store/models/contract.h"
#include "store/store_adapter.h"

namespace store {

class ContractAdapter final : public StoreAdapter<Contract> {
public:
    QString modelName() const override { return QStringLiteral("Contract"); }
    QString localTableName() const override { return QStringLiteral("Contract"); }
    QString remoteTableName() const override { return QStringLiteral("lease_contracts"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    std::vector<LocalColumn> localColumns() const override;
    QStringList uniqueFields() const override { return {QStringLiteral("contractId")}; }

    Contract fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const Contract &model) const override;
    Contract fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const Contract &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const Contract &model, Database &db) const override;
};

} // namespace store
