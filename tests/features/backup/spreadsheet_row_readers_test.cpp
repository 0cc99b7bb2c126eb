// Reading unit, tenant, lease and payment rows from workbooks on disk through a column mapping,
// and joining the rows of section sheets to the master rows.

#include "features/backup/data/spreadsheet_row_readers.h"
#include "features/backup/domain/row_merge.h"
#include "features/backup/workbook_fixtures.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

using backup::ColumnMapping;
using backup::ExcelRowData;
using backup::PaymentRowData;
using namespace backuptest;

namespace {

// Doubles as readLease's default argument and as the expected value, so a row that compares equal
// to it got its end date from the request and not from a cell.
const core::DateTime defaultEnd = core::DateTime::local(2027, 6, 30);

// Keys are field names, values are header texts. The values must equal the strings leaseFile
// writes into its first row, since headers are matched by exact text; a header renamed on one side
// only leaves that field unmapped.
ColumnMapping leaseMapping()
{
    return {{"unitName", "Unit"}, {"unitArea", "Area"}, {"tenantName", "Tenant"}, {"tenantPhone", "Phone"},
        {"rentAmount", "Rent"}, {"startDate", "Start"}, {"endDate", "End"}, {"paymentCycle", "Cycle"}};
}

// googletest builds a new fixture object for each test, so tests share neither the folder nor the
// file counter.
class RowReaders : public ::testing::Test {
protected:
    // Writes the header into row index 0 and then hands the sheet to the callback, which must
    // start its data at row index 1. Callbacks that use writeStrings pass an empty first row for
    // this reason: it counts rows from 0 and an empty row writes nothing, so the header survives.
    QString leaseFile(const std::function<void(lxw_worksheet *, lxw_workbook *)> &fill)
    {
        // The counter is raised before use, so the files are lease1.xlsx, lease2.xlsx and so on,
        // and a test that needs two workbooks does not overwrite the first.
        return writeXlsx(m_dir, QStringLiteral("lease%1.xlsx").arg(++m_files), [&](lxw_workbook *book) {
            lxw_worksheet *sheet = workbook_add_worksheet(book, "Units");
            writeStrings(sheet, {{"Unit", "Area", "Tenant", "Phone", "Rent", "Start", "End", "Cycle"}});
            fill(sheet, book);
        });
    }
    // Runs the lease import to its result. The defaults cover the usual case; a test passes its
    // own mapping, or std::nullopt as the end date to leave the request without one. The closing 1
    // is the payment cycle given to a lease row whose cycle cell is empty.
    core::Result<std::vector<ExcelRowData>> readLease(const QString &path,
        ColumnMapping mapping = leaseMapping(), std::optional<core::DateTime> defaultEndDate = defaultEnd)
    {
        return runTask(
            backup::ImportExcelUseCase(path, std::move(mapping), std::nullopt, defaultEndDate, 1).call());
    }

    // Removed with its contents when the fixture is destroyed, so the paths returned by the
    // helpers are valid only within the test.
    QTemporaryDir m_dir;
    int m_files = 0;
};

} // namespace

// Covers one sheet with good and bad rows together: a rejected row is left out of the result and
// does not fail the read while other rows are usable.
TEST_F(RowReaders, LeaseRowsTakeTheirDefaultsAndRejectTenantsWithoutDates)
{
    const QString path = leaseFile([](lxw_worksheet *sheet, lxw_workbook *) {
        // Columns follow the header order: unit, area, tenant, phone, rent, start, end, cycle.
        // Empty strings are not written at all, so those cells are absent from the sheet.
        writeStrings(sheet,
            {{}, {"101", "40", "Abebe Kebede", "0911", "12,500", "2024-01-15", "2024-12-31", "3"},
                {"102", "", "Sara", "", "5000", "2024-02-01", "", ""}, {"103", "", "", "", "", "", "", ""},
                {"104", "", "Tigist", "", "5000", "", "", ""},
                {"", "", "Nobody", "", "1", "2024-01-01", "", ""}});
    });
    const core::Result<std::vector<ExcelRowData>> rows = readLease(path);
    ASSERT_TRUE(rows.has_value()) << rows.error().customErrorMessage.toStdString();
    // Of five data rows, 104 goes because it has a tenant but no date, and the last because it has
    // no unit name. 101, 102 and 103 remain, in sheet order.
    ASSERT_EQ(rows->size(), 3u);
    const ExcelRowData &first = rows->at(0);
    EXPECT_EQ(first.unitName, QStringLiteral("101"));
    EXPECT_EQ(first.unitArea, 40.0);
    EXPECT_EQ(first.tenantName, QStringLiteral("Abebe Kebede"));
    // The cell is the text "12,500"; the comma is read as a thousands separator, not as a decimal
    // point.
    EXPECT_EQ(first.rentAmount, 12500.0);
    EXPECT_EQ(first.startDate->date(), QDate(2024, 1, 15));
    EXPECT_EQ(first.endDate->date(), QDate(2024, 12, 31));
    EXPECT_EQ(first.paymentCycle, 3);
    // No end date and no cycle: the defaults of the request.
    EXPECT_EQ(rows->at(1).endDate, defaultEnd);
    EXPECT_EQ(rows->at(1).paymentCycle, 1);
    // Neither tenant nor dates.
    EXPECT_EQ(rows->at(2).unitName, QStringLiteral("103"));
    // The defaults belong to a lease. A row with a unit only keeps both fields unset, although the
    // request offers an end date and a cycle.
    EXPECT_EQ(rows->at(2).endDate, std::nullopt);
    EXPECT_EQ(rows->at(2).paymentCycle, std::nullopt);
}

TEST_F(RowReaders, WithoutADefaultEndALeaseWithoutEndStaysOpenEnded)
{
    const QString path = leaseFile([](lxw_worksheet *sheet, lxw_workbook *) {
        writeStrings(sheet, {{}, {"102", "", "Sara", "", "5000", "2024-02-01", "", ""}});
    });
    // The explicit std::nullopt replaces the helper's defaultEnd. A start date alone is then
    // enough for the row to be accepted.
    const core::Result<std::vector<ExcelRowData>> rows = readLease(path, leaseMapping(), std::nullopt);
    ASSERT_TRUE(rows.has_value()) << rows.error().customErrorMessage.toStdString();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->at(0).startDate->date(), QDate(2024, 2, 1));
    EXPECT_EQ(rows->at(0).endDate, std::nullopt);
}

// A cycle cell that cannot be used leaves the field unset but keeps the row, so all eight units
// come back.
TEST_F(RowReaders, CycleCellsAreWholeMonthsOfAtLeastOne)
{
    const QString path = leaseFile([](lxw_worksheet *sheet, lxw_workbook *) {
        const char *const cycles[] = {"3", "0", "3.0", "3 months", "-2"};
        for (int i = 0; i < 5; ++i) {
            const QByteArray unit = QByteArray::number(101 + i);
            // Row i + 1 skips the header; column 7 is "Cycle" in the header written by leaseFile.
            worksheet_write_string(sheet, lxw_row_t(i + 1), 0, unit.constData(), nullptr);
            worksheet_write_string(sheet, lxw_row_t(i + 1), 7, cycles[i], nullptr);
        }
        // The same field as numeric cells, which follow other rules than text. They go to rows 6
        // to 8, directly below the five text rows.
        const double numbers[] = {3.7, 0, -1};
        for (int i = 0; i < 3; ++i) {
            const QByteArray unit = QByteArray::number(201 + i);
            worksheet_write_string(sheet, lxw_row_t(i + 6), 0, unit.constData(), nullptr);
            worksheet_write_number(sheet, lxw_row_t(i + 6), 7, numbers[i], nullptr);
        }
    });
    const core::Result<std::vector<ExcelRowData>> rows = readLease(path);
    ASSERT_TRUE(rows.has_value());
    // Collecting the optionals lets one comparison check the values, their order and the number of
    // rows.
    std::vector<std::optional<qint64>> cycles;
    for (const ExcelRowData &row : *rows)
        cycles.push_back(row.paymentCycle);
    // The number 3.7 is cut to 3, while the text "3.0" is refused. Zero and negative values are
    // refused in both forms. The rows have no tenant, so the request's cycle of 1 does not fill
    // the gaps.
    EXPECT_EQ(cycles, (std::vector<std::optional<qint64>> {3, {}, {}, {}, {}, 3, {}, {}}));
}

TEST_F(RowReaders, RentTextMayCarryACurrencyButNotOtherWords)
{
    const QString path = leaseFile([](lxw_worksheet *sheet, lxw_workbook *) {
        // The fifth value is the rent column. The rows stop there, so the date and cycle cells
        // stay absent.
        writeStrings(sheet,
            {{}, {"101", "", "", "", "ETB 5,000"}, {"102", "", "", "", "12,500 Br"},
                {"103", "", "", "", "$1,200.50"}, {"104", "", "", "", "five thousand"},
                {"105", "", "", "", ""}});
    });
    const core::Result<std::vector<ExcelRowData>> rows = readLease(path);
    ASSERT_TRUE(rows.has_value());
    // Only 104 is dropped, for its words. An empty rent is no error, so 105 is kept and moves up
    // to index 3.
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ(rows->at(0).rentAmount, 5000.0);
    EXPECT_EQ(rows->at(1).rentAmount, 12500.0);
    EXPECT_EQ(rows->at(2).rentAmount, 1200.5);
    EXPECT_EQ(rows->at(3).unitName, QStringLiteral("105"));
    EXPECT_EQ(rows->at(3).rentAmount, std::nullopt);
}

TEST_F(RowReaders, HeadersMatchExactlyAfterTrimmingAndBlankHeadersByTheirName)
{
    const QString path = writeXlsx(m_dir, QStringLiteral("headers.xlsx"), [](lxw_workbook *book) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, "Units");
        // The first header has spaces around it, the second is blank, and the third differs from
        // the first only in case.
        writeStrings(sheet, {{" Unit ", "", "unit"}, {"101", "Abebe", "x"}});
    });
    // A column without a header is addressed by its position counted from 1, so the second column
    // is "Column 2".
    const core::Result<std::vector<ExcelRowData>> trimmed
        = readLease(path, {{"unitName", "Unit"}, {"businessName", "Column 2"}});
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(trimmed->front().businessName, QStringLiteral("Abebe"));

    // "UNIT" equals neither "Unit" nor "unit", so no row gets a unit name. Such rows are not
    // listed as errors one by one; the message instead quotes the header that was mapped.
    const core::Result<std::vector<ExcelRowData>> wrongCase = readLease(path, {{"unitName", "UNIT"}});
    ASSERT_FALSE(wrongCase.has_value());
    EXPECT_EQ(wrongCase.error().customErrorMessage,
        QStringLiteral(
            "No valid data found in Excel file.\n\nNo row below the column names has a unit name in "
            "the column chosen for it (\"UNIT\"). Check that the columns are mapped to the sheet's "
            "header row."));
}

TEST_F(RowReaders, ATitleAboveTheHeaderIsPassedOverAndTheHeaderIsNeverData)
{
    // The title is tried both ways because a merged range spans all three columns, while a plain
    // cell fills only the first.
    struct Case {
        const char *name;
        bool merged;
    };
    for (const Case &c : {Case {"merged title", true}, Case {"title in the first cell", false}}) {
        const QString path
            = writeXlsx(m_dir, QStringLiteral("title%1.xlsx").arg(++m_files), [&](lxw_workbook *book) {
                  lxw_worksheet *sheet = workbook_add_worksheet(book, "Units");
                  if (c.merged)
                      worksheet_merge_range(sheet, 0, 0, 0, 2, "Rent roll 2024", nullptr);
                  else
                      worksheet_write_string(sheet, 0, 0, "Rent roll 2024", nullptr);
                  // The header sits at row index 1 and the data at 2 and 3, which are rows 3 and 4
                  // as the sheet numbers them and as the error messages below quote them.
                  worksheet_write_string(sheet, 1, 0, "Room/Unit Name", nullptr);
                  worksheet_write_string(sheet, 1, 1, "Tenant", nullptr);
                  worksheet_write_string(sheet, 1, 2, "Rent", nullptr);
                  worksheet_write_string(sheet, 2, 0, "101", nullptr);
                  worksheet_write_string(sheet, 2, 1, "Abebe", nullptr);
                  worksheet_write_number(sheet, 2, 2, 5000, nullptr);
                  worksheet_write_string(sheet, 3, 0, "102", nullptr);
                  worksheet_write_string(sheet, 3, 2, "lots", nullptr);
              });
        // The analysis must find the same header row as the import, since its column names are
        // what a mapping is made from.
        const core::Result<backup::ExcelSheetInfo> info = runTask(backup::AnalyzeExcelUseCase(path).call());
        ASSERT_TRUE(info.has_value()) << c.name;
        ASSERT_EQ(info->sheetColumns.size(), 1u) << c.name;
        EXPECT_EQ(info->sheetColumns.front().second, QStringList({"Room/Unit Name", "Tenant", "Rent"}))
            << c.name;

        const ColumnMapping mapping {
            {"unitName", "Room/Unit Name"}, {"tenantName", "Tenant"}, {"rentAmount", "Rent"}};
        // Both data rows are bad on purpose: 101 has a tenant but no mapped dates, and 102 has
        // "lots" as its rent. With no row left the read fails and lists the reasons.
        const core::Result<std::vector<ExcelRowData>> rows = readLease(path, mapping);
        ASSERT_FALSE(rows.has_value()) << c.name;
        // Rows keep the sheet's numbers; the header row is not read as a unit.
        EXPECT_EQ(rows.error().customErrorMessage,
            QStringLiteral(
                "No valid data found in Excel file.\n\nErrors encountered:\nRow 3: Tenant provided but "
                "missing start/end dates\nRow 4: Rent amount is not a number\n"))
            << c.name;
        // Cells of unmapped columns are not checked, so the same two rows now pass. A count of
        // exactly two also shows that the header was not taken for a unit.
        const ColumnMapping unitsOnly {{"unitName", "Room/Unit Name"}};
        const core::Result<std::vector<ExcelRowData>> units = readLease(path, unitsOnly);
        ASSERT_TRUE(units.has_value()) << c.name;
        ASSERT_EQ(units->size(), 2u) << c.name;
        EXPECT_EQ(units->front().unitName, QStringLiteral("101")) << c.name;
    }
}

// A header with one filled cell looks just like a title. Were it passed over, "101" would become
// the header and the mapping to "Unit" would find nothing.
TEST_F(RowReaders, ASingleColumnSheetKeepsItsFirstRowAsTheHeader)
{
    const QString path = writeXlsx(m_dir, QStringLiteral("single.xlsx"), [](lxw_workbook *book) {
        writeStrings(workbook_add_worksheet(book, "Units"), {{"Unit"}, {"101"}, {"102"}});
    });
    const core::Result<std::vector<ExcelRowData>> rows = readLease(path, {{"unitName", "Unit"}});
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 2u);
}

TEST_F(RowReaders, FailuresNameTheirCause)
{
    const auto failed1 = readLease(m_dir.filePath(QStringLiteral("missing.xlsx")));
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error(), core::Failure::generic(QStringLiteral("Excel file does not exist")));

    // The callback writes nothing, which leaves a valid workbook with a header and no data.
    const QString headerOnly = leaseFile([](lxw_worksheet *, lxw_workbook *) {});
    const auto empty = readLease(headerOnly);
    ASSERT_FALSE(empty.has_value());
    EXPECT_TRUE(empty.error().customErrorMessage.startsWith(
        QLatin1String("The selected sheet appears empty or unreadable.")));

    // The name ends in .xlsx but the content is plain comma-separated text, so the failure must
    // come from the content and not from the extension.
    const QString text = m_dir.filePath(QStringLiteral("units.xlsx"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Unit,Rent\n101,5000\n");
    // QFile buffers writes; closing it puts the text on disk before the reader opens the path.
    file.close();
    const auto failed2 = readLease(text);
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error(),
        core::Failure::server(
            QStringLiteral("Invalid Excel file format. Please ensure the file is a valid .xlsx "
                           "or .xls file. Not a zip archive")));

    // Six rejected rows: five listed, one counted.
    const QString rejected = leaseFile([](lxw_worksheet *sheet, lxw_workbook *) {
        // Column 2 is "Tenant". Each row has a unit and a tenant but no dates, so all six, sheet
        // rows 2 to 7, are rejected for the same reason.
        for (int i = 1; i <= 6; ++i) {
            const QByteArray unit = QByteArray::number(100 + i);
            worksheet_write_string(sheet, lxw_row_t(i), 0, unit.constData(), nullptr);
            worksheet_write_string(sheet, lxw_row_t(i), 2, "Someone", nullptr);
        }
    });
    const QString message = readLease(rejected).error().customErrorMessage;
    EXPECT_TRUE(
        message.startsWith(QLatin1String("No valid data found in Excel file.\n\nErrors encountered:\nRow 2: "
                                         "Tenant provided but missing start/end dates\n")));
    // Rows 2 to 6 are the five listed, and row 7 is the one behind "1 more".
    EXPECT_TRUE(message.endsWith(
        QLatin1String("Row 6: Tenant provided but missing start/end dates\n... and 1 more")));
}

TEST_F(RowReaders, PaymentRowsNeedATenantADateAndAPositiveAmount)
{
    const QString path = writeXlsx(m_dir, QStringLiteral("payments.xlsx"), [](lxw_workbook *book) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, "Payments");
        lxw_format *date = workbook_add_format(book);
        // XLSX stores a date as a serial number; the number format is what marks the cell as a
        // date.
        format_set_num_format(date, "dd/mm/yyyy");
        // Abebe's date is left empty here, so the cell stays free for the real date cell written
        // below. Sara's dates are text, and her rows fail on their amounts: one is a word, the
        // other is empty.
        writeStrings(sheet,
            {{"Tenant", "Paid on", "Amount", "Cycle"}, {"Abebe", "", "5,000", "2"},
                {"Sara", "2024-03-01", "abc", ""}, {"Sara", "2024-04-01", "", ""}});
        lxw_datetime day = {2024, 2, 1, 0, 0, 0};
        worksheet_write_datetime(sheet, 1, 1, &day, date);
    });
    const ColumnMapping mapping {{"tenantName", "Tenant"}, {"paymentDate", "Paid on"},
        {"paidAmount", "Amount"}, {"paymentCycle", "Cycle"}};
    const core::Result<std::vector<PaymentRowData>> rows
        = runTask(backup::ImportPaymentsFromExcelUseCase(path, mapping, std::nullopt).call());
    ASSERT_TRUE(rows.has_value());
    // An unusable payment row is dropped without failing the read, as long as one good row
    // remains.
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().tenantName, QStringLiteral("Abebe"));
    EXPECT_EQ(rows->front().paymentDate.date(), QDate(2024, 2, 1));
    EXPECT_EQ(rows->front().paidAmount, 5000.0);
    EXPECT_EQ(rows->front().paymentCycle, 2);
}

TEST_F(RowReaders, SectionSheetsReadTheirOwnFields)
{
    const QString path = writeXlsx(m_dir, QStringLiteral("sections.xlsx"), [](lxw_workbook *book) {
        // Each section sheet ends with a row that lacks its identifying field, the tenant name
        // here and the unit name on the other sheet. Both must be dropped although their other
        // cell is filled.
        writeStrings(
            workbook_add_worksheet(book, "Tenants"), {{"Name", "Phone"}, {"Abebe", "0911"}, {"", "0922"}});
        writeStrings(workbook_add_worksheet(book, "Units"), {{"Unit", "Area"}, {"101", "40"}, {"", "50"}});
    });
    const auto tenants = runTask(backup::ImportTenantExcelUseCase(
        path, {{"tenantName", "Name"}, {"tenantPhone", "Phone"}}, QStringLiteral("Tenants"))
                                     .call());
    ASSERT_TRUE(tenants.has_value());
    ASSERT_EQ(tenants->size(), 1u);
    // A tenant sheet has no unit column, yet the row type carries a unit name, so a fixed marker
    // fills it. The merge test below uses the same marker to show that such rows are joined by
    // tenant name.
    EXPECT_EQ(tenants->front().unitName, QStringLiteral("_PLACEHOLDER_"));
    EXPECT_EQ(tenants->front().tenantPhone, QStringLiteral("0911"));

    const auto units = runTask(backup::ImportPropertyExcelUseCase(
        path, {{"unitName", "Unit"}, {"unitArea", "Area"}}, QStringLiteral("Units"))
                                   .call());
    ASSERT_TRUE(units.has_value());
    ASSERT_EQ(units->size(), 1u);
    EXPECT_EQ(units->front().unitArea, 40.0);

    // The sheet exists but the mapped header does not, so no row gets a tenant name and the read
    // fails instead of returning an empty list.
    const auto none = runTask(
        backup::ImportTenantExcelUseCase(path, {{"tenantName", "Missing"}}, QStringLiteral("Tenants"))
            .call());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(),
        core::Failure::generic(QStringLiteral("No valid tenant rows found. Ensure tenantName is mapped.")));

    const auto info = runTask(backup::AnalyzeExcelUseCase(path).call());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->sheetNames, QStringList({QStringLiteral("Tenants"), QStringLiteral("Units")}));
}

// Works on rows built in memory, so it needs no fixture and no workbook.
TEST(RowMerge, SectionRowsFillTheMasterRowsFieldByField)
{
    ExcelRowData base;
    base.unitName = QStringLiteral("A 101");
    base.unitArea = 35;
    base.tenantName = QStringLiteral("Abebe");
    // The same unit and tenant as base, but the unit name differs in case, inner spacing and a
    // trailing space, and the area is empty. It must still match the section rows for "A 101".
    ExcelRowData spaced = base;
    spaced.unitName = QStringLiteral("a  101 ");
    spaced.unitArea.reset();
    ExcelRowData noTenant;
    noTenant.unitName = QStringLiteral("B 1");

    ExcelRowData property;
    property.unitName = QStringLiteral("A 101");
    property.unitArea = 40;
    ExcelRowData contract;
    contract.unitName = QStringLiteral("A 101");
    contract.tenantName = QStringLiteral("Abebe");
    contract.rentAmount = 5000;
    // Its unit matches noTenant, but that row has no tenant. With both fields in the contract key,
    // the unit alone must not be enough.
    ExcelRowData otherTenantContract = contract;
    otherTenantContract.unitName = QStringLiteral("B 1");
    otherTenantContract.tenantName = QStringLiteral("Sara");
    ExcelRowData tenant;
    // The marker equals no real unit, although the tenant key below includes unitName. The match
    // has to come from the tenant name, which also differs in case.
    tenant.unitName = QStringLiteral("_PLACEHOLDER_");
    tenant.tenantName = QStringLiteral("abebe");
    tenant.tenantPhone = QStringLiteral("0911");

    const QStringList linking {QStringLiteral("unitName"), QStringLiteral("tenantName")};
    // Each section has its own key: property rows join on the unit alone, tenant and contract rows
    // on unit and tenant.
    const std::map<QString, QStringList> keys {{QStringLiteral("property"), {QStringLiteral("unitName")}},
        {QStringLiteral("tenant"), {QStringLiteral("unitName"), QStringLiteral("tenantName")}},
        {QStringLiteral("contract"), linking}};
    const std::vector<ExcelRowData> merged = backup::mergeRowsByCompositeKey(
        {base, spaced, noTenant}, {property}, {tenant}, {contract, otherTenantContract}, keys, linking);
    // One row comes out for each master row, in the same order; section rows add fields, not rows.
    ASSERT_EQ(merged.size(), 3u);
    // The section's value wins over the master's: 35 becomes 40. In the next row the same 40 fills
    // an empty field.
    EXPECT_EQ(merged[0].unitArea, 40.0);
    EXPECT_EQ(merged[1].unitArea, 40.0);
    EXPECT_EQ(merged[0].tenantPhone, QStringLiteral("0911"));
    EXPECT_EQ(merged[0].rentAmount, 5000.0);
    EXPECT_EQ(merged[1].rentAmount, 5000.0);
    // The contract row of another tenant does not match.
    EXPECT_EQ(merged[2].rentAmount, std::nullopt);

    // Keyed by tenant, rows without a tenant are dropped.
    const std::vector<ExcelRowData> byTenant = backup::mergeRowsByCompositeKey({base, noTenant}, {}, {}, {},
        {{QStringLiteral("property"), {QStringLiteral("tenantName")}}}, linking);
    // No section rows are passed, so the drop depends on the key alone: noTenant has no value for
    // tenantName, and only base is left.
    ASSERT_EQ(byTenant.size(), 1u);
    EXPECT_EQ(byTenant[0].unitName, QStringLiteral("A 101"));
}
