/*
 * Declares the adapter that moves SummaryCount between the backend and the local database. It
 * derives from StoreAdapter directly and writes its conversions by hand, because the two hierarchy
 * kinds and the tolerant count parsing differ between the sides.
 */
#pragma once

#include "store/models/summary_count.h"
#include "store/store_adapter.h"

namespace store {

class SummaryCountAdapter final : public StoreAdapter<SummaryCount> {
public:
    QString modelName() const override { return QStringLiteral("SummaryCount"); }
    QString localTableName() const override { return QStringLiteral("SummaryCount"); }
    QString remoteTableName() const override { return QStringLiteral("summary_counts"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    const std::vector<LocalColumn> &localColumns() const override;
    // Has to agree with the property_id lookup in primaryKeyByUniqueColumns.
    QStringList uniqueFields() const override { return {QStringLiteral("propertyId")}; }

    SummaryCount fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const SummaryCount &model) const override;
    SummaryCount fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const SummaryCount &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const SummaryCount &model, core::Database &db) const override;
};

} // namespace store
