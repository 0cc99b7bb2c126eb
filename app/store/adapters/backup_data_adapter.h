/*
 * Declares the hand-written adapter for backups, which gives the generic store code their table
 * names, column lists and conversions in both directions.
 */
#pragma once

#include "store/models/backup_data.h"
#include "store/store_adapter.h"

namespace store {

class BackupDataAdapter final : public StoreAdapter<BackupData> {
public:
    QString modelName() const override { return QStringLiteral("BackupData"); }
    // The local table carries the model's name, while the remote one is called backups.
    QString localTableName() const override { return QStringLiteral("BackupData"); }
    QString remoteTableName() const override { return QStringLiteral("backups"); }
    std::vector<RemoteColumn> remoteColumns() const override;
    const std::vector<LocalColumn> &localColumns() const override;
    // Has to agree with the condition in primaryKeyByUniqueColumns, which searches by id.
    QStringList uniqueFields() const override { return {QStringLiteral("id")}; }

    BackupData fromSupabase(const nlohmann::ordered_json &row) const override;
    nlohmann::ordered_json toSupabase(const BackupData &model) const override;
    BackupData fromSqlite(const LocalRow &row) const override;
    LocalRow toSqlite(const BackupData &model) const override;
    std::optional<qint64> primaryKeyByUniqueColumns(const BackupData &model, core::Database &db) const override;
};

} // namespace store
