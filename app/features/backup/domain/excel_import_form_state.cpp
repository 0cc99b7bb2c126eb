/*
 * Keeps the choices made in a spreadsheet import form and turns them into one import request.
 * Analysing a workbook takes its first sheet as master and maps columns by name; later choices
 * adjust sheets, mappings and placement, and buildRequest() gathers the outcome. The skeleton
 * mapping holds columns of the master sheet for the linking keys, the field mapping those chosen
 * section by section, and the payment mapping stands apart from both. Choosing another master or
 * payment sheet clears the mappings made for the old one.
 */
#include "features/backup/domain/excel_import_form_state.h"

#include <algorithm>
#include <cmath>

namespace backup {
namespace {

const QString property = QStringLiteral("property");
const QString tenant = QStringLiteral("tenant");
const QString contract = QStringLiteral("contract");
const QString unitNameKey = QStringLiteral("unitName");

FieldDefinition field(const char *label, bool required, std::optional<bool> supportsDefault = std::nullopt)
{
    return {QString::fromUtf8(label), required, supportsDefault};
}

} // namespace

// The order of sections and fields here is the order in which autoMapColumns() and buildRequest()
// visit them. The last flag of a field tells whether a default may stand in for its column: it is
// true for endDate and paymentCycle, the two for which buildRequest() passes a default, and left
// unset where the question does not arise. The list is built on the first call and shared
// afterwards.
const FieldSections &ExcelImportFormState::leaseSections()
{
    static const FieldSections sections {
        {property,
            {QStringLiteral("Property Information"), QStringLiteral("apartment"),
                {{QStringLiteral("unitName"), field("Room/Unit Name", true)},
                    {QStringLiteral("unitArea"), field("Unit Area", false)},
                    {QStringLiteral("bedroomCount"), field("Bedrooms", false)},
                    {QStringLiteral("bathroomCount"), field("Bathrooms", false)}}}},
        {tenant,
            {QStringLiteral("Tenant Information"), QStringLiteral("person"),
                {{QStringLiteral("tenantName"), field("Tenant Name", true)},
                    {QStringLiteral("tenantPhone"), field("Phone Number", false)},
                    {QStringLiteral("businessName"), field("Business Name", false)}}}},
        {contract,
            {QStringLiteral("Contract Information"), QStringLiteral("description"),
                {{QStringLiteral("startDate"), field("Lease Start Date", true, false)},
                    {QStringLiteral("rentAmount"), field("Rent Price", true, false)},
                    {QStringLiteral("endDate"), field("Lease End Date", true, true)},
                    {QStringLiteral("paymentCycle"), field("Payment Cycle", true, true)}}}},
    };
    return sections;
}

const FieldSections &ExcelImportFormState::paymentSections()
{
    static const FieldSections sections {
        {QStringLiteral("payment"),
            {QStringLiteral("Payment Details"), QStringLiteral("payments_outlined"),
                {{QStringLiteral("tenantName"), field("Tenant Name", true)},
                    {QStringLiteral("paymentDate"), field("Payment Date", true)},
                    {QStringLiteral("paidAmount"), field("Amount Paid", false)},
                    {QStringLiteral("paymentCycle"), field("Cycle", false)}}}},
    };
    return sections;
}

// Searches the lease sections only. The payment keys tenantName and paymentCycle therefore yield
// their lease definitions, and paymentDate yields nothing.
std::optional<FieldDefinition> ExcelImportFormState::fieldDefinition(const QString &key)
{
    for (const auto &[name, section] : leaseSections()) {
        for (const auto &[fieldKey, definition] : section.fields) {
            if (fieldKey == key)
                return definition;
        }
    }
    return std::nullopt;
}

// Each lease section gets an entry from the start, because autoMapColumns() looks them up with
// at(), which throws for a missing key.
ExcelImportFormState::ExcelImportFormState()
{
    for (const auto &[name, section] : leaseSections())
        m_sectionSheets.emplace(name, SectionSheetConfig());
}

// An unknown sheet gives no value, which callers can tell apart from a known sheet with an empty
// header list.
std::optional<QStringList> ExcelImportFormState::columnsOf(
    const std::vector<std::pair<QString, QStringList>> &columns, const QString &sheet) const
{
    for (const auto &[name, headers] : columns) {
        if (name == sheet)
            return headers;
    }
    return std::nullopt;
}

void ExcelImportFormState::mainWorkbookAnalyzed(const ExcelSheetInfo &info)
{
    // Names and columns are stored first because the master sheet's columns are looked up in them
    // below.
    m_sheetNames = info.sheetNames;
    m_sheetColumns = info.sheetColumns;
    m_analysed = true;
    if (!info.sheetNames.isEmpty()) {
        m_masterSheet = info.sheetNames.front();
        m_masterColumns = columnsOf(m_sheetColumns, *m_masterSheet);
        autoMapColumns();
    }
    // The payment side mirrors the same workbook and also starts on its first sheet, but its
    // columns are not mapped automatically.
    if (m_useSameFileForPayments) {
        m_paymentSheetNames = info.sheetNames;
        m_paymentSheetColumns = info.sheetColumns;
        if (!info.sheetNames.isEmpty()) {
            m_paymentSheet = info.sheetNames.front();
            m_paymentColumns = columnsOf(m_paymentSheetColumns, *m_paymentSheet);
        }
    }
}

void ExcelImportFormState::paymentsWorkbookAnalyzed(const ExcelSheetInfo &info)
{
    m_paymentSheetNames = info.sheetNames;
    m_paymentSheetColumns = info.sheetColumns;
    if (!info.sheetNames.isEmpty()) {
        m_paymentSheet = info.sheetNames.front();
        m_paymentColumns = columnsOf(m_paymentSheetColumns, *m_paymentSheet);
    }
}

// Column names mean something only on their own sheet, so a real change resets the section sheets
// to follow the master and empties both mappings before mapping anew. Choosing the current sheet
// again returns early and keeps the user's mappings. If the new sheet has no known columns, the
// mappings stay empty.
void ExcelImportFormState::selectMasterSheet(const QString &sheet)
{
    if (sheet.isEmpty() || sheet == m_masterSheet)
        return;
    m_masterSheet = sheet;
    m_masterColumns = columnsOf(m_sheetColumns, sheet);
    for (auto &[name, config] : m_sectionSheets)
        config = SectionSheetConfig();
    m_skeletonMapping.clear();
    m_fieldMapping.clear();
    if (m_masterColumns)
        autoMapColumns();
}

// No sheet, an empty name and the master sheet itself all store an empty config, which means the
// section follows the master. The section must be a key of leaseSections(), since the search
// result below is used without a check.
void ExcelImportFormState::selectSectionSheet(const QString &section, const std::optional<QString> &sheet)
{
    SectionSheetConfig &config = m_sectionSheets[section];
    if (!sheet || sheet->isEmpty() || sheet == m_masterSheet)
        config = SectionSheetConfig();
    else
        config = {sheet, columnsOf(m_sheetColumns, *sheet)};
    // The columns of linking-key fields belonged to the previous sheet.
    for (const auto &[name, definition] :
        std::ranges::find(leaseSections(), section, &FieldSections::value_type::first)->second.fields) {
        if (m_linkingKeys.contains(name))
            m_fieldMapping.remove(name);
    }
}

// Returns a message when the toggle is refused and nothing when it is done. A key being added
// takes over the column already chosen in the field mapping, so the user need not pick it again; a
// key being removed loses its skeleton column, while its field mapping stays.
std::optional<QString> ExcelImportFormState::toggleLinkingKey(const QString &key)
{
    if (m_linkingKeys.contains(key)) {
        if (key == unitNameKey)
            return QStringLiteral("Unit Name is required for linking");
        m_linkingKeys.removeAll(key);
        m_skeletonMapping.remove(key);
        return std::nullopt;
    }
    m_linkingKeys.append(key);
    if (const ColumnMapping::Entry *entry = m_fieldMapping.find(key))
        m_skeletonMapping.set(key, entry->second);
    return std::nullopt;
}

std::optional<QString> ExcelImportFormState::sheetOfSection(const QString &section) const
{
    const auto found = m_sectionSheets.find(section);
    if (found != m_sectionSheets.end() && found->second.sheetName)
        return found->second.sheetName;
    return m_masterSheet;
}

// A section without a sheet of its own counts as reading the master sheet, the same fallback that
// sheetOfSection() applies.
bool ExcelImportFormState::readsMasterSheet(const QString &section) const
{
    const auto found = m_sectionSheets.find(section);
    return found == m_sectionSheets.end() || !found->second.sheetName
        || found->second.sheetName == m_masterSheet;
}

void ExcelImportFormState::setFieldMapping(
    const QString &section, const QString &key, const std::optional<QString> &column)
{
    m_fieldMapping.set(key, column);
    // Skeleton columns belong to the master sheet, so a linking key's choice is copied there only
    // if the section reads that sheet. A column picked on another sheet stays in the field mapping
    // alone.
    if (m_linkingKeys.contains(key) && readsMasterSheet(section))
        m_skeletonMapping.set(key, column);
}

void ExcelImportFormState::setPaymentMapping(const QString &key, const std::optional<QString> &column)
{
    m_paymentMapping.set(key, column);
}

void ExcelImportFormState::setSkeletonMapping(const QString &key, const std::optional<QString> &column)
{
    m_skeletonMapping.set(key, column);
}

// Lists what a column picker may offer: first "no column", then the sheet's headers not taken by
// another field. The field's own column is never counted as taken, so its current choice stays in
// the list.
std::vector<std::optional<QString>> ExcelImportFormState::availableColumnsForField(
    const QString &section, bool payment, const QString &key, bool skeleton) const
{
    std::optional<QString> sheet;
    std::optional<QStringList> columns;
    if (payment) {
        sheet = m_paymentSheet;
        columns = m_paymentColumns;
    } else if (skeleton) {
        sheet = m_masterSheet;
        columns = m_masterColumns;
    } else {
        sheet = sheetOfSection(section);
        columns = sheet ? columnsOf(m_sheetColumns, *sheet) : std::nullopt;
        // A sheet without known columns falls back to the headers of the master sheet.
        if (!columns)
            columns = m_masterColumns;
    }
    std::vector<std::optional<QString>> result {std::nullopt};
    if (!columns || columns->isEmpty())
        return result;

    QStringList used;
    auto collect = [&](const ColumnMapping &mapping, const std::function<bool(const QString &)> &counts) {
        for (const auto &[other, column] : mapping.entries()) {
            if (other != key && column && counts(other))
                used.append(*column);
        }
    };
    if (payment) {
        collect(m_paymentMapping, [](const QString &) { return true; });
    } else {
        // Only fields reading the same sheet compete for a column. If tenant and contract both
        // read the master sheet and tenantPhone uses "Phone", rentAmount is not offered "Phone";
        // with contract on a sheet of its own, a "Phone" column there stays available.
        const bool master = sheet == m_masterSheet;
        if (master)
            collect(m_skeletonMapping, [](const QString &) { return true; });
        for (const auto &[name, fieldSection] : leaseSections()) {
            if (sheetOfSection(name) != sheet)
                continue;
            collect(m_fieldMapping, [&](const QString &other) {
                const bool inSection = std::ranges::any_of(
                    fieldSection.fields, [&](const auto &entry) { return entry.first == other; });
                // On the master sheet a linking key is represented by its skeleton column,
                // collected above, so its entry in the field mapping is passed over.
                return inSection && !(master && m_linkingKeys.contains(other));
            });
        }
    }
    for (const QString &column : *columns) {
        if (!used.contains(column))
            result.emplace_back(column);
    }
    return result;
}

// Takes the first column, in sheet order, that passes one of the tests, so an early partial match
// wins over a later exact one. For unitName, "Unit Name" matches once its space is removed,
// "Room/Unit Name" matches the label, and "old_unitName" matches by containing the key. Without a
// match the target keeps what it had.
void ExcelImportFormState::autoMapField(
    const QString &key, const std::optional<QStringList> &columns, ColumnMapping &target)
{
    const std::optional<FieldDefinition> definition = fieldDefinition(key);
    if (!columns || !definition)
        return;
    const QString lowerKey = key.toLower();
    const QString lowerLabel = definition->label.toLower();
    for (const QString &column : *columns) {
        const QString lower = column.toLower();
        if (lower == lowerKey || lower == lowerLabel || QString(lower).remove(QLatin1Char(' ')) == lowerKey
            || lower.contains(lowerKey)) {
            target.set(key, column);
            return;
        }
    }
}

// Linking keys are looked for on the master sheet and go to the skeleton mapping. The other fields
// are looked for on their section's sheet, or on the master if it has no columns of its own, and
// go to the field mapping.
void ExcelImportFormState::autoMapColumns()
{
    for (const QString &key : m_linkingKeys)
        autoMapField(key, m_masterColumns, m_skeletonMapping);
    for (const auto &[name, section] : leaseSections()) {
        const SectionSheetConfig &config = m_sectionSheets.at(name);
        const std::optional<QStringList> columns = config.columns ? config.columns : m_masterColumns;
        if (!columns)
            continue;
        for (const auto &[key, definition] : section.fields) {
            if (!m_linkingKeys.contains(key))
                autoMapField(key, columns, m_fieldMapping);
        }
    }
}

void ExcelImportFormState::setUseSameFileForPayments(bool same)
{
    m_useSameFileForPayments = same;
    if (same) {
        m_paymentFilePath.reset();
        // Before the main workbook is analysed there is nothing to copy; mainWorkbookAnalyzed()
        // then fills the payment sheets itself. After it, the lists are shared but the sheet is
        // left for the user to choose.
        if (m_analysed) {
            m_paymentSheetNames = m_sheetNames;
            m_paymentSheetColumns = m_sheetColumns;
            m_paymentSheet.reset();
            m_paymentColumns.reset();
        }
    } else {
        m_paymentSheetNames.reset();
        m_paymentColumns.reset();
    }
}

void ExcelImportFormState::selectPaymentSheet(const std::optional<QString> &sheet)
{
    m_paymentSheet = sheet;
    m_paymentColumns = sheet && !sheet->isEmpty() ? columnsOf(m_paymentSheetColumns, *sheet) : std::nullopt;
    // Cleared on every call, even when the same sheet is chosen again.
    m_paymentMapping.clear();
}

// The choices below the mode are dropped with it. buildRequest() passes the selected site on in
// every mode, so a site kept from an earlier mode would end up in the request.
void ExcelImportFormState::setBuildingMode(const QString &mode)
{
    m_buildingMode = mode;
    m_selectedSiteId.reset();
    m_selectedBuildingId.reset();
    m_useExistingBuildingInSite = false;
}

void ExcelImportFormState::selectSite(std::optional<QString> siteId)
{
    m_selectedSiteId = std::move(siteId);
    // The chosen building belonged to the previous site.
    m_selectedBuildingId.reset();
}

void ExcelImportFormState::setUseExistingBuildingInSite(bool use)
{
    m_useExistingBuildingInSite = use;
    m_selectedBuildingId.reset();
}

void ExcelImportFormState::setFloorCount(double value)
{
    // Fractions are cut off before the range applies: 3.9 gives 3, 0 gives 1 and 80 gives 50.
    m_floorCount = std::clamp(int(std::trunc(value)), 1, 50);
}

void ExcelImportFormState::setBasementCount(double value)
{
    // Unlike floors, basements may be zero: -1 gives 0 and 12.7 gives 10.
    m_basementCount = std::clamp(int(std::trunc(value)), 0, 10);
}

bool ExcelImportFormState::makesNewBuilding() const
{
    return m_buildingMode == QLatin1String("new")
        || (m_buildingMode == QLatin1String("existing_site") && !m_useExistingBuildingInSite);
}

// Returns the first problem found, in the order site, then building. buildRequest() does not ask
// for it, so a caller has to do so before sending the request. A mode other than the two named
// ones needs only a building name, and a name of spaces counts as missing.
std::optional<QString> ExcelImportFormState::placementError() const
{
    const bool nameMissing = m_buildingName.trimmed().isEmpty();
    if (m_buildingMode == QLatin1String("existing_site")) {
        if (!m_selectedSiteId)
            return QStringLiteral("Please select a Site.");
        if (!m_useExistingBuildingInSite && nameMissing)
            return QStringLiteral("Building Name is required for the new building.");
        if (m_useExistingBuildingInSite && !m_selectedBuildingId)
            return QStringLiteral("Please select a Building inside the Site.");
        return std::nullopt;
    }
    if (m_buildingMode == QLatin1String("existing_building"))
        return m_selectedBuildingId ? std::nullopt
                                    : std::optional(QStringLiteral("Please select an existing Building."));
    return nameMissing ? std::optional(QStringLiteral("Building Name is required.")) : std::nullopt;
}

// Collects the columns one section is read with. A column chosen for the field itself comes before
// the skeleton column of a linking key. The section must be a key of leaseSections().
ColumnMapping ExcelImportFormState::sectionMapping(const QString &section) const
{
    ColumnMapping mapping;
    const auto &fields
        = std::ranges::find(leaseSections(), section, &FieldSections::value_type::first)->second.fields;
    for (const auto &[key, definition] : fields) {
        if (const std::optional<QString> column = m_fieldMapping.column(key))
            mapping.set(key, column);
        else if (m_linkingKeys.contains(key) && m_skeletonMapping.column(key))
            mapping.set(key, m_skeletonMapping.column(key));
    }
    // Linking keys from other sections are added too, so the contract mapping also carries
    // unitName, which is a property field, whenever the skeleton has a column for it.
    for (const QString &key : m_linkingKeys) {
        if (!mapping.contains(key) && m_skeletonMapping.column(key))
            mapping.set(key, m_skeletonMapping.column(key));
    }
    return mapping;
}

bool ExcelImportFormState::paymentsComplete() const
{
    return m_paymentMapping.column(QStringLiteral("tenantName"))
        && m_paymentMapping.column(QStringLiteral("paymentDate"));
}

ProcessBulkImportRequested ExcelImportFormState::buildRequest() const
{
    ProcessBulkImportRequested request;
    request.filePath = m_selectedFilePath.value_or(QString());
    request.masterSheet = m_masterSheet.value_or(QString());
    for (const auto &[name, section] : leaseSections()) {
        request.sectionSheets[name] = sheetOfSection(name).value_or(QString());
        request.sectionMappings[name] = sectionMapping(name);
    }
    request.linkingKeys = m_linkingKeys;
    // Property rows are keyed by unit alone, tenant rows by unit and tenant name, and contract
    // rows by all the linking keys the user chose.
    request.sectionKeys = {{property, {unitNameKey}}, {tenant, {unitNameKey, QStringLiteral("tenantName")}},
        {contract, m_linkingKeys}};
    const bool existingBuildingChosen = m_buildingMode == QLatin1String("existing_building")
        || (m_buildingMode == QLatin1String("existing_site") && m_useExistingBuildingInSite);
    // A building id is passed only in a mode that uses an existing building. When there is one,
    // the placement mode becomes "existing_building", even if the user reached the building
    // through "existing_site".
    request.existingBuildingId = existingBuildingChosen ? m_selectedBuildingId : std::nullopt;
    request.placementMode = request.existingBuildingId ? QStringLiteral("existing_building") : m_buildingMode;
    request.siteName = m_siteName.trimmed();
    request.buildingName = makesNewBuilding() ? m_buildingName.trimmed() : QString();
    request.existingSiteId = m_selectedSiteId;
    // With automatic floors the entered counts are replaced by 0, so stale numbers from the form
    // do not reach the import.
    request.floorCount = m_autoCreateFloors ? 0 : m_floorCount;
    request.basementCount = m_autoCreateFloors ? 0 : m_basementCount;
    request.autoCreateFloors = m_autoCreateFloors;
    request.defaultEndDate = m_defaultEndDate;
    request.defaultPaymentCycle = m_defaultPaymentCycle.value_or(1);
    request.columnMapping = m_fieldMapping;
    // Set after the field mapping was copied, so in this combined mapping the skeleton column wins
    // for a linking key that has both.
    for (const auto &[key, column] : m_skeletonMapping.entries())
        request.columnMapping.set(key, column);
    // Payments are optional: unless both tenantName and paymentDate have a column, the request's
    // payment fields are left untouched, even if a payment file was chosen.
    if (paymentsComplete()) {
        request.paymentsFilePath = m_useSameFileForPayments ? m_selectedFilePath : m_paymentFilePath;
        request.paymentsSheetName = m_paymentSheet;
        request.paymentsColumnMapping = m_paymentMapping;
    }
    return request;
}

} // namespace backup
