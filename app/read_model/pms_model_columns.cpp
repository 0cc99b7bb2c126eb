/*
 * Decodes the rows of a SQL statement into contract, agreement, payment, tenant, property log and
 * property models. A columns object looks up the position of its fields once, in its constructor,
 * and decode then reads row after row by position, so it must be used with the statement it was
 * built from or one with the same column layout. Values in their usual SQL type are converted
 * directly, and rarer ones go through the JSON reader. Most decoders share a date cache passed in
 * by the caller, while the property decoder keeps a small cache of level names.
 */
#include "read_model/pms_model_columns.h"

#include "core/clock.h"
#include "core/enums.h"
#include "core/json_map_reader.h"
#include "core/json_utils.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_read_values.h"
#include "read_model/rows/pms_sql.h"

namespace pmsr = pms::read;

namespace {

// The rarer kinds of value go through the JSON reader itself on the one-member map that the row's
// JSON form would hold, so that they read (or fail) exactly as there.
template<class Read>
auto readAsJson(const core::SqlValue &value, const char *name, Read read)
{
    // The object lives only during this call, so the reader function has to return a value that
    // does not point into it. The column name serves as the key, which lets the reader look the
    // value up under it.
    core::OrderedJson row = core::OrderedJson::object();
    row[name] = pmsr::jsonOf(value);
    return read(core::JsonMapReader(row), name);
}

// Text and null are settled without building JSON, as these are the common cases. Any other type
// is left to the reader's own rules for text.
std::optional<QString> modelText(const core::SqlValue &value, const char *name)
{
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (core::isSqlNull(value))
        return std::nullopt;
    return readAsJson(
        value, name, [](const core::JsonMapReader &reader, const char *key) { return reader.text(key); });
}

// Integers are accepted because SQLite may hand back a whole number as one: 12500 becomes 12500.0.
// Text is not converted here but goes to the reader's strict number call.
std::optional<double> modelNumber(const core::SqlValue &value, const char *name)
{
    if (const auto *real = std::get_if<double>(&value))
        return *real;
    if (const auto *integer = std::get_if<qint64>(&value))
        return double(*integer);
    if (core::isSqlNull(value))
        return std::nullopt;
    return readAsJson(
        value, name, [](const core::JsonMapReader &reader, const char *key) { return reader.number(key); });
}

// Differs from modelNumber only in the fallback, which also admits numeric text, so a price stored
// as "12500" can be read.
std::optional<double> modelNumberOrText(const core::SqlValue &value, const char *name)
{
    if (const auto *real = std::get_if<double>(&value))
        return *real;
    if (const auto *integer = std::get_if<qint64>(&value))
        return double(*integer);
    if (core::isSqlNull(value))
        return std::nullopt;
    return readAsJson(value, name,
        [](const core::JsonMapReader &reader, const char *key) { return reader.numberOrNumericText(key); });
}

// A floating-point value is not truncated here; the JSON reader decides whether it passes as an
// integer.
std::optional<qint64> modelInteger(const core::SqlValue &value, const char *name)
{
    if (const auto *integer = std::get_if<qint64>(&value))
        return *integer;
    if (core::isSqlNull(value))
        return std::nullopt;
    return readAsJson(
        value, name, [](const core::JsonMapReader &reader, const char *key) { return reader.integer(key); });
}

// The text a stored-value parser reads: texts as they are, numbers as JSON writes them.
std::optional<QString> modelTextForm(const core::SqlValue &value)
{
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (core::isSqlNull(value))
        return std::nullopt;
    return core::jsonTextForm(pmsr::jsonOf(value));
}

// The level: the first non-null of the columns, read tolerantly.
std::optional<core::PropertyType> modelLevel(const core::SqlValue &first, const core::SqlValue &second)
{
    // The second column is consulted only when the first is null. Text in the first column that
    // names no known level ends the search, even if the second holds a valid one.
    std::optional<QString> text = modelTextForm(first);
    if (!text)
        text = modelTextForm(second);
    return text ? core::propertyTypeFromStoredValue(*text) : std::nullopt;
}

} // namespace

namespace pms {

// Turns a stored date into a moment and remembers the result by its exact text, since the same
// dates recur across rows. Values that are not text bypass the cache.
std::optional<core::DateTime> StoredDates::operator()(const core::SqlValue &value)
{
    const auto *text = std::get_if<QString>(&value);
    if (!text)
        return readDate(value);
    // A hit may hold an empty optional: text that gave no date is remembered as well and is not
    // parsed again.
    if (const auto found = m_texts.constFind(*text); found != m_texts.constEnd())
        return *found;
    // A full cache is emptied as a whole, which bounds its memory without tracking which entries
    // are in use. Only speed is affected, as later lookups parse the text again.
    if (m_texts.size() >= capacity)
        m_texts.clear();
    const std::optional<core::DateTime> moment = readDate(value);
    m_texts.insert(*text, moment);
    return moment;
}

core::SqlValue columnAt(const core::Statement &statement, ModelColumn column)
{
    // A negative position marks a column the statement does not have. It reads as null, so
    // decoders treat an unselected column like an empty one.
    return column.position < 0 ? core::SqlValue(nullptr) : statement.columnValue(column.position);
}

ContractColumns::ContractColumns(const core::Statement &statement)
{
    // The keys are the schema's field names, not SQL column names. Each entry keeps its name
    // beside the position, because decode passes the name on for the reader to use.
    const SchemaPositions<store::Contract> at(statement);
    m_contractId = at["contractId"];
    m_userId = at["userId"];
    m_tenantId = at["tenantId"];
    m_propertyId = at["propertyId"];
    m_propertyType = at["propertyType"];
    m_hierarchyType = at["serverHierarchyType"];
    m_start = at["contractStartDate"];
    m_durationPreferred = at["isDurationPreferred"];
    m_end = at["contractEndDate"];
    m_endedOn = at["contractEndedOn"];
    m_createdBy = at["createdBy"];
    m_updatedAt = at["updatedAt"];
    m_contractUrl = at["governmentContractUrl"];
    m_rentalTerms = at["rentalTermsJson"];
}

// Decodes the statement's current row, so the statement must have been stepped onto one. The start
// date is the one field a contract cannot do without.
lease::ContractModel ContractColumns::decode(const core::Statement &statement, StoredDates &dates) const
{
    const auto value = [&statement](ModelColumn column) { return columnAt(statement, column); };
    lease::ContractModel model;
    model.contractId = modelText(value(m_contractId), m_contractId.name);
    model.userId = modelText(value(m_userId), m_userId.name);
    model.tenantId = modelText(value(m_tenantId), m_tenantId.name);
    model.propertyId = modelText(value(m_propertyId), m_propertyId.name);
    // The backend's name for the level first, as on a backend row.
    model.propertyType = modelLevel(value(m_hierarchyType), value(m_propertyType));
    // A start date that is null, not selected or unreadable is reported through failType under the
    // field's name. The dereference below relies on that call not returning. The empty JSON object
    // is there only to construct the reader.
    const std::optional<core::DateTime> start = dates(value(m_start));
    if (!start)
        core::JsonMapReader(core::OrderedJson::object()).failType(m_start.name, "date text");
    model.contractStartDate = *start;
    // The flag is stored as a number: 0 gives false and any other value, such as 1, gives true.
    model.isDurationPreferred = pmsr::intOrZero(value(m_durationPreferred)) != 0;
    // Unlike the start, the end dates may be missing; the model then keeps them empty.
    model.contractEndDate = dates(value(m_end));
    model.contractEndedOn = dates(value(m_endedOn));
    model.createdBy = modelText(value(m_createdBy), m_createdBy.name);
    model.updatedAt = dates(value(m_updatedAt));
    model.governmentContractUrl = modelText(value(m_contractUrl), m_contractUrl.name);
    model.rentalTermsJson = modelText(value(m_rentalTerms), m_rentalTerms.name);
    return model;
}

AgreementColumns::AgreementColumns(const core::Statement &statement)
{
    const SchemaPositions<store::Agreement> at(statement);
    m_agreementId = at["agreementId"];
    m_contractId = at["contractId"];
    m_paymentCycle = at["paymentCycle"];
    m_rentPrice = at["rentPrice"];
    m_userId = at["userId"];
    m_propertyId = at["propertyId"];
    m_updatedAt = at["updatedAt"];
    m_createdBy = at["createdBy"];
    m_termsHistory = at["termsHistoryJson"];
}

// No field is required here: a null column leaves its model field empty.
lease::AgreementModel AgreementColumns::decode(const core::Statement &statement, StoredDates &dates) const
{
    const auto value = [&statement](ModelColumn column) { return columnAt(statement, column); };
    lease::AgreementModel model;
    model.agreementId = modelText(value(m_agreementId), m_agreementId.name);
    model.contractId = modelText(value(m_contractId), m_contractId.name);
    // The cycle has to read as an integer, whereas the rent price on the next line may also be
    // numeric text.
    model.paymentCycle = modelInteger(value(m_paymentCycle), m_paymentCycle.name);
    model.rentPrice = modelNumberOrText(value(m_rentPrice), m_rentPrice.name);
    model.userId = modelText(value(m_userId), m_userId.name);
    model.propertyId = modelText(value(m_propertyId), m_propertyId.name);
    model.updatedAt = dates(value(m_updatedAt));
    model.createdBy = modelText(value(m_createdBy), m_createdBy.name);
    model.termsHistoryJson = modelText(value(m_termsHistory), m_termsHistory.name);
    return model;
}

PaymentColumns::PaymentColumns(const core::Statement &statement)
{
    const SchemaPositions<store::Payment> at(statement);
    m_paymentId = at["paymentId"];
    m_agreementId = at["agreementId"];
    m_paidDate = at["actualPayedDate"];
    m_paidAmount = at["paidAmount"];
    m_paidForCycle = at["paidForCycle"];
    m_userId = at["userId"];
    m_propertyId = at["propertyId"];
    m_updatedAt = at["updatedAt"];
    m_createdBy = at["createdBy"];
    m_allocation = at["allocationJson"];
    m_paymentKind = at["paymentKind"];
}

// A missing payment date stays empty instead of failing as a contract's start date does.
lease::PaymentModel PaymentColumns::decode(const core::Statement &statement, StoredDates &dates) const
{
    const auto value = [&statement](ModelColumn column) { return columnAt(statement, column); };
    lease::PaymentModel model;
    model.paymentId = modelText(value(m_paymentId), m_paymentId.name);
    model.agreementId = modelText(value(m_agreementId), m_agreementId.name);
    model.actualPayedDate = dates(value(m_paidDate));
    // Uses the strict number reading, unlike the rent price of an agreement, so a text amount is
    // handled by the reader's plain number rule.
    model.paidAmount = modelNumber(value(m_paidAmount), m_paidAmount.name);
    model.paidForCycle = modelInteger(value(m_paidForCycle), m_paidForCycle.name);
    model.userId = modelText(value(m_userId), m_userId.name);
    model.propertyId = modelText(value(m_propertyId), m_propertyId.name);
    model.updatedAt = dates(value(m_updatedAt));
    model.createdBy = modelText(value(m_createdBy), m_createdBy.name);
    model.allocationJson = modelText(value(m_allocation), m_allocation.name);
    model.paymentKind = modelText(value(m_paymentKind), m_paymentKind.name);
    return model;
}

TenantColumns::TenantColumns(const core::Statement &statement)
{
    const SchemaPositions<store::Tenant> at(statement);
    m_tenantId = at["tenantId"];
    m_userId = at["userId"];
    m_firstName = at["tenantFirstName"];
    m_lastName = at["tenantLastName"];
    m_businessName = at["businessName"];
    m_phone = at["tenantPhone"];
    m_pictureUrl = at["tenantPictureUrl"];
    m_idUrl = at["tenantIdUrl"];
    m_propertyId = at["propertyId"];
    m_updatedAt = at["updatedAt"];
    m_createdBy = at["createdBy"];
}

lease::TenantModel TenantColumns::decode(const core::Statement &statement, StoredDates &dates) const
{
    const auto value = [&statement](ModelColumn column) { return columnAt(statement, column); };
    lease::TenantModel model;
    model.tenantId = modelText(value(m_tenantId), m_tenantId.name);
    model.userId = modelText(value(m_userId), m_userId.name);
    // The first name falls back to an empty string when null, while the last name and business
    // name stay unset, so callers can tell those two apart from empty text.
    model.tenantFirstName = modelText(value(m_firstName), m_firstName.name).value_or(QString());
    model.tenantLastName = modelText(value(m_lastName), m_lastName.name);
    model.businessName = modelText(value(m_businessName), m_businessName.name);
    model.tenantPhone = modelText(value(m_phone), m_phone.name);
    model.tenantPictureUrl = modelText(value(m_pictureUrl), m_pictureUrl.name);
    model.tenantIdUrl = modelText(value(m_idUrl), m_idUrl.name);
    model.propertyId = modelText(value(m_propertyId), m_propertyId.name);
    model.updatedAt = dates(value(m_updatedAt));
    model.createdBy = modelText(value(m_createdBy), m_createdBy.name);
    return model;
}

PropertyLogColumns::PropertyLogColumns(const core::Statement &statement)
{
    const SchemaPositions<store::PropertyLog> at(statement);
    m_logId = at["logId"];
    m_propertyId = at["propertyId"];
    m_userId = at["userId"];
    m_logType = at["logType"];
    m_title = at["title"];
    m_description = at["description"];
    m_amount = at["amount"];
    m_createdAt = at["createdAt"];
    m_resolvedAt = at["resolvedAt"];
    m_metadata = at["metadata"];
    m_updatedAt = at["updatedAt"];
}

// Ids and title fall back to empty strings, so a null in those columns does not stop the log from
// being decoded.
properties::PropertyLogModel PropertyLogColumns::decode(
    const core::Statement &statement, StoredDates &dates) const
{
    const auto value = [&statement](ModelColumn column) { return columnAt(statement, column); };
    properties::PropertyLogModel model;
    model.id = modelText(value(m_logId), m_logId.name).value_or(QString());
    model.propertyId = modelText(value(m_propertyId), m_propertyId.name).value_or(QString());
    model.userId = modelText(value(m_userId), m_userId.name).value_or(QString());
    // The optional is passed on as it is, which leaves the choice of type for a null column to
    // logTypeFromString.
    model.logType = core::logTypeFromString(modelText(value(m_logType), m_logType.name));
    model.title = modelText(value(m_title), m_title.name).value_or(QString());
    model.description = modelText(value(m_description), m_description.name);
    model.amount = modelNumber(value(m_amount), m_amount.name);
    // A log without a readable creation date takes the current time, so decoding the same row
    // twice can give two different values.
    const std::optional<core::DateTime> createdAt = dates(value(m_createdAt));
    model.createdAt = createdAt ? *createdAt : core::Clock::system().now();
    model.resolvedAt = dates(value(m_resolvedAt));
    // Kept in a local variable because the pointer from get_if below refers into it.
    const core::SqlValue metadata = value(m_metadata);
    if (const auto *text = std::get_if<QString>(&metadata)) {
        if (!text->trimmed().isEmpty()) {
            // Parsing runs with exceptions off, so malformed text yields a discarded value instead
            // of a throw. Blank text, broken JSON and JSON that is not an object, such as [1,2],
            // leave the metadata at its default and the rest of the log intact.
            core::OrderedJson parsed = core::OrderedJson::parse(text->toStdString(), nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object())
                model.metadata = std::move(parsed);
        }
    } else if (!core::isSqlNull(metadata)) {
        // A value that is neither text nor null gets no such tolerance; the reader's object rule
        // applies to it.
        model.metadata = readAsJson(metadata, m_metadata.name,
            [](const core::JsonMapReader &reader, const char *key) { return reader.object(key); });
    }
    model.updatedAt = dates(value(m_updatedAt));
    return model;
}

PropertyColumns::PropertyColumns(const core::Statement &statement)
{
    const SchemaPositions<store::Property> at(statement);
    m_propertyId = at["propertyId"];
    m_userId = at["userId"];
    m_name = at["propertyName"];
    m_area = at["propertyArea"];
    m_bedrooms = at["bedroomCount"];
    m_bathrooms = at["bathroomCount"];
    m_address = at["propertyAddress"];
    m_parentId = at["parentId"];
    m_propertyType = at["propertyType"];
    m_owners = at["owners"];
    m_pictures = at["propertyPictureUrls"];
    m_updatedAt = at["updatedAt"];
    m_createdBy = at["createdBy"];
}

// Takes no date cache, as its one date is parsed directly. The method is const yet adds to
// m_levels, so one object must not decode on two threads at once.
properties::PropertyModel PropertyColumns::decode(const core::Statement &statement) const
{
    const auto value = [&statement](ModelColumn column) { return columnAt(statement, column); };
    properties::PropertyModel model;
    model.propertyId = modelText(value(m_propertyId), m_propertyId.name);
    model.userId = modelText(value(m_userId), m_userId.name);
    model.propertyName = pms::readText(value(m_name)).value_or(QString());
    model.propertyArea = modelNumberOrText(value(m_area), m_area.name);
    model.bedroomCount = modelNumberOrText(value(m_bedrooms), m_bedrooms.name);
    model.bathroomCount = modelNumberOrText(value(m_bathrooms), m_bathrooms.name);
    model.propertyAddress = modelText(value(m_address), m_address.name);
    // No column is read for this flag; a property decoded here has it set to false.
    model.isPubliclyListed = false;
    model.parentId = modelText(value(m_parentId), m_parentId.name);
    if (const std::optional<QString> level = modelTextForm(value(m_propertyType))) {
        // Levels repeat across rows, so the stored text is first sought among those already
        // resolved. The match is on the exact text, and a linear search is enough for at most 16
        // entries.
        const auto known = std::find_if(
            m_levels.begin(), m_levels.end(), [&level](const auto &entry) { return entry.first == *level; });
        if (known != m_levels.end()) {
            model.propertyType = known->second;
        } else {
            // The text is turned into the enum and back into its name, so different accepted
            // spellings end up as one. Unknown text leaves the model's default level, and that
            // outcome is cached too.
            if (const std::optional<core::PropertyType> type = core::propertyTypeFromStoredValue(*level))
                model.propertyType = core::enumName(*type);
            // When 16 entries are held, no more are added and none are dropped; further spellings
            // are simply resolved again on each row.
            if (m_levels.size() < 16)
                m_levels.emplace_back(*level, model.propertyType);
        }
    }
    // If the column gives no JSON list, the model keeps its default owners; the pictures below
    // follow the same rule.
    if (const std::optional<core::OrderedJson> owners = pmsr::decodeJsonList(value(m_owners)))
        model.owners = properties::PropertyModel::ownersFromJson(*owners);
    if (const std::optional<core::OrderedJson> pictures = pmsr::decodeJsonList(value(m_pictures)))
        model.propertyPictureUrls = properties::PropertyModel::pictureUrlsFromJson(*pictures);
    // The date is parsed only if the column yields text; otherwise the field keeps its default.
    if (const std::optional<QString> updatedAt = pms::readText(value(m_updatedAt)))
        model.updatedAt = core::readIsoDate(*updatedAt);
    model.createdBy = modelText(value(m_createdBy), m_createdBy.name);
    return model;
}

} // namespace pms
