/*
 * Converts SummaryCount between backend JSON rows and rows of the local table. Both reading paths
 * pass their counts through readCounts, which leaves only signed 64-bit integers, and read
 * hierarchy names with tolerantKind, while both writing paths put those names in upper case. The
 * model holds two kinds: the local table has a column for each, but the backend has only
 * hierarchy_type, which is exchanged with propertyType.
 */
#include "store/adapters/summary_count_adapter.h"

#include "core/json_utils.h"
#include "store/store_conversions.h"

#include <cmath>
#include <limits>

namespace store {

namespace {

// Kind names never fail here: rows come from SQL triggers and repairs, which write them in upper
// case, and a name that matches no kind reads as site.
core::PropertyType tolerantKind(const std::optional<QString> &text)
{
    // Missing text and an unknown name both end up as nullopt first, so the one fallback covers
    // both.
    return (text ? core::propertyTypeFromStoredValue(*text) : std::nullopt).value_or(core::PropertyType::site);
}

QString upperCaseName(core::PropertyType kind)
{
    return core::enumName(kind).toUpper();
}

// Each count becomes a whole number: a fraction is cut off toward zero, null counts as 0.
template<class Reader>
nlohmann::ordered_json readCounts(const Reader &reader, const nlohmann::ordered_json &object)
{
    // Starts as an object rather than null, so an input without entries still gives an empty
    // object.
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto &[key, value] : object.items()) {
        if (value.is_null()) {
            counts[key] = 0;
        } else if (value.is_number_unsigned() || value.is_number_integer()) {
            // Values above the signed maximum must be refused before the conversion below:
            // 9223372036854775808 would otherwise wrap to a negative count. fail() must not
            // return, since the next line uses the value as checked.
            if (value.is_number_unsigned()
                && value.template get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
                reader.fail("property_counts", QStringLiteral("holds a count out of range"));
            counts[key] = value.template get<std::int64_t>();
        } else if (value.is_number_float()) {
            // 2.9 becomes 2 and -2.9 becomes -2. The range test is written as a negated
            // conjunction so that NaN, for which both comparisons are false, is refused too.
            const double truncated = std::trunc(value.template get<double>());
            // 2^63 is exactly representable; anything from there on does not fit.
            if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
                reader.fail("property_counts", QStringLiteral("holds a count out of range"));
            // The cast needs the range check above, because converting a double that does not fit
            // is undefined behaviour.
            counts[key] = std::int64_t(truncated);
        } else {
            reader.fail("property_counts",
                QStringLiteral("holds a count for \"%1\" that is not a number").arg(core::fromStdString(key)));
        }
    }
    return counts;
}

} // namespace

std::vector<RemoteColumn> SummaryCountAdapter::remoteColumns() const
{
    // The local primary key and serverHierarchyType have no counterpart here. Note that
    // propertyType is paired with hierarchy_type, while the local table keeps it under
    // property_type.
    return {
        {"propertyId", "property_id"},
        {"userId", "user_id"},
        {"parentId", "parent_id"},
        {"propertyType", "hierarchy_type"},
        {"propertyCounts", "property_counts"},
    };
}

const std::vector<LocalColumn> &SummaryCountAdapter::localColumns() const
{
    // Static because the function returns a reference, which has to outlive the call.
    static const std::vector<LocalColumn> columns {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"propertyId", "property_id", ValueKind::text},
        {"userId", "user_id", ValueKind::text},
        {"parentId", "parent_id", ValueKind::text},
        {"propertyType", "property_type", ValueKind::propertyType},
        {"serverHierarchyType", "hierarchy_type", ValueKind::propertyType},
        {"propertyCounts", "property_counts", ValueKind::map},
    };
    return columns;
}

SummaryCount SummaryCountAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    const RemoteRowReader reader(row, *this);
    const QString propertyId = reader.requiredText("property_id");
    const QString userId = reader.requiredText("user_id");
    const std::optional<QString> parentId = reader.optionalText("parent_id");
    const core::PropertyType kind = tolerantKind(reader.anyValueAsText("hierarchy_type"));

    // Stays an empty object when the column holds neither an object nor text with one, as with the
    // JSON text "null".
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    const nlohmann::ordered_json &stored = reader.value("property_counts");
    // The counts may arrive as an object or as a string that contains JSON. A string is decoded
    // first, so "{\"a\": 2.7}" gives the same count as the plain object, 2 under "a".
    if (stored.is_string()) {
        const core::Result<core::OrderedJson> decoded = core::parseJson(core::fromStdString(stored.get_ref<const std::string &>()));
        if (!decoded)
            reader.fail("property_counts",
                QStringLiteral("holds a string that is not JSON (%1)")
                    .arg(decoded.error().customErrorMessage));
        if (!decoded->is_null()) {
            if (!decoded->is_object())
                reader.fail("property_counts", QStringLiteral("holds a string that is not a JSON object"));
            counts = readCounts(reader, *decoded);
        }
    } else if (const nlohmann::ordered_json *object = reader.optionalJsonObject("property_counts")) {
        counts = readCounts(reader, *object);
    }
    return SummaryCount::make(propertyId, userId, parentId, kind, std::move(counts));
}

nlohmann::ordered_json SummaryCountAdapter::toSupabase(const SummaryCount &model) const
{
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["property_id"] = remoteText(model.propertyId);
    row["user_id"] = remoteText(model.userId);
    row["parent_id"] = remoteText(model.parentId);
    // Taken from propertyType; serverHierarchyType is not sent.
    row["hierarchy_type"] = remoteText(upperCaseName(model.propertyType));
    row["property_counts"] = model.propertyCounts;
    return row;
}

SummaryCount SummaryCountAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    SummaryCount model;
    model.primaryKey = reader.primaryKey();
    model.propertyId = reader.requiredText("property_id");
    model.userId = reader.requiredText("user_id");
    model.parentId = reader.optionalText("parent_id");
    model.propertyType = tolerantKind(reader.anyValueAsText("property_type"));
    model.serverHierarchyType = tolerantKind(reader.anyValueAsText("hierarchy_type"));
    // Without a stored object the model keeps the counts it was constructed with.
    if (const std::optional<nlohmann::ordered_json> counts = reader.optionalJsonObject("property_counts"))
        model.propertyCounts = readCounts(reader, *counts);
    return model;
}

LocalRow SummaryCountAdapter::toSqlite(const SummaryCount &model) const
{
    // The primary key is left out, so a caller that wants to update an existing row has to supply
    // it separately, for example from primaryKeyByUniqueColumns.
    return {
        {"property_id", localText(model.propertyId)},
        {"user_id", localText(model.userId)},
        {"parent_id", localText(model.parentId)},
        {"property_type", localText(upperCaseName(model.propertyType))},
        {"hierarchy_type", localText(upperCaseName(model.serverHierarchyType))},
        {"property_counts", localJson(model.propertyCounts)},
    };
}

std::optional<qint64> SummaryCountAdapter::primaryKeyByUniqueColumns(
    const SummaryCount &model, core::Database &db) const
{
    // The property alone identifies a local row; user_id plays no part, so the same property under
    // another user finds the same row.
    return selectPrimaryKey(
        db, localTableName(), QStringLiteral("property_id = ?"), {localText(model.propertyId)});
}

} // namespace store
