/*
 * Declares the hand-written adapter for cache entries, which gives the generic store code their
 * table names, column lists and conversions in both directions.
 */
#pragma once

#include "store/models/indexed_cache_entry.h"
#include "store/store_adapter.h"

namespace store {

class IndexedCacheEntryAdapter final : public StoreAdapter<IndexedCacheEntry> {
public:
    QString modelName() const override { return QStringLiteral("IndexedCacheEntry"); }
    // Only the local table shares the model's name; the remote table has a plural name of its own.
    QString localTableName() const override { return QStringLiteral("IndexedCacheEntry"); }
    QString remoteTableName() const override { return QStringLiteral("indexed_cache_entries"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    const std::vector<LocalColumn> &localColumns() const override;
    // Names the field that primaryKeyByUniqueColumns searches by, so the two must change together.
    QStringList uniqueFields() const override { return {QStringLiteral("id")}; }

    IndexedCacheEntry fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const IndexedCacheEntry &model) const override;
    IndexedCacheEntry fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const IndexedCacheEntry &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(
        const IndexedCacheEntry &model, core::Database &db) const override;
};

} // namespace store
