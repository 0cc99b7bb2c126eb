#include "features/lease/reports/period_report_workbook.h"

#include "reports/report_fixture.h"
#include "reports/report_readers.h"

#include <gtest/gtest.h>

using namespace reports;
using namespace report_fixture;
using report_readers::Workbook;

namespace {

Workbook workbook(const PeriodReportInput &input, bool ethiopian = false, const char *sample = nullptr)
{
    auto future = generatePeriodWorkbook({context(input.properties, false, AppLocale::en, ethiopian), input});
    future.waitForFinished();
    const auto bytes = future.result();
    EXPECT_TRUE(bytes.has_value());
    if (!bytes)
        return {};
    if (sample)
        report_readers::saveSample(QString::fromLatin1(sample), *bytes);
    return report_readers::readWorkbook(*bytes);
}

} // namespace

TEST(PeriodWorkbook, NineSheetsInOrderWithTheDashboardFirst)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    const Workbook book = workbook(input, false, "monthly-report.xlsx");
    EXPECT_EQ(book.sheetNames, periodWorkbookSheets(2025));
    EXPECT_EQ(book.activeSheet, 0);
    EXPECT_FALSE(book.sheetNames.contains(QStringLiteral("Sheet1")));

    const QString d = QStringLiteral("Dashboard");
    EXPECT_EQ(book.cell(d, "A1"), QStringLiteral("Dashboard"));
    EXPECT_TRUE(book.merges[0].contains(QStringLiteral("A1:F1")));
    EXPECT_EQ(book.cell(d, "B3"), QStringLiteral("March 2025"));
    EXPECT_EQ(book.cell(d, "A7"), QStringLiteral("Total Collected Rent"));
    EXPECT_DOUBLE_EQ(book.cell(d, "B7").toDouble(), 35000.55);
    EXPECT_DOUBLE_EQ(book.cell(d, "B8").toDouble(), 1500.25);
    // Every open expense, whatever its date.
    EXPECT_DOUBLE_EQ(book.cell(d, "B9").toDouble(), 3100);
    EXPECT_EQ(book.cell(d, "A10"), QStringLiteral("Total Outstanding"));
    // Hana's March rent is owed; Dawit's next rent falls due in June.
    EXPECT_DOUBLE_EQ(book.cell(d, "B10").toDouble(), 12000);
    // The same net income as the PDF of the month.
    EXPECT_DOUBLE_EQ(book.cell(d, "B11").toDouble(), 33500.30);
    EXPECT_EQ(book.rowHeights[0].value(1), 20);
    EXPECT_EQ(book.cell(d, "A15"), QStringLiteral("Green Park - Block A"));
    EXPECT_EQ(book.cell(d, "A16"), QStringLiteral("Tower"));
    EXPECT_DOUBLE_EQ(book.cell(d, "B16").toDouble(), 30000.55);
    EXPECT_TRUE(book.numbers[0].contains(QStringLiteral("B16")));
}

TEST(PeriodWorkbook, DataSheets)
{
    const FixedToday fixed;
    const Workbook book = workbook(portfolio());
    EXPECT_EQ(book.cell("Properties", "A2"), QStringLiteral("Green Park - Block A"));
    EXPECT_EQ(book.cell("Properties", "B2"), QStringLiteral("Sara Tesfaye"));
    EXPECT_EQ(book.cell("Properties", "A3"), QStringLiteral("Tower"));
    EXPECT_EQ(book.cell("Units", "B2"), QStringLiteral("Room - 101"));
    EXPECT_EQ(book.cell("Units", "A2"), QStringLiteral("Green Park - Block A - 1"));
    EXPECT_EQ(book.cell("Tenants", "A3"), QStringLiteral("Dawit"));
    EXPECT_EQ(book.cell("Tenants", "C3"), QStringLiteral("-"));

    // Leases: all three, ended too; Hana's twelve monthly rents of 2025 are expected.
    EXPECT_EQ(book.cell("Leases", "A4"), QStringLiteral("Dawit"));
    EXPECT_EQ(book.cell("Leases", "H1"), QStringLiteral("Expected_2025"));
    EXPECT_DOUBLE_EQ(book.cell("Leases", "H2").toDouble(), 144000);
    EXPECT_DOUBLE_EQ(book.cell("Leases", "I2").toDouble(), 24000);
    EXPECT_EQ(book.cell("Leases", "A3"), QStringLiteral("Meron Alemu"));

    EXPECT_EQ(book.cell("Payments_Ledger", "F2").toDouble(), 1);
    EXPECT_EQ(book.cell("Expenses", "F2"), QStringLiteral("Resolved"));
    EXPECT_EQ(book.cell("Expenses", "F3"), QStringLiteral("Pending"));

    const QString roll = QStringLiteral("Rent_Roll_2025");
    EXPECT_EQ(book.cell(roll, "F1"), QStringLiteral("January 2025"));
    EXPECT_EQ(book.cell(roll, "R1"), QStringLiteral("Collected_2025"));
    EXPECT_EQ(book.cell(roll, "C2"), QStringLiteral("Hana Girma"));
    EXPECT_DOUBLE_EQ(book.cell(roll, "F2").toDouble(), 12000);
    EXPECT_EQ(book.cell(roll, "H2"), QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(book.cell(roll, "R2").toDouble(), 24000);

    EXPECT_EQ(book.cell("Outstanding", "C2"), QStringLiteral("Hana Girma"));
    EXPECT_DOUBLE_EQ(book.cell("Outstanding", "H2").toDouble(), 12000);
    EXPECT_EQ(book.cell("Outstanding", "A3"), QString());
}

TEST(PeriodWorkbook, LateFeesDoNotSettleRent)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    lease::Payment fee;
    fee.paymentId = QStringLiteral("fee");
    fee.agreementId = QStringLiteral("a1");
    fee.actualPayedDate = core::DateTime::local(2025, 3, 10);
    fee.paidAmount = 600;
    fee.paidForCycle = 0;
    fee.paymentKind = QStringLiteral("late_fee");
    input.payments.append(fee);
    const Workbook book = workbook(input);
    EXPECT_DOUBLE_EQ(book.cell("Dashboard", "B10").toDouble(), 12000);
    // Collected money still counts the fee.
    EXPECT_DOUBLE_EQ(book.cell("Dashboard", "B7").toDouble(), 35600.55);
}

TEST(PeriodWorkbook, EthiopianYearHasThirteenMonthColumns)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    input.monthly = false;
    const Workbook book = workbook(input, true, "yearly-report-ethiopian.xlsx");
    ASSERT_EQ(book.sheetNames.value(7), QStringLiteral("Rent_Roll_2017"));
    EXPECT_EQ(book.cell("Dashboard", "A10"), QStringLiteral("Total Outstanding"));
    // Five fixed columns, thirteen months, the total.
    EXPECT_EQ(book.cell("Rent_Roll_2017", "F1"), QStringLiteral("መስከረም 2017"));
    EXPECT_EQ(book.cell("Rent_Roll_2017", "R1"),
        core::EthiopianCalendarService::ethiopianMonthName(13) + QStringLiteral(" 2017"));
    EXPECT_EQ(book.cell("Rent_Roll_2017", "S1"), QStringLiteral("Collected_2017"));
}

TEST(PeriodWorkbook, ConvertsWithLibreOffice)
{
    if (!report_readers::haveOffice())
        GTEST_SKIP() << "LibreOffice is not installed; the workbook was checked through its XML only";
    const FixedToday fixed;
    const PeriodReportInput input = portfolio();
    const auto bytes = renderPeriodWorkbook({context(input.properties, false), input});
    ASSERT_TRUE(bytes.has_value());
    const QString text = report_readers::officeCsv(*bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("Dashboard")));
    EXPECT_TRUE(text.contains(QStringLiteral("Total Collected Rent")));
}
