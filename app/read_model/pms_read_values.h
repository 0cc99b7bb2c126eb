#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "core/json_utils.h"
#include "core/sql_value.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_model.h"
#include "read_model/rows/pms_sql.h"
#include "store/store_adapter.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Tolerant readers of stored values and the SQL pieces every read of the read repository shares:
// the access predicate, the source-access table expression and the LIKE pattern.
namespace pms::read {

// Text of the value; nothing for NULL and for empty text.
std::optional<QString> asString(const core::SqlValue &value);
std::optional<double> asDouble(const core::SqlValue &value);
std::optional<qint64> asInt(const core::SqlValue &value);
inline qint64 intOrZero(const core::SqlValue &value)
{
    return asInt(value).value_or(0);
}
inline double doubleOrZero(const core::SqlValue &value)
{
    return asDouble(value).value_or(0.0);
}
// A non-zero integer.
inline bool isSet(const core::SqlValue &value)
{
    return intOrZero(value) != 0;
}
// Nothing for NULL; the list itself, or nothing when the text is not a JSON array.
std::optional<core::OrderedJson> decodeJsonList(const core::SqlValue &value);
std::optional<QStringList> decodeStrings(const core::SqlValue &value);
// Owners from the list's objects; other elements are skipped.
std::optional<std::vector<properties::PropertyOwner>> decodeOwners(const core::SqlValue &value);
// The first condition whose name or translation key equals the trimmed text.
std::optional<core::AssetCondition> assetCondition(const core::SqlValue &value);
// Lower-cased (not trimmed) text naming a hierarchy level.
std::optional<core::PropertyType> nullablePropertyType(const core::SqlValue &value);
inline core::PropertyType propertyType(const core::SqlValue &value)
{
    return nullablePropertyType(value).value_or(core::PropertyType::site);
}
// The value of a column of the row; NULL when the row lacks it.
const core::SqlValue &column(const Row &row, const QString &name);
inline std::optional<QString> text(const Row &row, const QString &name)
{
    return asString(column(row, name));
}
std::optional<core::DateTime> date(const Row &row, const QString &name);
inline const core::SqlValue &column(const RowBlock::View &row, const QString &name)
{
    return row.column(name);
}
inline std::optional<QString> text(const RowBlock::View &row, const QString &name)
{
    return asString(row.column(name));
}
std::optional<core::DateTime> date(const RowBlock::View &row, const QString &name);

// "!" doubled, then "%" and "_" marked with "!".
QString escapeLike(const QString &text);
// "%" + escaped text + "%" of the trimmed, lower-cased search; nothing for a blank search.
std::optional<QString> likePattern(const QString &search);

// The EXISTS condition that holds when the user has a grant on the row's property or an ancestor.
QString accessPredicate(const QString &ownerColumn, const QString &propertyColumn);
// For a team member, the predicate and its one argument (the user id); nothing for a landlord.
void appendAccessPredicate(QStringList &conditions, std::vector<core::SqlValue> &arguments, bool isLandlord,
    const QString &ownerColumn, const QString &propertyColumn, const QString &userId);
// "WITH RECURSIVE accessible_property(property_id) AS (...)" and its arguments.
std::pair<std::vector<core::SqlValue>, QString> sourceAccessCte(
    bool isLandlord, const QString &ownerId, const QString &userId, bool materialize = false);
// The tenant reads' "accessible_property(property_id) AS (...)," with its arguments user id, then
// owner id: the granted properties and everything below them.
QString tenantAccessCte();
// A tenant t with its newest open contract on an existing property as active and the property it is
// effectively placed in as assigned, from "FROM" up to "WHERE t.user_id = ?" and a line break.
QString tenantBaseSource();
// Keeps a stored date-time text within [start, end). The store writes local moments without a zone
// and UTC ones with "Z", so each form is compared with the bound in the same form; a first range
// over both forms lets an index narrow the rows.
void appendStoredDateRange(QStringList &conditions, std::vector<core::SqlValue> &arguments,
    const QString &column, const core::DateTime &start, const core::DateTime &end);

// Rows of projected properties whose store row was deleted never show.
QString sourceExistsCondition();

// The catalogue SELECT list with the rollup join, up to "WHERE "; the index clause follows the table.
QString catalogueSelect(const QString &indexClause = {});

// A stored value as JSON: numbers as numbers, texts and blobs as text, NULL as null.
core::OrderedJson jsonOf(const core::SqlValue &value);

// The property, tenant, contract and agreement of a row that joins a lease's store rows, as the
// reminder and payment-history reads select them.
struct LeaseRowParts {
    properties::PropertyModel property;
    lease::TenantModel tenant;
    lease::ContractModel contract;
    lease::AgreementModel agreement;
};
LeaseRowParts leaseRowParts(const Row &row);

// A property model from the store's property columns, read as the model's JSON reader reads a map.
properties::PropertyModel propertyFromRaw(const Row &row);
properties::PropertyModel propertyFromRaw(const store::LocalRow &row);

// The SQL text with the store table tokens and {access} replaced by the quoted table names.
QString readSql(const QString &text);

// A row of columns in their statement's order as a row by name.
Row namedRow(const store::LocalRow &row);

} // namespace pms::read
