/*
 * Turns loosely typed SQLite cells into optional C++ values and builds the SQL fragments from
 * which the read queries are put together. The scalar readers take one cell and answer with
 * nothing where it does not fit; column() and date() fetch a cell by name, and leaseRowParts and
 * propertyFromRaw build whole models on top of them. The SQL builders return text with ?
 * placeholders, so a caller must line up the arguments in the order in which the fragments stand
 * in the final statement.
 */
#include "read_model/pms_read_values.h"

#include "core/sql_batch.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_store_rows.h"
#include "read_model/rows/pms_ledger_read_slice.h"
#include "store/synced_entities.h"

#include <algorithm>
#include <cmath>

namespace pms::read {

namespace {

// Lives as long as the program because column() returns a reference: for a missing name it hands
// out this object, where a temporary NULL would dangle.
const core::SqlValue pmsReadNull = nullptr;

} // namespace

std::optional<QString> asString(const core::SqlValue &value)
{
    std::optional<QString> text = pms::readText(value);
    // Empty text counts as absent, so a caller's value_or fallback also covers columns that store
    // an empty string.
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

std::optional<double> asDouble(const core::SqlValue &value)
{
    if (const auto *real = std::get_if<double>(&value))
        return *real;
    if (const auto *integer = std::get_if<qint64>(&value))
        return double(*integer);
    bool ok = false;
    const double parsed = pms::readText(value).value_or(QString()).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<qint64> asInt(const core::SqlValue &value)
{
    if (const auto *integer = std::get_if<qint64>(&value))
        return *integer;
    if (const auto *real = std::get_if<double>(&value)) {
        // Converting a NaN, an infinity or a double beyond the qint64 range to an integer is
        // undefined behaviour in C++. The bound 9e18 lies just below the qint64 maximum of about
        // 9.22e18.
        if (!std::isfinite(*real) || std::fabs(*real) > 9e18)
            return std::nullopt;
        // Cuts towards zero, so -2.7 gives -2. Text is stricter: toLongLong refuses "2.7" and the
        // result is nothing.
        return qint64(std::trunc(*real));
    }
    bool ok = false;
    const qint64 parsed = pms::readText(value).value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<core::OrderedJson> decodeJsonList(const core::SqlValue &value)
{
    const std::optional<QString> text = pms::readText(value);
    if (!text)
        return std::nullopt;
    if (*text == QLatin1String("[]"))
        return core::OrderedJson::array();
    core::Result<core::OrderedJson> parsed = core::parseJson(*text);
    if (!parsed || !parsed->is_array())
        return std::nullopt;
    return std::move(*parsed);
}

std::optional<QStringList> decodeStrings(const core::SqlValue &value)
{
    const std::optional<core::OrderedJson> list = decodeJsonList(value);
    if (!list)
        return std::nullopt;
    QStringList texts;
    // String elements are taken raw because dump() would put quotes round them. Other elements
    // keep their JSON spelling, so ["a", 5, null] becomes the three texts a, 5 and null.
    for (const core::OrderedJson &element : *list)
        texts << (element.is_string() ? core::fromStdString(element.get<std::string>())
                                      : core::fromStdString(element.dump()));
    return texts;
}

std::optional<std::vector<properties::PropertyOwner>> decodeOwners(const core::SqlValue &value)
{
    const std::optional<core::OrderedJson> list = decodeJsonList(value);
    if (!list)
        return std::nullopt;
    std::vector<properties::PropertyOwner> owners;
    for (const core::OrderedJson &element : *list) {
        if (element.is_object())
            owners.push_back(properties::PropertyOwner::fromJson(element));
    }
    return owners;
}

std::optional<core::AssetCondition> assetCondition(const core::SqlValue &value)
{
    const std::optional<QString> text = pms::readText(value);
    if (!text)
        return std::nullopt;
    return core::assetConditionFromStoredValue(*text);
}

std::optional<core::PropertyType> nullablePropertyType(const core::SqlValue &value)
{
    const std::optional<QString> text = pms::readText(value);
    if (!text)
        return std::nullopt;
    return core::enumFromName<core::PropertyType>(text->toLower());
}

const core::SqlValue &column(const Row &row, const QString &name)
{
    const auto it = row.constFind(name);
    return it == row.constEnd() ? pmsReadNull : *it;
}

std::optional<core::DateTime> date(const Row &row, const QString &name)
{
    return pms::readDate(column(row, name));
}

std::optional<core::DateTime> date(const RowBlock::View &row, const QString &name)
{
    return pms::readDate(row.column(name));
}

QString escapeLike(const QString &text)
{
    QString escaped = text;
    // The escape character has to go first; done last, it would double the marks that the other
    // two steps add. Here "50%_!" turns into "50%_!!", then "50!%_!!" and finally "50!%!_!!". The
    // result is meant for a LIKE that says ESCAPE '!'.
    escaped.replace(QLatin1Char('!'), QStringLiteral("!!"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("!%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("!_"));
    return escaped;
}

std::optional<QString> likePattern(const QString &search)
{
    // Lower-cased because the queries compare the pattern with LOWER(...) of their columns: "
    // Flat_2 " becomes "%flat!_2%". A blank search gives nothing, since a bare "%%" would match
    // every non-null text.
    const QString text = search.trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    return QLatin1Char('%') + escapeLike(text) + QLatin1Char('%');
}

// Both parameters are column expressions pasted into the SQL text, so they must come from code and
// not from user input. The single ? is the user id, which appendAccessPredicate supplies.
QString accessPredicate(const QString &ownerColumn, const QString &propertyColumn)
{
    // CROSS JOIN keeps the join order: the row's few ancestors first, then a grant probe for each,
    // instead of every grant of the user probed against the row.
    return readSql(QStringLiteral("EXISTS (\n"
                                  "    SELECT 1 FROM PmsPropertyClosure access_closure\n"
                                  "    CROSS JOIN {access} access_row\n"
                                  "      ON access_row.property_id = access_closure.ancestor_id\n"
                                  "      AND access_row.user_id = ?\n"
                                  "    WHERE access_closure.owner_id = %1\n"
                                  "      AND access_closure.descendant_id = %2\n"
                                  "  )"))
        .arg(ownerColumn, propertyColumn);
}

void appendAccessPredicate(QStringList &conditions, std::vector<core::SqlValue> &arguments, bool isLandlord,
    const QString &ownerColumn, const QString &propertyColumn, const QString &userId)
{
    // A landlord gets no condition here, so another condition of the statement must already limit
    // it to the owner's rows.
    if (isLandlord)
        return;
    // Condition and argument are appended as a pair: the n-th ? of the joined conditions has to
    // meet the n-th argument.
    conditions << accessPredicate(ownerColumn, propertyColumn);
    arguments.emplace_back(userId);
}

std::pair<std::vector<core::SqlValue>, QString> sourceAccessCte(
    bool isLandlord, const QString &ownerId, const QString &userId, bool materialize)
{
    if (!isLandlord) {
        // Bound in text order: the owner for granted, the user for ua, the owner again for child.
        // Joining granted drops grants on other owners' properties. UNION discards ids already
        // found, so a property granted both directly and through its parent is listed once, and
        // the recursion ends even if parent links form a loop.
        return {{ownerId, userId, ownerId},
            readSql(QStringLiteral("WITH RECURSIVE accessible_property(property_id) AS (\n"
                                   "      SELECT ua.property_id\n"
                                   "      FROM {access} ua\n"
                                   "      JOIN {property} granted\n"
                                   "        ON granted.user_id = ? AND granted.property_id = ua.property_id\n"
                                   "      WHERE ua.user_id = ?\n"
                                   "      UNION\n"
                                   "      SELECT child.property_id\n"
                                   "      FROM {property} child\n"
                                   "      JOIN accessible_property parent_access\n"
                                   "        ON child.parent_id = parent_access.property_id\n"
                                   "      WHERE child.user_id = ?\n"
                                   "    )"))};
    }
    // The no-op limit keeps SQLite from flattening the list into the outer statement.
    return {{ownerId},
        readSql(QStringLiteral("WITH RECURSIVE accessible_property(property_id) AS (\n"
                               "        SELECT property_id FROM {property} WHERE user_id = ?\n"
                               "        %1\n"
                               "      )"))
            .arg(materialize ? QStringLiteral("LIMIT -1 OFFSET 0") : QString())};
}

QString tenantAccessCte()
{
    // Has no WITH of its own and ends in a comma, so it must stand behind a WITH RECURSIVE and be
    // followed by another table expression.
    return readSql(QStringLiteral("accessible_property(property_id) AS (\n"
                                  "             SELECT grant_row.property_id\n"
                                  "             FROM {access} grant_row\n"
                                  "             WHERE grant_row.user_id = ?\n"
                                  "             UNION\n"
                                  "             SELECT child.property_id\n"
                                  "             FROM {property} child\n"
                                  "             JOIN accessible_property parent_access\n"
                                  "               ON child.parent_id = parent_access.property_id\n"
                                  "             WHERE child.user_id = ?\n"
                                  "           ),"));
}

QString tenantBaseSource()
{
    // The subquery yields at most one contract id per tenant: the latest start wins, and a tie
    // goes to the greater contract id. Both joins are LEFT, so a tenant without an open contract
    // stays in the result, with assigned found through the tenant's own property_id. INDEXED BY
    // makes SQLite refuse the statement when the index does not exist, so renaming an index means
    // changing this text too.
    return readSql(
        QStringLiteral("           FROM {tenant} t\n"
                       "           LEFT JOIN {contract} active INDEXED BY idx_pms_source_contract_id\n"
                       "             ON active.user_id = t.user_id\n"
                       "            AND active.contract_id = (\n"
                       "              SELECT c.contract_id\n"
                       "              FROM {contract} c INDEXED BY idx_pms_source_contract_tenant_active\n"
                       "              JOIN {property} valid_property\n"
                       "                ON valid_property.user_id = c.user_id\n"
                       "               AND valid_property.property_id = c.property_id\n"
                       "              WHERE c.user_id = t.user_id AND c.tenant_id = t.tenant_id\n"
                       "                AND c.contract_ended_on IS NULL\n"
                       "              ORDER BY c.contract_start_date DESC, c.contract_id DESC LIMIT 1\n"
                       "            )\n"
                       "           LEFT JOIN {property} assigned\n"
                       "             ON assigned.user_id = t.user_id\n"
                       "            AND assigned.property_id = COALESCE(\n"
                       "              active.property_id,\n"
                       "              t.property_id\n"
                       "            )\n"
                       "           WHERE t.user_id = ?\n"));
}

void appendStoredDateRange(QStringList &conditions, std::vector<core::SqlValue> &arguments,
    const QString &column, const core::DateTime &start, const core::DateTime &end)
{
    const QString localStart = start.toLocal().toIso8601String();
    const QString localEnd = end.toLocal().toIso8601String();
    const QString utcStart = start.toUtc().toIso8601String();
    const QString utcEnd = end.toUtc().toIso8601String();
    // The first two conditions compare the bare column and may let in too much; the CASE then
    // decides exactly for the row. At UTC+3 the range from 1 May to 1 June, local midnights, is 30
    // April 21:00 to 31 May 21:00 in UTC, so the wide range runs from the UTC start to the local
    // end.
    conditions << QStringLiteral("%1 >= ?").arg(column) << QStringLiteral("%1 < ?").arg(column)
               << QStringLiteral(
                      "(CASE WHEN %1 LIKE '%Z' THEN %1 >= ? AND %1 < ? ELSE %1 >= ? AND %1 < ? END)")
                      .arg(column);
    // Six values for six placeholders: the wide range, the UTC pair for THEN and the local pair
    // for ELSE. ISO 8601 texts of one layout sort by time, which lets std::min and std::max pick
    // the wider bounds.
    arguments.insert(arguments.end(),
        {std::min(localStart, utcStart), std::max(localEnd, utcEnd), utcStart, utcEnd, localStart, localEnd});
}

QString sourceExistsCondition()
{
    // Refers to the outer statement, which must call its row r and give it owner_id and
    // property_id.
    return readSql(
        QStringLiteral("EXISTS (SELECT 1 FROM {property} source\n"
                       "      WHERE source.user_id = r.owner_id AND source.property_id = r.property_id)"));
}

core::OrderedJson jsonOf(const core::SqlValue &value)
{
    if (const auto *integer = std::get_if<qint64>(&value))
        return core::OrderedJson(*integer);
    if (const auto *real = std::get_if<double>(&value))
        return core::OrderedJson(*real);
    if (const std::optional<QString> text = pms::readText(value))
        return core::toJson(*text);
    return core::OrderedJson(nullptr);
}

LeaseRowParts leaseRowParts(const Row &row)
{
    LeaseRowParts parts;
    // The shared ids are read once and given to the models that need them, so the parts of one
    // lease agree. Since text() treats empty as absent, "Unknown" and "Tenant" also replace empty
    // names.
    const std::optional<QString> owner = text(row, QStringLiteral("user_id"));
    const std::optional<QString> propertyId = text(row, QStringLiteral("property_id"));
    const std::optional<QString> contractId = text(row, QStringLiteral("contract_id"));
    const std::optional<QString> tenantId = text(row, QStringLiteral("tenant_id"));

    parts.property.propertyId = propertyId;
    parts.property.userId = owner;
    parts.property.propertyName
        = text(row, QStringLiteral("property_name")).value_or(QStringLiteral("Unknown"));
    parts.property.isPubliclyListed = false;
    parts.property.parentId = text(row, QStringLiteral("parent_id"));
    parts.property.propertyType = text(row, QStringLiteral("property_type"));

    parts.tenant.tenantId = tenantId;
    parts.tenant.userId = owner;
    parts.tenant.tenantFirstName
        = text(row, QStringLiteral("tenant_first_name")).value_or(QStringLiteral("Tenant"));
    parts.tenant.tenantLastName = text(row, QStringLiteral("tenant_last_name"));
    parts.tenant.businessName = text(row, QStringLiteral("business_name"));
    parts.tenant.tenantPhone = text(row, QStringLiteral("tenant_phone"));
    parts.tenant.tenantPictureUrl = text(row, QStringLiteral("tenant_picture_url"));
    parts.tenant.tenantIdUrl = text(row, QStringLiteral("tenant_id_url"));
    parts.tenant.propertyId = propertyId;

    parts.contract.contractId = contractId;
    parts.contract.userId = owner;
    parts.contract.tenantId = tenantId;
    parts.contract.propertyId = propertyId;
    parts.contract.propertyType = nullablePropertyType(column(row, QStringLiteral("property_type")));
    parts.contract.contractStartDate
        = date(row, QStringLiteral("contract_start_date")).value_or(core::DateTime::local(1970, 1, 1));
    parts.contract.isDurationPreferred = isSet(column(row, QStringLiteral("duration_preferred")));
    parts.contract.contractEndDate = date(row, QStringLiteral("contract_end_date"));
    parts.contract.contractEndedOn = date(row, QStringLiteral("contract_ended_on"));
    parts.contract.governmentContractUrl = text(row, QStringLiteral("government_contract_url"));

    parts.agreement.agreementId = text(row, QStringLiteral("agreement_id"));
    parts.agreement.contractId = contractId;
    parts.agreement.paymentCycle = asInt(column(row, QStringLiteral("payment_cycle")));
    parts.agreement.rentPrice = asDouble(column(row, QStringLiteral("rent_price")));
    parts.agreement.userId = owner;
    parts.agreement.propertyId = propertyId;
    return parts;
}

namespace {

// The property model of a row whose columns the getter finds by name.
template<class ColumnOf>
properties::PropertyModel propertyFromColumns(const ColumnOf &column)
{
    // Goes through a JSON map so that the model's own fromJson remains the one place that
    // interprets the fields. The getter hides how the row is stored.
    core::OrderedJson map = core::OrderedJson::object();
    for (const char *key : {"property_id", "user_id", "property_area", "bedroom_count", "bathroom_count",
             "property_address", "parent_id", "property_type"})
        map[key] = jsonOf(column(QString::fromLatin1(key)));
    map["property_name"]
        = core::toJson(pms::readText(column(QStringLiteral("property_name"))).value_or(QString()));
    for (const char *key : {"owners", "property_picture_urls"}) {
        // These columns hold JSON as text and are decoded first; through jsonOf they would arrive
        // as one string. NULL and text that is not an array both become null.
        const std::optional<core::OrderedJson> list = decodeJsonList(column(QString::fromLatin1(key)));
        map[key] = list ? *list : core::OrderedJson(nullptr);
    }
    map["updated_at"] = core::toJson(pms::readText(column(QStringLiteral("updated_at"))));
    map["created_by"] = jsonOf(column(QStringLiteral("created_by")));
    return properties::PropertyModel::fromJson(map);
}

} // namespace

properties::PropertyModel propertyFromRaw(const Row &row)
{
    return propertyFromColumns(
        [&row](const QString &name) -> const core::SqlValue & { return column(row, name); });
}

properties::PropertyModel propertyFromRaw(const store::LocalRow &row)
{
    return propertyFromColumns(
        [&row](const QString &name) -> const core::SqlValue & { return pms::cell(row, name); });
}

Row namedRow(const store::LocalRow &row)
{
    Row named;
    named.reserve(qsizetype(row.size()));
    for (const auto &[column, value] : row)
        named.insert(column, value);
    return named;
}

QString readSql(const QString &text)
{
    static const QString access
        = core::quoteSqlIdentifier(store::factsOf<store::UserPropertyAccess>().localTable);
    // Table tokens of the store are replaced first, then {access}. Markers such as %1 pass
    // through, which is why callers run arg() on the result.
    QString result = pms::storeSql(text);
    result.replace(QStringLiteral("{access}"), access);
    return result;
}

} // namespace pms::read
