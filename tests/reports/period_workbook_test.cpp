#include "features/reports/data/period_report_workbook.h"

#include "reports/report_fixture.h"
#include "reports/report_readers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace reports;
using namespace report_fixture;
using report_readers::Workbook;

namespace {

Workbook workbook(const PeriodReportInput &input, bool ethiopian = false, const char *sample = nullptr,
    AppLocale locale = AppLocale::en)
{
    auto future = generatePeriodWorkbook({context(input.properties, false, locale, ethiopian), input});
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
    // The period is text and the day it was made a date cell (2025-03-20 is day 45736); neither
    // shows in a money format.
    EXPECT_FALSE(book.isNumber(d, "B3"));
    EXPECT_EQ(book.numberFormat(d, "B3"), QStringLiteral("General"));
    EXPECT_TRUE(book.isNumber(d, "B4"));
    EXPECT_DOUBLE_EQ(book.cell(d, "B4").toDouble(), 45736);
    EXPECT_EQ(book.numberFormat(d, "B4"), QStringLiteral("mmm d, yyyy"));
    EXPECT_EQ(book.numberFormat(d, "B7"), QStringLiteral("#,##0.00 \"Br\""));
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
    EXPECT_EQ(book.cell("Leases", "H1"), QStringLiteral("Expected 2025"));
    EXPECT_DOUBLE_EQ(book.cell("Leases", "H2").toDouble(), 144000);
    EXPECT_DOUBLE_EQ(book.cell("Leases", "I2").toDouble(), 24000);
    EXPECT_EQ(book.cell("Leases", "A3"), QStringLiteral("Meron Alemu"));

    EXPECT_EQ(book.cell("Payments_Ledger", "F2").toDouble(), 1);
    EXPECT_EQ(book.cell("Expenses", "F2"), QStringLiteral("Resolved"));
    EXPECT_EQ(book.cell("Expenses", "F3"), QStringLiteral("Pending"));

    const QString roll = QStringLiteral("Rent_Roll_2025");
    EXPECT_EQ(book.cell(roll, "F1"), QStringLiteral("January 2025"));
    EXPECT_EQ(book.cell(roll, "R1"), QStringLiteral("Collected 2025"));
    EXPECT_EQ(book.cell(roll, "C2"), QStringLiteral("Hana Girma"));
    EXPECT_DOUBLE_EQ(book.cell(roll, "F2").toDouble(), 12000);
    EXPECT_EQ(book.cell(roll, "H2"), QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(book.cell(roll, "R2").toDouble(), 24000);

    EXPECT_EQ(book.cell("Outstanding", "C2"), QStringLiteral("Hana Girma"));
    EXPECT_DOUBLE_EQ(book.cell("Outstanding", "H2").toDouble(), 12000);
    EXPECT_EQ(book.cell("Outstanding", "A3"), QString());
}

// Dates are date cells, amounts carry grouping and the currency, data cells are dark text on white,
// headers are words and every sheet prints one page wide with its header row on each page.
TEST(PeriodWorkbook, DateCellsMoneyFormatsPlainCellsAndPrintSetup)
{
    const FixedToday fixed;
    const Workbook book = workbook(portfolio());
    // Serial days from 1899-12-30: 2025-01-01 is 45658, 2025-01-03 is 45660.
    const struct {
        const char *sheet;
        const char *ref;
        double serial;
    } dates[] = {{"Leases", "D2", 45658}, {"Leases", "E2", 46023}, {"Payments_Ledger", "D2", 45660}};
    for (const auto &d : dates) {
        const QString sheet = QString::fromLatin1(d.sheet);
        EXPECT_TRUE(book.numbers[book.sheet(sheet)].contains(QString::fromLatin1(d.ref))) << d.sheet << d.ref;
        EXPECT_DOUBLE_EQ(book.cell(sheet, QString::fromLatin1(d.ref)).toDouble(), d.serial)
            << d.sheet << d.ref;
    }
    EXPECT_EQ(book.cell("Leases", "D1"), QStringLiteral("Start Date"));
    EXPECT_EQ(book.cell("Payments_Ledger", "D1"), QStringLiteral("Payment Date"));
    EXPECT_EQ(book.cell("Expenses", "E1"), QStringLiteral("Resolved Date"));
    EXPECT_TRUE(book.stylesXml.contains(QStringLiteral("formatCode=\"mmm d, yyyy\"")))
        << book.stylesXml.toStdString();
    EXPECT_TRUE(book.stylesXml.contains(QStringLiteral("formatCode=\"#,##0.00 &quot;Br&quot;\"")));
    EXPECT_FALSE(book.stylesXml.contains(QStringLiteral("FF1E1E1E")));
    EXPECT_FALSE(book.stylesXml.contains(QStringLiteral("rgb=\"FF000000\"")));
    for (qsizetype i = 0; i < book.sheetNames.size(); ++i) {
        SCOPED_TRACE(book.sheetNames[i].toStdString());
        EXPECT_TRUE(book.sheetXml[i].contains(QStringLiteral("fitToWidth"))
            || book.sheetXml[i].contains(QStringLiteral("fitToHeight=\"0\"")));
        EXPECT_TRUE(book.sheetXml[i].contains(QStringLiteral("paperSize=\"9\"")));
    }
    EXPECT_TRUE(
        book.sheetXml[book.sheet("Rent_Roll_2025")].contains(QStringLiteral("orientation=\"landscape\"")));
    EXPECT_TRUE(book.workbookXml.contains(QStringLiteral("_xlnm.Print_Titles")));
    // No header is a code name.
    for (const QString &sheet : book.sheetNames) {
        for (int col = 0; col < 20; ++col) {
            const QString header = book.cell(sheet, QString(QChar('A' + col)) + QStringLiteral("1"));
            EXPECT_FALSE(header.contains(QLatin1Char('_'))) << header.toStdString();
        }
    }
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

// The Ethiopian year in Amharic: thirteen month columns and every label in Amharic beside the
// Ge'ez month names; only the portfolio's own names stay as they were typed.
TEST(PeriodWorkbook, AmharicEthiopianYearHasThirteenMonthColumnsAndAmharicLabels)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    input.monthly = false;
    const Workbook book = workbook(input, true, "yearly-report-am.xlsx", AppLocale::am);
    ASSERT_EQ(book.sheetNames.value(7), QStringLiteral("Rent_Roll_2017"));
    const QString roll = QStringLiteral("Rent_Roll_2017");
    // Five fixed columns, thirteen months, the total.
    EXPECT_EQ(book.cell(roll, "F1"), QStringLiteral("መስከረም 2017"));
    EXPECT_EQ(book.cell(roll, "R1"),
        core::EthiopianCalendarService::ethiopianMonthName(13) + QStringLiteral(" 2017"));
    EXPECT_EQ(book.cell(roll, "S1"), QStringLiteral("የተሰበሰበ 2017"));
    EXPECT_EQ(book.cell(roll, "B2"), QStringLiteral("ክፍል - 101"));
    EXPECT_EQ(book.cell("Dashboard", "A10"), QStringLiteral("ጠቅላላ ያልተከፈለ"));
    // The Ethiopian day it was made is text, as spreadsheets cannot count in that calendar.
    EXPECT_EQ(book.cell("Dashboard", "B4"),
        core::EthiopianCalendarService::ethiopianMonthName(7) + QStringLiteral(" 11, 2017"));
    EXPECT_EQ(book.numberFormat("Dashboard", "B4"), QStringLiteral("General"));
    EXPECT_EQ(book.numberFormat("Dashboard", "B3"), QStringLiteral("General"));
    // Dates are date cells, the Ethiopian date beside each as text.
    EXPECT_EQ(book.cell("Leases", "D1"), QStringLiteral("የመጀመሪያ ቀን (በግሪጎሪያን)"));
    EXPECT_EQ(book.cell("Leases", "E1"), QStringLiteral("የመጀመሪያ ቀን"));
    EXPECT_TRUE(book.isNumber("Leases", "D2"));
    EXPECT_EQ(book.cell("Leases", "E2"),
        core::EthiopianCalendarService::ethiopianMonthName(4) + QStringLiteral(" 23, 2017"));

    // Every heading and label: the header rows, the Dashboard's labels and its table's headings.
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (qsizetype i = 0; i < book.sheetNames.size(); ++i) {
        const QString &sheet = book.sheetNames[i];
        QStringList refs;
        for (int col = 0; col < 20; ++col) {
            const QString letter(QChar(u'A' + col));
            if (sheet == QLatin1String("Dashboard")) {
                refs << letter + QStringLiteral("14");
                if (col == 0) {
                    for (const int row : {1, 3, 4, 6, 7, 8, 9, 10, 11, 13})
                        refs << QStringLiteral("A%1").arg(row);
                }
            } else {
                refs << letter + QStringLiteral("1");
            }
        }
        for (const QString &ref : refs) {
            const QString value = book.cell(sheet, ref);
            EXPECT_FALSE(value.contains(latin))
                << sheet.toStdString() << "!" << ref.toStdString() << " " << value.toStdString();
        }
    }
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

// A workbook rendered on the interface's thread counts in its own calendar as one rendered on a
// worker does: the same sheets and cells, and the thread keeps its calendar.
TEST(PeriodWorkbook, OneCalendarWhereverItIsRendered)
{
    const FixedToday fixed;
    PeriodReportInput input = portfolio();
    input.monthly = false;
    const ReportRenderContext ethiopian = context(input.properties, false, AppLocale::en, true);
    ASSERT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar());
    const auto here = renderPeriodWorkbook({ethiopian, input});
    EXPECT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar());
    ASSERT_TRUE(here.has_value());
    const Workbook onThisThread = report_readers::readWorkbook(*here);
    const Workbook onAWorker = workbook(input, true);
    EXPECT_EQ(onThisThread.sheetNames.value(7), QStringLiteral("Rent_Roll_2017"));
    ASSERT_EQ(onThisThread.sheetNames.join(u','), onAWorker.sheetNames.join(u','));
    for (qsizetype i = 0; i < onAWorker.sheetNames.size(); ++i)
        EXPECT_TRUE(onThisThread.cells[i] == onAWorker.cells[i]) << onAWorker.sheetNames[i].toStdString();
}

// Many leases, written in no order, are listed by their building, then by room number. The sort
// works out each property's place once and compares those: the places of both sides stay valid
// while more are added (a reference into a growing table once read freed memory, and crashed).
TEST(PeriodWorkbook, ManyLeasesAreListedByBuildingThenRoom)
{
    const FixedToday fixed;
    PeriodReportInput input;
    input.monthly = false;
    input.periodDate = core::DateTime::local(2025, 6, 1);
    QList<std::pair<QString, int>> rooms;
    for (const char *block : {"D", "B", "C", "A"}) {
        const QByteArray building = QByteArray("b") + block;
        input.properties.append(
            property(building.constData(), (QByteArray("Block ") + block).constData(), "building"));
        for (int number = 101; number <= 250; ++number) {
            const QByteArray id = QByteArray(block) + QByteArray::number(number);
            input.properties.append(property(
                id.constData(), QByteArray::number(number).constData(), "room", building.constData()));
            rooms.append({QString::fromLatin1(block), number});
        }
    }
    // A fixed shuffle of the rooms for the order the leases are written in.
    QList<std::pair<QString, int>> written = rooms;
    for (qsizetype i = written.size() - 1; i > 0; --i)
        std::swap(written[i], written[(i * 7919 + 13) % (i + 1)]);
    for (const auto &[block, number] : written) {
        const QByteArray id = block.toLatin1() + QByteArray::number(number);
        const QByteArray name = block.toLatin1() + '-' + QByteArray::number(number);
        input.tenants.append(tenant(("t" + id).constData(), name.constData(), nullptr));
        input.contracts.append(contract(("c" + id).constData(), ("t" + id).constData(), id.constData(),
            core::DateTime::local(2025, 1, 1), core::DateTime::local(2026, 1, 1)));
        input.agreements.append(agreement(("a" + id).constData(), ("c" + id).constData(), 1000, 1));
    }
    std::sort(rooms.begin(), rooms.end());
    const Workbook book = workbook(input);
    QStringList listed;
    QStringList expected;
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        listed << book.cell(QStringLiteral("Leases"), QStringLiteral("A%1").arg(i + 2));
        expected << QStringLiteral("%1-%2").arg(rooms[i].first).arg(rooms[i].second);
    }
    EXPECT_EQ(listed.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
}
