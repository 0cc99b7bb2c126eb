// The Excel import sheet's state: auto-mapping, master and section sheets, linking keys, the
// columns each chooser offers, the placement checks and the import request.

#include "features/backup/domain/excel_import_form_state.h"

#include <gtest/gtest.h>

using backup::ColumnMapping;
using backup::ExcelImportFormState;
using backup::ExcelSheetInfo;
using backup::ProcessBulkImportRequested;

namespace {

// Sheet order matters to the tests: Units comes first and becomes the master sheet without being
// chosen. The default Tenants headers are short words, so a test that needs a mapping there has to
// set it itself or pass other headers.
ExcelSheetInfo workbook(
    const QStringList &masterHeaders, const QStringList &otherHeaders = {"Unit", "Tenant", "Phone"})
{
    return {{"Units", "Tenants"}, {{"Units", masterHeaders}, {"Tenants", otherHeaders}}};
}

// The leading nullopt is the "no column" choice, which availableColumnsForField puts ahead of the
// headers. The comparison is exact, so the remaining names must be listed in the sheet's header
// order.
std::vector<std::optional<QString>> choices(std::initializer_list<const char *> names)
{
    std::vector<std::optional<QString>> result {std::nullopt};
    for (const char *name : names)
        result.emplace_back(QString::fromUtf8(name));
    return result;
}

} // namespace

// Seven catalogue labels are split between two mappings: the unit name goes to the skeleton alone,
// and the other six go to the field mapping.
TEST(ExcelImportFormState, CatalogueLabelsMapThemselves)
{
    ExcelImportFormState state;
    state.mainWorkbookAnalyzed(workbook({"Room/Unit Name", "Tenant Name", "Phone Number", "Lease Start Date",
        "Rent Price", "Lease End Date", "Payment Cycle"}));
    EXPECT_EQ(state.masterSheet(), QStringLiteral("Units"));
    EXPECT_EQ(state.skeletonMapping(), (ColumnMapping {{"unitName", "Room/Unit Name"}}));
    EXPECT_EQ(state.fieldMapping(),
        (ColumnMapping {{"tenantName", "Tenant Name"}, {"tenantPhone", "Phone Number"},
            {"startDate", "Lease Start Date"}, {"rentAmount", "Rent Price"}, {"endDate", "Lease End Date"},
            {"paymentCycle", "Payment Cycle"}}));
    // Payments start on the master sheet, but their mapping stays empty even though headers such
    // as the tenant name were recognised for the other fields.
    EXPECT_EQ(state.paymentSheet(), QStringLiteral("Units"));
    EXPECT_TRUE(state.paymentMapping().isEmpty());
}

TEST(ExcelImportFormState, AutoMappingRules)
{
    ExcelImportFormState state;
    // Matching runs in one direction. A header that contains a whole field key counts, whatever
    // its case, so "my unitarea and bedroomcount" serves both unitArea and bedroomCount. A header
    // that is only part of a key or label does not: "Area" stands earlier in the row and is still
    // passed over, and "Phone", "Rent" and "Tenant" map to nothing.
    state.mainWorkbookAnalyzed(workbook({"Phone", "Rent", "Area", "Tenant", "Start Date", "End Date",
        "my unitarea and bedroomcount", "UNITNAME"}));
    const ColumnMapping &fields = state.fieldMapping();
    EXPECT_EQ(fields.column("startDate"), QStringLiteral("Start Date"));
    EXPECT_EQ(fields.column("endDate"), QStringLiteral("End Date"));
    EXPECT_EQ(fields.column("unitArea"), QStringLiteral("my unitarea and bedroomcount"));
    EXPECT_EQ(fields.column("bedroomCount"), QStringLiteral("my unitarea and bedroomcount"));
    EXPECT_EQ(state.skeletonMapping().column("unitName"), QStringLiteral("UNITNAME"));
    for (const char *key : {"tenantPhone", "rentAmount", "tenantName"})
        EXPECT_FALSE(fields.contains(key)) << key;
}

TEST(ExcelImportFormState, AnotherMasterSheetStartsTheMappingAfresh)
{
    ExcelImportFormState state;
    state.mainWorkbookAnalyzed(workbook({"unitName", "tenantName"}, {"unitName", "rentAmount"}));
    state.selectSectionSheet("tenant", QStringLiteral("Tenants"));
    // Units is already the master, so choosing it again must be harmless. A reset here would throw
    // away the tenant section's sheet.
    state.selectMasterSheet(QStringLiteral("Units"));
    EXPECT_EQ(state.sectionSheet("tenant").sheetName, QStringLiteral("Tenants"));

    // A real change of master resets the section sheets and maps again from the new sheet's
    // headers. Tenants has only unitName and rentAmount, so the tenantName found on Units must be
    // gone.
    state.selectMasterSheet(QStringLiteral("Tenants"));
    EXPECT_EQ(state.sectionSheet("tenant"), backup::SectionSheetConfig());
    EXPECT_EQ(state.fieldMapping(), (ColumnMapping {{"rentAmount", "rentAmount"}}));
    EXPECT_EQ(state.skeletonMapping(), (ColumnMapping {{"unitName", "unitName"}}));
}

TEST(ExcelImportFormState, LinkingKeys)
{
    ExcelImportFormState state;
    // toggleLinkingKey returns a message when it refuses and nullopt when it accepts. The unit
    // name can't be switched off, so the key list stays as it was.
    EXPECT_EQ(state.toggleLinkingKey("unitName"), QStringLiteral("Unit Name is required for linking"));
    EXPECT_EQ(state.linkingKeys(), QStringList({"unitName"}));

    // No workbook has been analysed, so tenantPhone has no field entry to copy. It becomes a
    // linking key without gaining a skeleton entry.
    EXPECT_EQ(state.toggleLinkingKey("tenantPhone"), std::nullopt);
    EXPECT_FALSE(state.skeletonMapping().contains("tenantPhone"));
    // An entry without a column differs from no entry at all. Toggling tenantName on copies this
    // empty entry into the skeleton, which is why contains() is true while column() is nullopt.
    // Toggling it off removes both the key and the entry.
    state.setFieldMapping("tenant", "tenantName", std::nullopt);
    (void)state.toggleLinkingKey("tenantName");
    EXPECT_TRUE(state.skeletonMapping().contains("tenantName"));
    EXPECT_EQ(state.skeletonMapping().column("tenantName"), std::nullopt);
    (void)state.toggleLinkingKey("tenantName");
    EXPECT_FALSE(state.skeletonMapping().contains("tenantName"));
    EXPECT_EQ(state.linkingKeys(), QStringList({"unitName", "tenantPhone"}));
}

TEST(ExcelImportFormState, AColumnServesOneFieldOfItsSheet)
{
    ExcelImportFormState state;
    // Both sheets carry the same header names on purpose: Unit and Name taken on Units must not
    // hide their namesakes on Tenants.
    state.mainWorkbookAnalyzed(workbook({"Unit", "Name", "Company"}, {"Unit", "Name", "Company"}));
    state.setSkeletonMapping("unitName", QStringLiteral("Unit"));
    state.setFieldMapping("tenant", "tenantName", QStringLiteral("Name"));
    // Unit is held by the skeleton and Name by tenantName, which leaves Company. When tenantName
    // itself asks, its own column is offered too, so the current choice stays in the list.
    EXPECT_EQ(state.availableColumnsForField("tenant", false, "businessName", false), choices({"Company"}));
    EXPECT_EQ(
        state.availableColumnsForField("tenant", false, "tenantName", false), choices({"Name", "Company"}));

    // A section on its own sheet still sees every column of that sheet.
    state.selectSectionSheet("contract", QStringLiteral("Tenants"));
    EXPECT_EQ(state.availableColumnsForField("contract", false, "rentAmount", false),
        choices({"Unit", "Name", "Company"}));
}

TEST(ExcelImportFormState, MovingASectionDropsItsLinkingColumns)
{
    ExcelImportFormState state;
    state.mainWorkbookAnalyzed(workbook({"Unit", "Tenant"}));
    (void)state.toggleLinkingKey("tenantName");
    // The key was switched on before it had a column. Mapping a field that is already a linking
    // key must also write the column to the skeleton.
    state.setFieldMapping("tenant", "tenantName", QStringLiteral("Tenant"));
    EXPECT_EQ(state.skeletonMapping().column("tenantName"), QStringLiteral("Tenant"));
    // Moving the section clears its own field entry, while the skeleton keeps the column for the
    // linking key. The section then takes on the headers of its new sheet.
    state.selectSectionSheet("tenant", QStringLiteral("Tenants"));
    EXPECT_FALSE(state.fieldMapping().contains("tenantName"));
    EXPECT_EQ(state.skeletonMapping().column("tenantName"), QStringLiteral("Tenant"));
    EXPECT_EQ(state.sectionSheet("tenant").columns, QStringList({"Unit", "Tenant", "Phone"}));
}

TEST(ExcelImportFormState, PlacementChecksAndCounters)
{
    // Each row holds the mode, building name, site chosen, switch, building chosen and expected
    // error. A name of spaces counts as missing. Within a site, the site is checked first; then
    // the switch decides whether a name or an existing building is required.
    const std::tuple<const char *, const char *, bool, bool, bool, std::optional<QString>> cases[] = {
        {"new", "  ", false, false, false, QStringLiteral("Building Name is required.")},
        {"new", "Sunrise", false, false, false, std::nullopt},
        {"existing_site", "Sunrise", false, false, false, QStringLiteral("Please select a Site.")},
        {"existing_site", "", true, false, false,
            QStringLiteral("Building Name is required for the new building.")},
        {"existing_site", "", true, true, false, QStringLiteral("Please select a Building inside the Site.")},
        {"existing_site", "", true, true, true, std::nullopt},
        {"existing_building", "", false, false, false, QStringLiteral("Please select an existing Building.")},
        {"existing_building", "", false, false, true, std::nullopt},
    };
    for (const auto &[mode, name, site, switchOn, building, error] : cases) {
        ExcelImportFormState state;
        // The mode is set first because changing it clears the site, the building and the switch.
        state.setBuildingMode(QString::fromUtf8(mode));
        state.setBuildingName(QString::fromUtf8(name));
        if (site)
            state.selectSite(QStringLiteral("site-1"));
        state.setUseExistingBuildingInSite(switchOn);
        if (building)
            state.selectBuilding(QStringLiteral("building-1"));
        EXPECT_EQ(state.placementError(), error) << mode << " " << name;
    }
    ExcelImportFormState state;
    // Counts arrive as fractions and are cut, not rounded: 7.9 gives 7. The lower limits are 1 for
    // floors, so 0.4 gives 1, and 0 for basements, so -3 gives 0.
    state.setFloorCount(0.4);
    state.setBasementCount(-3);
    EXPECT_EQ(state.floorCount(), 1);
    EXPECT_EQ(state.basementCount(), 0);
    state.setFloorCount(7.9);
    EXPECT_EQ(state.floorCount(), 7);
}

TEST(ExcelImportFormState, ChangingTheModeClearsTheChoices)
{
    ExcelImportFormState state;
    state.setBuildingMode("existing_site");
    state.selectSite(QStringLiteral("site-1"));
    state.setUseExistingBuildingInSite(true);
    state.selectBuilding(QStringLiteral("building-1"));
    // Going to another mode and back must not revive the earlier site, building or switch.
    state.setBuildingMode("existing_building");
    state.setBuildingMode("existing_site");
    EXPECT_EQ(state.selectedSiteId(), std::nullopt);
    EXPECT_EQ(state.selectedBuildingId(), std::nullopt);
    EXPECT_FALSE(state.useExistingBuildingInSite());
}

TEST(ExcelImportFormState, TheRequestCarriesTheStateAndItsFallbacks)
{
    ExcelImportFormState state;
    state.setSelectedFilePath(QStringLiteral("/tmp/book.xlsx"));
    state.mainWorkbookAnalyzed(workbook({"Unit", "Tenant", "Rent"}, {"Unit", "Area"}));
    // The sheet is chosen before the property field is mapped, since moving a section drops the
    // mappings it already had.
    state.selectSectionSheet("property", QStringLiteral("Tenants"));
    state.setFieldMapping("property", "unitArea", QStringLiteral("Area"));
    state.setFieldMapping("tenant", "tenantName", QStringLiteral("Tenant"));
    state.setFieldMapping("contract", "rentAmount", QStringLiteral("Rent"));
    state.setFieldMapping("contract", "endDate", std::nullopt);
    state.setSkeletonMapping("unitName", QStringLiteral("Unit"));
    state.setBuildingMode("existing_site");
    state.selectSite(QStringLiteral("site-1"));
    state.setUseExistingBuildingInSite(true);
    state.selectBuilding(QStringLiteral("building-1"));
    state.setBuildingName(QStringLiteral("Ignored"));
    state.setAutoCreateFloors(true);
    state.setFloorCount(5);
    state.setPaymentMapping("tenantName", QStringLiteral("Tenant"));

    ProcessBulkImportRequested request = state.buildRequest();
    EXPECT_EQ(request.filePath, QStringLiteral("/tmp/book.xlsx"));
    EXPECT_EQ(request.masterSheet, QStringLiteral("Units"));
    EXPECT_EQ(request.sectionSheets.at("property"), QStringLiteral("Tenants"));
    // The tenant section was given no sheet of its own, so it falls back to the master.
    EXPECT_EQ(request.sectionSheets.at("tenant"), QStringLiteral("Units"));
    // The skeleton's unitName column is added to each of these section mappings, so that rows from
    // different sheets can be joined by unit.
    EXPECT_EQ(
        request.sectionMappings.at("property"), (ColumnMapping {{"unitName", "Unit"}, {"unitArea", "Area"}}));
    EXPECT_EQ(request.sectionMappings.at("tenant"),
        (ColumnMapping {{"tenantName", "Tenant"}, {"unitName", "Unit"}}));
    // tenantName appears among the tenant section's keys although the test never toggles it as a
    // linking key.
    EXPECT_EQ(request.sectionKeys.at("tenant"), QStringList({"unitName", "tenantName"}));
    // A site with an existing building picked inside it is sent as plain existing_building. The
    // name "Ignored" and the 5 floors are then left out, even with floor creation on.
    EXPECT_EQ(request.placementMode, QStringLiteral("existing_building"));
    EXPECT_EQ(request.existingBuildingId, QStringLiteral("building-1"));
    EXPECT_EQ(request.buildingName, QString());
    EXPECT_EQ(request.floorCount, 0);
    EXPECT_EQ(request.basementCount, 0);
    // No end date chosen: leases without one stay open-ended.
    EXPECT_EQ(request.defaultEndDate, std::nullopt);
    EXPECT_EQ(request.defaultPaymentCycle, 1);
    // Entries without a column travel too; the skeleton's columns are laid over the field mapping.
    EXPECT_TRUE(request.columnMapping.contains("endDate"));
    EXPECT_EQ(request.columnMapping.column("unitName"), QStringLiteral("Unit"));
    // Payments without a date column are not imported.
    EXPECT_EQ(request.paymentsFilePath, std::nullopt);
    EXPECT_EQ(request.paymentsColumnMapping, std::nullopt);

    // A date column is what turns payments on; the tenantName mapping alone was not enough. With
    // no separate payments file or sheet chosen, the request falls back to the main workbook and
    // its master sheet.
    state.setPaymentMapping("paymentDate", QStringLiteral("Rent"));
    state.setDefaultPaymentCycle(3);
    // A request is a snapshot, so it has to be built again to pick up the date column and the new
    // cycle.
    request = state.buildRequest();
    EXPECT_EQ(request.paymentsFilePath, QStringLiteral("/tmp/book.xlsx"));
    EXPECT_EQ(request.paymentsSheetName, QStringLiteral("Units"));
    EXPECT_EQ(request.defaultPaymentCycle, 3);
}
