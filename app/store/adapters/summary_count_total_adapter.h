/*
 * Declares the adapter for the totals kept per owner and count type, with hand-written conversions
 * on top of StoreAdapter. Local and backend tables differ in name, but share their data columns.
 */
#pragma once

#include "store/models/summary_count_total.h"
#include "store/store_adapter.h"

namespace store {

class SummaryCountTotalAdapter final : public StoreAdapter<SummaryCountTotal> {
public:
    QString modelName() const override { return QStringLiteral("SummaryCountTotal"); }
    QString localTableName() const override { return QStringLiteral("SummaryCountTotal"); }
    QString remoteTableName() const override { return QStringLiteral("summary_count_totals"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    const std::vector<LocalColumn> &localColumns() const override;
    // The two fields identify a row only as a pair, as in primaryKeyByUniqueColumns: one owner can
    // have several rows that differ in totalCountType.
    QStringList uniqueFields() const override
    {
        return {QStringLiteral("userId"), QStringLiteral("totalCountType")};
    }

    SummaryCountTotal fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const SummaryCountTotal &model) const override;
    SummaryCountTotal fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const SummaryCountTotal &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(
        const SummaryCountTotal &model, core::Database &db) const override;
};

} // namespace store
