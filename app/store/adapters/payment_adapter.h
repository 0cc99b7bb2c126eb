#pragma once

#include "store/models/payment.h"
#include "store/store_adapter.h"

namespace store {

class PaymentAdapter final : public StoreAdapter<Payment> {
public:
    QString modelName() const override { return QStringLiteral("Payment"); }
    QString localTableName() const override { return QStringLiteral("Payment"); }
    QString remoteTableName() const override { return QStringLiteral("lease_payments"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    std::vector<LocalColumn> localColumns() const override;
    QStringList uniqueFields() const override { return {QStringLiteral("paymentId")}; }

    Payment fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const Payment &model) const override;
    Payment fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const Payment &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const Payment &model, Database &db) const override;
};

} // namespace store
