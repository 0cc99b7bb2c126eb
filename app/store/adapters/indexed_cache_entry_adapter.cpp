/*
 * Converts cache entries between the model, the local row and the remote JSON object. One template
 * reads both kinds of row, and the remote object is made from the local row, so each value is
 * converted in one place per direction. Adding a column means changing both column lists,
 * readEntry and toSqlite together.
 */
#include "store/adapters/indexed_cache_entry_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> IndexedCacheEntryAdapter::remoteColumns() const
{
    return {
        {"id", "id"},
        {"version", "version"},
        {"updatedAt", "updated_at"},
        {"json", "json"},
    };
}

const std::vector<LocalColumn> &IndexedCacheEntryAdapter::localColumns() const
{
    // The row key comes first and exists only locally; the other four match remoteColumns.
    static const std::vector<LocalColumn> columns {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"id", "id", ValueKind::text},
        {"version", "version", ValueKind::text},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
        {"json", "json", ValueKind::text},
    };
    return columns;
}

namespace {

// updated_at is required and parsed strictly: an entry without a valid time cannot be judged fresh.
template<class Reader>
IndexedCacheEntry readEntry(const Reader &reader)
{
    IndexedCacheEntry model;
    // Every column is required here, so an incomplete row fails instead of giving a half-filled
    // entry.
    model.id = reader.requiredText("id");
    model.version = reader.requiredText("version");
    model.updatedAt = reader.strictTimeStamp("updated_at");
    model.json = reader.requiredText("json");
    return model;
}

} // namespace

IndexedCacheEntry IndexedCacheEntryAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    return readEntry(RemoteRowReader(row, *this));
}

nlohmann::ordered_json IndexedCacheEntryAdapter::toSupabase(const IndexedCacheEntry &model) const
{
    return remoteObjectFromLocalRow(toSqlite(model));
}

IndexedCacheEntry IndexedCacheEntryAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    IndexedCacheEntry model = readEntry(reader);
    // The local key is added after the shared read, because a remote row has none.
    model.primaryKey = reader.primaryKey();
    return model;
}

LocalRow IndexedCacheEntryAdapter::toSqlite(const IndexedCacheEntry &model) const
{
    return {
        {"id", localText(model.id)},
        {"version", localText(model.version)},
        {"updated_at", localTimeStamp(model.updatedAt)},
        {"json", localText(model.json)},
    };
}

std::optional<qint64> IndexedCacheEntryAdapter::primaryKeyByUniqueColumns(
    const IndexedCacheEntry &model, core::Database &db) const
{
    // Matches on id alone: two versions of an entry with the same id resolve to the same local
    // row.
    return selectPrimaryKey(db, localTableName(), QStringLiteral("id = ?"), {localText(model.id)});
}

} // namespace store
