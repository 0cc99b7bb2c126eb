/*
 * Converts backups between the model, the local row and the remote JSON object. Both read
 * directions share one template, which works because the column names are the same on both sides.
 * Writing to the remote goes through the local row first, so toSqlite is the one place that lists
 * the values to write. A new column therefore has to be added to both column lists, readBackup and
 * toSqlite.
 */
#include "store/adapters/backup_data_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> BackupDataAdapter::remoteColumns() const
{
    return {
        {"id", "id"},
        {"userId", "user_id"},
        {"userEmail", "user_email"},
        {"version", "version"},
        {"exportedAt", "exported_at"},
        {"updatedAt", "updated_at"},
        {"content", "content"},
        {"recordCount", "record_count"},
        {"filePath", "file_path"},
        {"checksum", "checksum"},
    };
}

const std::vector<LocalColumn> &BackupDataAdapter::localColumns() const
{
    // The first entry is the local row key, which remoteColumns leaves out because it has no
    // counterpart there. Being static, the list can be returned by reference.
    static const std::vector<LocalColumn> columns {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"id", "id", ValueKind::text},
        {"userId", "user_id", ValueKind::text},
        {"userEmail", "user_email", ValueKind::text},
        {"version", "version", ValueKind::text},
        {"exportedAt", "exported_at", ValueKind::timeStamp},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
        {"content", "content", ValueKind::text},
        {"recordCount", "record_count", ValueKind::wholeNumber},
        {"filePath", "file_path", ValueKind::text},
        {"checksum", "checksum", ValueKind::text},
    };
    return columns;
}

namespace {

// Reader is either the remote or the local row reader; both must offer the same typed getters.
template<class Reader>
BackupData readBackup(const Reader &reader)
{
    BackupData model;
    model.id = reader.optionalText("id");
    model.userId = reader.optionalText("user_id");
    model.userEmail = reader.optionalText("user_email");
    // The required getters are for columns a backup cannot do without; the optional ones let the
    // value be absent.
    model.version = reader.requiredText("version");
    // The export time is what a backup is known by; bad text fails rather than reading as empty.
    model.exportedAt = reader.strictTimeStamp("exported_at");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    // Missing content becomes an empty string, so the model does not tell the two apart.
    model.content = reader.optionalText("content").value_or(QString());
    model.recordCount = reader.requiredWholeNumber("record_count");
    model.filePath = reader.optionalText("file_path");
    model.checksum = reader.optionalText("checksum");
    return model;
}

} // namespace

BackupData BackupDataAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    return readBackup(RemoteRowReader(row, *this));
}

nlohmann::ordered_json BackupDataAdapter::toSupabase(const BackupData &model) const
{
    // Reusing toSqlite keeps the local and remote forms of each value in step.
    return remoteObjectFromLocalRow(toSqlite(model));
}

BackupData BackupDataAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    BackupData model = readBackup(reader);
    // Only a local row carries this key, so it is set here and not in the shared readBackup.
    model.primaryKey = reader.primaryKey();
    return model;
}

LocalRow BackupDataAdapter::toSqlite(const BackupData &model) const
{
    // The local key is not among the values, so a changed primaryKey in the model is not written
    // by this row.
    return {
        {"id", localText(model.id)},
        {"user_id", localText(model.userId)},
        {"user_email", localText(model.userEmail)},
        {"version", localText(model.version)},
        {"exported_at", localTimeStamp(model.exportedAt)},
        {"updated_at", localTimeStamp(model.updatedAt)},
        {"content", localText(model.content)},
        {"record_count", localWholeNumber(model.recordCount)},
        {"file_path", localText(model.filePath)},
        {"checksum", localText(model.checksum)},
    };
}

std::optional<qint64> BackupDataAdapter::primaryKeyByUniqueColumns(
    const BackupData &model, core::Database &db) const
{
    // Looks the row up by id, the same field uniqueFields names, to find the local key of a backup
    // that came without one.
    return selectPrimaryKey(db, localTableName(), QStringLiteral("id = ?"), {localText(model.id)});
}

} // namespace store
