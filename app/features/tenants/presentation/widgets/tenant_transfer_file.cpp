/*
 * Writes tenants out as JSON or as a one-sheet workbook, and reads the JSON back into rows. Both
 * exports go through the same conversion from tenant to row, so they carry the same four values.
 * The reader checks the document's marker and version before it touches an entry, then drops
 * entries it cannot use and reports a distinct error when nothing is left. The key at the end
 * reduces a row to one string, so that two rows can be compared regardless of case. The functions
 * share no state and need no order of calls.
 */
#include "features/tenants/presentation/widgets/tenant_transfer_file.h"

#include "core/json_utils.h"
#include "features/reports/data/xlsx_book.h"

#include <QStringList>

namespace lease {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A member's value as text: a text as it is, a number in its shortest form, anything else empty.
QString memberText(const core::OrderedJson &object, const char *key)
{
    // A missing member and an explicit null both give empty text, so a caller cannot tell them
    // apart.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>()).trimmed();
    // Tested before is_number(), which is true for integers as well: a phone stored as 5551234567
    // keeps all its digits here, while the branch below would round beyond 15 significant digits.
    if (found->is_number_integer())
        return QString::number(found->get<qint64>());
    if (found->is_number())
        return QString::number(found->get<double>(), 'g', 15);
    if (found->is_boolean())
        return found->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// "2024-01-15T10:30:00.123Z"; the microseconds too when they are not zero.
QString exportStamp(const core::DateTime &moment)
{
    QString stamp = moment.toUtc().toIso8601String();
    // With six fractional digits, "00.123000Z" ends in "000Z": removing three characters from four
    // before the end leaves "00.123Z". A stamp ending in "123456Z" stays whole.
    if (stamp.endsWith(QStringLiteral("000Z")))
        stamp.remove(stamp.size() - 4, 3);
    return stamp;
}

} // namespace

TenantTransferRow tenantTransferRowOf(const TenantModel &tenant)
{
    return {tenant.tenantFirstName, tenant.tenantLastName.value_or(QString()),
        tenant.tenantPhone.value_or(QString()), tenant.businessName.value_or(QString())};
}

QByteArray tenantExportJson(const std::vector<TenantModel> &tenants, const core::DateTime &exportedAt)
{
    core::OrderedJson document;
    document["format"] = "tavenor_tenants";
    document["version"] = 1;
    document["exportedAt"] = utf8(exportStamp(exportedAt));
    core::OrderedJson list = core::OrderedJson::array();
    for (const TenantModel &tenant : tenants) {
        const TenantTransferRow row = tenantTransferRowOf(tenant);
        core::OrderedJson entry;
        entry["firstName"] = utf8(row.firstName);
        entry["lastName"] = utf8(row.lastName);
        entry["phone"] = utf8(row.phone);
        entry["businessName"] = utf8(row.businessName);
        list.push_back(std::move(entry));
    }
    document["tenants"] = std::move(list);
    return QByteArray::fromStdString(document.dump(2));
}

QByteArray tenantExportWorkbook(const std::vector<TenantModel> &tenants)
{
    // The one sheet: an importer that opens the first sheet finds the headers at once.
    reports::XlsxBook book;
    reports::XlsxBook::Sheet &sheet = book.sheet(QStringLiteral("Tenants"));
    const QStringList headers {QStringLiteral("First Name"), QStringLiteral("Last Name"),
        QStringLiteral("Phone"), QStringLiteral("Business Name")};
    for (int col = 0; col < headers.size(); ++col)
        sheet.text(0, col, headers[col]);
    // Row 0 holds the headers, so the first tenant goes to row 1.
    int row = 1;
    for (const TenantModel &tenant : tenants) {
        const TenantTransferRow values = tenantTransferRowOf(tenant);
        sheet.text(row, 0, values.firstName);
        sheet.text(row, 1, values.lastName);
        sheet.text(row, 2, values.phone);
        sheet.text(row, 3, values.businessName);
        ++row;
    }
    return book.finish();
}

std::expected<std::vector<TenantTransferRow>, TenantJsonError> parseTenantExportJson(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::unexpected(TenantJsonError::unreadable);
    core::OrderedJson document;
    try {
        // Malformed text makes parse throw; it is reported like well-formed JSON of another kind.
        document = core::OrderedJson::parse(bytes.toStdString());
    } catch (const std::exception &) {
        return std::unexpected(TenantJsonError::notTenantExport);
    }
    // The order matters: each contains() comes before the [] on the same key, and each type test
    // before the get, so a foreign document ends the chain early. Comparing as a double accepts
    // both 1 and 1.0 as the version.
    const bool shaped = document.is_object() && document.contains("format") && document["format"].is_string()
        && document["format"].get<std::string>() == "tavenor_tenants" && document.contains("version")
        && document["version"].is_number() && document["version"].get<double>() == 1.0
        && document.contains("tenants") && document["tenants"].is_array();
    if (!shaped)
        return std::unexpected(TenantJsonError::notTenantExport);
    std::vector<TenantTransferRow> rows;
    for (const core::OrderedJson &entry : document["tenants"]) {
        if (!entry.is_object())
            continue;
        TenantTransferRow row {memberText(entry, "firstName"), memberText(entry, "lastName"),
            memberText(entry, "phone"), memberText(entry, "businessName")};
        if (!row.firstName.isEmpty())
            rows.push_back(std::move(row));
    }
    // An empty "tenants" array ends here too, so a successful result has at least one row.
    if (rows.empty())
        return std::unexpected(TenantJsonError::noNames);
    return rows;
}

QString tenantTransferKey(const TenantTransferRow &row)
{
    // The separator keeps the field borders: "ann" + "lee" and "annlee" + "" would otherwise give
    // the same key.
    return QStringList {row.firstName.trimmed().toLower(), row.lastName.trimmed().toLower(),
        row.phone.trimmed().toLower(), row.businessName.trimmed().toLower()}
        .join(QChar(0x1f));
}

} // namespace lease
