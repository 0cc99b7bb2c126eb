/*
 * Converts SummaryCountTotal between backend JSON and local rows. Apart from the local primary
 * key, the columns have the same names on both sides, so readTotals serves both readers and the
 * backend object is derived from the local row. A change to the columns therefore has to be made
 * in both column lists, readTotals and toSqlite together.
 */
#include "store/adapters/summary_count_total_adapter.h"

#include "store/store_conversions.h"

namespace store {

std::vector<RemoteColumn> SummaryCountTotalAdapter::remoteColumns() const
{
    return {
        {"userId", "user_id"},
        {"totalCountType", "total_count_type"},
        {"totalSites", "total_sites"},
        {"totalBuildings", "total_buildings"},
        {"totalFloors", "total_floors"},
        {"totalRooms", "total_rooms"},
        {"totalTenants", "total_tenants"},
    };
}

const std::vector<LocalColumn> &SummaryCountTotalAdapter::localColumns() const
{
    static const std::vector<LocalColumn> columns {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"userId", "user_id", ValueKind::text},
        {"totalCountType", "total_count_type", ValueKind::text},
        {"totalSites", "total_sites", ValueKind::wholeNumber},
        {"totalBuildings", "total_buildings", ValueKind::wholeNumber},
        {"totalFloors", "total_floors", ValueKind::wholeNumber},
        {"totalRooms", "total_rooms", ValueKind::wholeNumber},
        {"totalTenants", "total_tenants", ValueKind::wholeNumber},
    };
    return columns;
}

namespace {

// Works with either row reader, since it relies only on calls that both offer. The primary key is
// not read here because a backend row has none.
template<class Reader>
SummaryCountTotal readTotals(const Reader &reader)
{
    SummaryCountTotal model;
    // The owner may be missing, unlike the type and the totals, which are required.
    model.userId = reader.optionalText("user_id");
    model.totalCountType = reader.requiredText("total_count_type");
    model.totalSites = reader.requiredWholeNumber("total_sites");
    model.totalBuildings = reader.requiredWholeNumber("total_buildings");
    model.totalFloors = reader.requiredWholeNumber("total_floors");
    model.totalRooms = reader.requiredWholeNumber("total_rooms");
    model.totalTenants = reader.requiredWholeNumber("total_tenants");
    return model;
}

} // namespace

SummaryCountTotal SummaryCountTotalAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    // The resulting model has the primary key it was constructed with, not one from the backend.
    return readTotals(RemoteRowReader(row, *this));
}

nlohmann::ordered_json SummaryCountTotalAdapter::toSupabase(const SummaryCountTotal &model) const
{
    // Whatever toSqlite emits is also sent to the backend, so a column meant only for the local
    // table must not simply be added there.
    return remoteObjectFromLocalRow(toSqlite(model));
}

SummaryCountTotal SummaryCountTotalAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    SummaryCountTotal model = readTotals(reader);
    // Filled in separately because only a local row carries it.
    model.primaryKey = reader.primaryKey();
    return model;
}

LocalRow SummaryCountTotalAdapter::toSqlite(const SummaryCountTotal &model) const
{
    return {
        {"user_id", localText(model.userId)},
        {"total_count_type", localText(model.totalCountType)},
        {"total_sites", localWholeNumber(model.totalSites)},
        {"total_buildings", localWholeNumber(model.totalBuildings)},
        {"total_floors", localWholeNumber(model.totalFloors)},
        {"total_rooms", localWholeNumber(model.totalRooms)},
        {"total_tenants", localWholeNumber(model.totalTenants)},
    };
}

// The values are bound by position, owner first and type second, so they must keep the order of
// the placeholders. For an owner that is set, IS compares just as = does, so one query covers both
// cases.
std::optional<qint64> SummaryCountTotalAdapter::primaryKeyByUniqueColumns(
    const SummaryCountTotal &model, core::Database &db) const
{
    // Both columns must match: with either one, a second owner's "ASSETS" totals on the same
    // computer would overwrite the first owner's row. IS, so that a row without an owner is found
    // again instead of being duplicated.
    return selectPrimaryKey(db, localTableName(), QStringLiteral("user_id IS ? AND total_count_type = ?"),
        {localText(model.userId), localText(model.totalCountType)});
}

} // namespace store
