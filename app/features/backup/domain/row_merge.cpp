/*
 * Joins the rows of up to three section sheets to the master rows of an import. Each section is
 * first indexed by a normalised text key built from the row's key fields; then the base rows are
 * walked once, in order, and each looks up its property, tenant and contract partners. The output
 * row is filled field by field, the partner's value going before the base row's. The indexes hold
 * pointers into the caller's vectors, so those must stay unchanged during the merge.
 */
#include "features/backup/domain/row_merge.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace backup {
namespace {

// Makes keys typed differently on two sheets compare equal: " Unit   A1 " and "unit a1" both give
// "unit a1".
QString normalised(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.trimmed().toLower().replace(spaces, QStringLiteral(" "));
}

// Joins the normalised field values with "|", keeping empty parts so that positions stay fixed:
// unit "A1" without a tenant name gives "a1|". When every part is empty, or the field list is,
// there is no key, which keeps blank rows from matching each other.
std::optional<QString> keyOf(const ExcelRowData &row, const QStringList &fields)
{
    QStringList parts;
    for (const QString &field : fields)
        parts.append(normalised(rowFieldValue(row, field)));
    const QString key = parts.join(QLatin1Char('|'));
    if (QString(key).remove(QLatin1Char('|')).isEmpty())
        return std::nullopt;
    return key;
}

// Rows without a key are left out. When two rows share a key the later one wins, since insert
// replaces the earlier entry.
QHash<QString, const ExcelRowData *> indexBy(const std::vector<ExcelRowData> &rows, const QStringList &fields)
{
    QHash<QString, const ExcelRowData *> index;
    for (const ExcelRowData &row : rows) {
        if (const std::optional<QString> key = keyOf(row, fields))
            index.insert(*key, &row);
    }
    return index;
}

// Tests whether the partner's optional is set, not its value: a rent of 0 on the contract sheet
// still replaces 500 on the master sheet.
template<class T>
std::optional<T> preferred(
    const ExcelRowData *match, std::optional<T> ExcelRowData::*field, const ExcelRowData &base)
{
    if (match && (match->*field))
        return match->*field;
    return base.*field;
}

} // namespace

QString rowFieldValue(const ExcelRowData &row, const QString &key)
{
    if (key == QLatin1String("unitName"))
        return row.unitName;
    if (key == QLatin1String("tenantName"))
        return row.tenantName.value_or(QString());
    if (key == QLatin1String("tenantPhone"))
        return row.tenantPhone.value_or(QString());
    if (key == QLatin1String("businessName"))
        return row.businessName.value_or(QString());
    return {};
}

std::vector<ExcelRowData> mergeRowsByCompositeKey(const std::vector<ExcelRowData> &baseRows,
    const std::vector<ExcelRowData> &propertyRows, const std::vector<ExcelRowData> &tenantRows,
    const std::vector<ExcelRowData> &contractRows, const std::map<QString, QStringList> &keyFields,
    const QStringList &linkingKeys)
{
    // A section listed in keyFields uses its own list even when that is empty; an empty property
    // list gives no keys, so every base row would be dropped.
    auto fieldsOf = [&](const QString &section, const QStringList &fallback) {
        const auto found = keyFields.find(section);
        return found != keyFields.end() ? found->second : fallback;
    };
    const QStringList propertyFields = fieldsOf(QStringLiteral("property"), linkingKeys);
    const QStringList contractFields = fieldsOf(QStringLiteral("contract"), linkingKeys);
    const QStringList tenantFields = fieldsOf(QStringLiteral("tenant"), {QStringLiteral("tenantName")});
    const QStringList byUnit {QStringLiteral("unitName")};
    const QStringList byTenant {QStringLiteral("tenantName")};

    const auto properties = indexBy(propertyRows, propertyFields);
    const auto contracts = indexBy(contractRows, contractFields);
    const auto tenantsByUnit = indexBy(tenantRows, byUnit);
    const auto tenantsByName = indexBy(tenantRows, byTenant);

    std::vector<ExcelRowData> merged;
    for (const ExcelRowData &base : baseRows) {
        const std::optional<QString> propertyKey = keyOf(base, propertyFields);
        if (!propertyKey)
            continue;
        const ExcelRowData *property = properties.value(*propertyKey, nullptr);
        const ExcelRowData *tenant = nullptr;
        // The unit is tried first, and the tenant name only when the unit found nothing. Each
        // lookup uses a single field, so a master row without a tenant name can still find its
        // tenant by unit.
        if (tenantFields.contains(QLatin1String("unitName"))) {
            if (const auto key = keyOf(base, byUnit))
                tenant = tenantsByUnit.value(*key, nullptr);
        }
        if (!tenant && tenantFields.contains(QLatin1String("tenantName"))) {
            if (const auto key = keyOf(base, byTenant))
                tenant = tenantsByName.value(*key, nullptr);
        }
        const ExcelRowData *contract = nullptr;
        if (const auto key = keyOf(base, contractFields))
            contract = contracts.value(*key, nullptr);

        // Starts from a blank row, so a field not assigned below keeps its default instead of the
        // base row's value.
        ExcelRowData row;
        row.unitName = base.unitName;
        row.unitArea = preferred(property, &ExcelRowData::unitArea, base);
        row.bedroomCount = preferred(property, &ExcelRowData::bedroomCount, base);
        row.bathroomCount = preferred(property, &ExcelRowData::bathroomCount, base);
        row.tenantName = preferred(tenant, &ExcelRowData::tenantName, base);
        row.tenantPhone = preferred(tenant, &ExcelRowData::tenantPhone, base);
        row.businessName = preferred(tenant, &ExcelRowData::businessName, base);
        row.rentAmount = preferred(contract, &ExcelRowData::rentAmount, base);
        row.startDate = preferred(contract, &ExcelRowData::startDate, base);
        row.endDate = preferred(contract, &ExcelRowData::endDate, base);
        row.paymentCycle = preferred(contract, &ExcelRowData::paymentCycle, base);
        merged.push_back(std::move(row));
    }
    return merged;
}

} // namespace backup
