/*
 * Checks the rental ledger from its computed contracts through to the finished PDF and workbook.
 * ledgerInput() builds one portfolio of three leases, and nearly every expected figure can be
 * worked out from the payments and logs set there. The data tests turn that input into
 * LedgerContract values and payment rows; the PDF and workbook tests render the same input, read
 * the bytes back with outside tools or an XML reader, and look for the same figures. The last test
 * ties the two together by comparing both documents with the computed contract in every language
 * and calendar. Amounts ending in Minor are hundredths of a Birr.
 */
#include "features/reports/data/ledger_pdf.h"
#include "features/reports/data/ledger_workbook.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/report_financials.h"
#include "features/reports/data/report_worker.h"

#include "reports/report_fixture.h"
#include "reports/report_readers.h"

#include <gtest/gtest.h>

using namespace reports;
using namespace report_fixture;
using lease::RentalFinanceEntry;
using lease::RentalFinanceKind;
using lease::RentalFunding;
using report_readers::Workbook;

namespace {

const QString owner = QStringLiteral("owner");

// The months argument is how many rental months the payment covers. Plain rent has no kind; the
// late fee in ledgerInput() has one and covers 0 months, so it pays for no term of its own.
lease::Payment payment(const char *id, const char *agreement, core::DateTime paid, double amount, int months,
    std::optional<QString> kind = std::nullopt)
{
    lease::Payment p;
    p.paymentId = QString::fromLatin1(id);
    p.agreementId = QString::fromLatin1(agreement);
    p.actualPayedDate = paid;
    p.paidAmount = amount;
    p.paidForCycle = months;
    p.paymentKind = std::move(kind);
    return p;
}

// The log takes its creation date from the entry, so both dates agree wherever a report sorts or
// prints by either.
properties::PropertyLog financeLog(const char *id, RentalFinanceEntry entry)
{
    properties::PropertyLog log;
    log.id = QString::fromLatin1(id);
    log.propertyId = QStringLiteral("r101");
    log.userId = owner;
    log.logType = core::LogType::note;
    log.title = log.id;
    log.createdAt = entry.date;
    log.metadata = core::OrderedJson {{"rental_finance", entry.toJson()}};
    return log;
}

// Leaves paymentId, receiptId and periodKey unset; ledgerInput() fills them in for the one fee
// that was paid in cash.
RentalFinanceEntry entry(RentalFinanceKind kind, double amount, RentalFunding funding, core::DateTime date)
{
    RentalFinanceEntry value;
    value.contractId = QStringLiteral("c1");
    value.tenantId = QStringLiteral("t1");
    value.kind = kind;
    value.amount = amount;
    value.currency = QStringLiteral("ETB");
    value.date = date;
    value.funding = funding;
    return value;
}

// Hana's open lease of Room 101 under a site with two owners, with two rent receipts, a late fee
// paid in cash with the second one, a deposit and a fee kept from it, and two expenses; Dawit's
// ended lease on a property whose parents loop; a lease of a property and tenant that are gone.
LedgerReportInput ledgerInput()
{
    const PeriodReportInput base = portfolio();
    LedgerReportInput input;
    input.properties = base.properties;
    input.properties.append(property("loopA", "Loop A", "building", "loopB"));
    input.properties.append(property("loopB", "Loop B", "building", "loopA"));
    input.tenants = base.tenants;
    input.tenants[0].businessName = QStringLiteral("Hana Trading");
    input.tenants[0].tenantPhone = QStringLiteral("+251911000000");
    // The third contract starts as a copy of the second. Both then get ids, properties and other
    // facts of their own, so the edits below must stay after this line.
    input.contracts = {base.contracts[0], base.contracts[1], base.contracts[1]};
    input.contracts[0].userId = owner;
    input.contracts[1].contractId = QStringLiteral("c2");
    input.contracts[1].propertyId = QStringLiteral("loopA");
    // Ends the lease two months into the three that payment p4 covers.
    input.contracts[1].contractEndedOn = core::DateTime::local(2025, 2, 15);
    input.contracts[2].contractId = QStringLiteral("c3");
    input.contracts[2].tenantId = QStringLiteral("gone");
    input.contracts[2].propertyId = QStringLiteral("gone");
    input.agreements = {base.agreements[0], base.agreements[1]};
    // Agreement a1 collects 12,000 + 12,000 + 500 = 24,500 Birr, the total the tests expect for
    // Hana. Payment p3 is the cash late fee, taken five minutes after the rent in p2.
    input.payments = {payment("p1", "a1", core::DateTime::local(2025, 1, 3, 9), 12000, 1),
        payment("p2", "a1", core::DateTime::local(2025, 2, 2, 9), 12000, 1),
        payment("p3", "a1", core::DateTime::local(2025, 2, 2, 9, 5), 500, 0, QStringLiteral("late_fee")),
        payment("p4", "a2", core::DateTime::local(2024, 12, 15, 12), 30000, 3)};
    RentalFinanceEntry fee
        = entry(RentalFinanceKind::lateFee, 500, RentalFunding::tenant, core::DateTime::local(2025, 2, 2));
    // paymentId names the cash that paid the fee and receiptId the rent receipt it is shown in,
    // which is how the February row comes to 12,000 + 500.
    fee.paymentId = QStringLiteral("p3");
    fee.receiptId = QStringLiteral("p2");
    fee.periodKey = QStringLiteral("2025-02-01");
    RentalFinanceEntry kept
        = entry(RentalFinanceKind::lateFee, 300, RentalFunding::deposit, core::DateTime::local(2025, 3, 2));
    // No payment stands behind this fee. It comes out of the deposit, leaving 10,000 − 300 = 9,700
    // held, and counts as income on top of the money collected.
    kept.agreed = true;
    kept.reason = QStringLiteral("Late March rent");
    input.logs = {financeLog("deposit",
                      entry(RentalFinanceKind::depositReceived, 10000, RentalFunding::tenant,
                          core::DateTime::local(2025, 1, 1))),
        financeLog("fee", fee), financeLog("kept", kept),
        expense("e1", "r101", "Plumbing repair", 1500.25, core::DateTime::local(2025, 2, 27),
            core::DateTime::local(2025, 3, 2)),
        expense("e2", "r101", "Window glass", 700, core::DateTime::local(2025, 3, 5), std::nullopt)};
    // The expenses come from the shared fixture's helper, so the user is set here for all logs
    // alike, to match Hana's contract.
    for (properties::PropertyLog &log : input.logs)
        log.userId = owner;
    return input;
}

ReportRenderContext ledgerContext(const LedgerReportInput &input, bool pdf, AppLocale locale = AppLocale::en)
{
    // The fourth argument selects the Ethiopian calendar, which stays off here; tests that need it
    // call the fixture's context() themselves.
    return context(input.properties, pdf, locale, false, ledgerReportKeys());
}

QList<LedgerContract> contracts(const LedgerReportInput &input, const ReportRenderContext &context)
{
    // A failed build is recorded and gives an empty list, so the optional is not read without a
    // value.
    auto built = ledgerContracts(input, context, today());
    EXPECT_TRUE(built.has_value());
    return built.value_or(QList<LedgerContract> {});
}

} // namespace

TEST(LedgerReportData, ContractsNumberedDownWithTheirFacts)
{
    // The expected statuses and outstanding sums hold for one date only, so the date is pinned
    // before today() is read.
    const FixedToday fixed;
    const LedgerReportInput input = ledgerInput();
    const auto all = contracts(input, ledgerContext(input, false));
    ASSERT_EQ(all.size(), 3);
    // Numbers run downwards: of three contracts, the first in the list is 3 and the last is 1.
    EXPECT_EQ(all[0].number, 3);
    EXPECT_EQ(all[2].number, 1);
    const LedgerContract &hana = all[0];
    EXPECT_EQ(hana.hierarchyText, QStringLiteral("Green Park - Block A - 1 - Room - 101"));
    EXPECT_EQ(hana.ownerText(), QStringLiteral("Sara Tesfaye (+1 more)"));
    EXPECT_EQ(hana.totalCollectedMinor, 2450000);
    // e1 has a resolved date and e2 has none, which puts them in separate lists. No settlement is
    // given for e1, so its whole 1,500.25 falls to the landlord in the net income below.
    ASSERT_EQ(hana.resolvedExpenses.size(), 1);
    ASSERT_EQ(hana.pendingExpenses.size(), 1);
    // Collected, plus the fee kept from the deposit, less the repair the landlord carried.
    EXPECT_EQ(hana.netIncomeMinor, 2450000 + 30000 - 150025);
    // A loop of parents ends the walk; a missing property and tenant still print.
    EXPECT_EQ(all[1].hierarchyText, QStringLiteral("Loop B - Loop A"));
    EXPECT_TRUE(all[1].owners.isEmpty());
    EXPECT_TRUE(all[2].hierarchyText.isEmpty());
    EXPECT_EQ(all[2].tenantName, QStringLiteral("No Tenant"));
}

TEST(LedgerReportData, PdfRowsShowReceiptsWithTheirFeesThenUnpaidTerms)
{
    const FixedToday fixed;
    const LedgerReportInput input = ledgerInput();
    const ReportRenderContext context = ledgerContext(input, false);
    const auto all = contracts(input, context);
    const auto rows = pdfLedgerEntries(all[0], context, today());
    ASSERT_TRUE(rows.has_value());
    // The cash late fee has no row of its own: it shows in the receipt it belongs to.
    ASSERT_EQ(rows->size(), 2 + 10);
    // Twelve monthly terms in all: January and February as receipts at indexes 0 and 1, then ten
    // unpaid terms from March on.
    EXPECT_EQ(rows->at(0).status, QStringLiteral("Paid"));
    EXPECT_EQ(rows->at(1).dueDate, core::DateTime::local(2025, 2, 1));
    // The rent of 12,000 plus the 500 late fee, in minor units.
    EXPECT_EQ(rows->at(1).amountMinor, 1250000);
    EXPECT_FALSE(rows->at(2).paidDate);
    EXPECT_EQ(rows->at(2).dueDate, core::DateTime::local(2025, 3, 1));
    // March fell due on the 1st and today is past it. April is still more than three days away, so
    // the next row is not even due soon.
    EXPECT_EQ(rows->at(2).status, QStringLiteral("Overdue"));
    EXPECT_EQ(rows->at(3).status, QStringLiteral("Upcoming"));
    const auto count = ledgerPeriodCount(all[0], *rows, today());
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->paid, 2);
    EXPECT_EQ(count->total, 12);

    // Outstanding is what fell due by today: March, not the nine terms still to come.
    EXPECT_EQ(outstandingMinor(*rows), 1200000);

    // An ended lease lists its receipts only, and counts the periods it ran: it ended on
    // 15 February, inside its first quarter.
    const auto ended = pdfLedgerEntries(all[1], context, today());
    ASSERT_TRUE(ended.has_value());
    ASSERT_EQ(ended->size(), 1);
    EXPECT_TRUE(ended->front().paidDate);
    // The day the lease was ended takes the place of the end date written in the contract.
    EXPECT_EQ(all[1].effectiveEnd(), core::DateTime::local(2025, 2, 15));
    const auto endedCount = ledgerPeriodCount(all[1], *ended, today());
    ASSERT_TRUE(endedCount.has_value());
    // The lease ran from 15 December to 15 February and is paid three months at a time, so only
    // one period had begun, and p4 paid for it.
    EXPECT_EQ(endedCount->paid, 1);
    EXPECT_EQ(endedCount->total, 1);
}

TEST(LedgerReportData, UnpaidTermStatusCountsCalendarDays)
{
    // No date is pinned here, because each case passes its own time to both functions.
    const LedgerReportInput input = ledgerInput();
    const ReportRenderContext context = ledgerContext(input, false);
    // The first unpaid term falls due on 1 March; the due-soon window is 3 days.
    const struct {
        // The hours are chosen to catch a status worked out from elapsed time. At 23:30 on 1 March
        // the term is still due "Today", though the day began long before; at 00:10 on 2 March it
        // is already overdue. February 2025 has 28 days, so the 26th is 3 days ahead and inside
        // the window, while the 25th is 4 days ahead and outside it.
        core::DateTime now;
        const char *status;
    } cases[] = {
        {core::DateTime::local(2025, 3, 1, 23, 30), "Today"},
        {core::DateTime::local(2025, 2, 26, 8), "Due Soon"},
        {core::DateTime::local(2025, 2, 25, 8), "Upcoming"},
        {core::DateTime::local(2025, 3, 2, 0, 10), "Overdue"},
        // An hour before the due day is a day before it, not "Today".
        {core::DateTime::local(2025, 2, 28, 23), "Due Soon"},
    };
    for (const auto &c : cases) {
        auto all = ledgerContracts(input, context, c.now);
        ASSERT_TRUE(all.has_value());
        const auto rows = pdfLedgerEntries(all->front(), context, c.now);
        ASSERT_TRUE(rows.has_value());
        // Rows 0 and 1 are the paid receipts, so index 2 is the first unpaid term. The check stops
        // the test before a missing row is read.
        ASSERT_GT(rows->size(), 2);
        EXPECT_EQ(rows->at(2).status, QString::fromLatin1(c.status)) << c.status;
    }
}

// Reads the text back out of the rendered PDF. The amount that must be absent, 120,000 Br, is what
// ten unpaid rents of 12,000 would add up to if terms not yet due were counted as outstanding.
TEST(LedgerPdf, ReadsAsTheLedgerOfEveryContract)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    const LedgerReportInput input = ledgerInput();
    const auto pdf = renderLedgerPdf({ledgerContext(input, true), input, today()});
    ASSERT_TRUE(pdf.has_value());
    report_readers::saveSample(QStringLiteral("ledger.pdf"), *pdf);
    const QStringList pages = report_readers::pdfPages(*pdf);
    report_readers::expectFooters(pages);
    const QString all = pages.join(QLatin1Char('\n'));
    // indexOf gives -1 for a heading that is not found. Testing the first position against 0 and
    // then requiring a strict rise therefore proves that all three are present and in descending
    // number order.
    const qsizetype third = all.indexOf(QStringLiteral("Rental Ledger - Contract #3"));
    const qsizetype second = all.indexOf(QStringLiteral("Rental Ledger - Contract #2"));
    const qsizetype first = all.indexOf(QStringLiteral("Rental Ledger - Contract #1"));
    EXPECT_TRUE(third >= 0 && third < second && second < first) << all.left(800).toStdString();
    // Some of these are derived: 23,299.75 is 24,500 + 300 − 1,500.25, 12,500 is the February
    // receipt with its late fee, and 9,700.00 is the deposit of 10,000 less the 300 kept from it.
    for (const char *expected :
        {"Contract Summary", "Green Park - Block A - 1 - Room - 101", "Sara Tesfaye", "Hana Trading",
            "+251911000000", "2 / 12 rental periods covered", "12 Months", "Total Collected", "24,500 Br",
            "23,299.75 Br", "12,500 Br", "Fees from the deposit", "300 Br", "Expenses paid by the landlord",
            "1,500.25 Br", "Terminated on", "1 / 1 rental periods covered", "Payment Details", "Who paid?",
            "Deposit still held", "9,700.00 Br", "Funding not", "Property Expenses", "Plumbing repair",
            "Window glass", "Total Pending Expenses", "No Tenant", "N/A", "Overdue", "Upcoming"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
    }
    // Only Hana's lease has expenses.
    EXPECT_EQ(all.count(QStringLiteral("Property Expenses")), 1);
    // A column shows its amounts with the same decimals: the finance rows and the expenses have
    // cents beside whole Birr, the rent rows none.
    const QString flat = all.simplified();
    for (const char *line : {"Deposit received 10,000.00 Br", "Window glass 700.00 Br",
             "Total Pending Expenses: 700.00 Br", "Feb 2, 2025 12,500 Br"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(line))) << line;
    // Collected + fees from the deposit − the landlord's expenses is the net income printed; only
    // March is outstanding, not the nine rents still to come.
    EXPECT_FALSE(all.contains(QStringLiteral("120,000 Br")));
    // An embedded font lets the file look the same on a machine that does not have that font
    // installed.
    const QString fonts = report_readers::pdfFonts(*pdf);
    EXPECT_TRUE(report_readers::allFontsEmbedded(fonts)) << fonts.toStdString();
}

TEST(LedgerPdf, AmharicLedgerInTheEthiopianCalendarOnAWorker)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    LedgerReportInput input = ledgerInput();
    // Keeps Hana's contract alone, which makes it number 1 in the heading checked below.
    input.contracts.resize(1);
    // The qualified name is needed: the variable being declared is also called context and hides
    // the fixture's function in its own initializer.
    const ReportRenderContext context
        = report_fixture::context(input.properties, true, AppLocale::am, true, ledgerReportKeys());
    // Checked before the run, so that the same check afterwards shows the worker's Ethiopian
    // calendar did not reach this thread.
    ASSERT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar());
    auto future = generateLedgerPdf({context, input, today()});
    future.waitForFinished();
    // The interface's thread keeps its own calendar.
    EXPECT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar());
    const auto pdf = future.result();
    ASSERT_TRUE(pdf.has_value());
    report_readers::saveSample(QStringLiteral("ledger-am.pdf"), *pdf);
    const QStringList pages = report_readers::pdfPages(*pdf);
    report_readers::expectFooters(pages, QStringLiteral("ገጽ"));
    const QString all = pages.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("የኪራይ መዝገብ - ውል #1"))) << all.left(600).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("የውል ማጠቃለያ")));
    // The late fee's period is a date of the report's calendar, not an ISO key.
    EXPECT_FALSE(all.contains(QStringLiteral("2025-02-01")));
    // Extracted text does not show which font drew it, so the font is looked up by name as well.
    EXPECT_TRUE(report_readers::pdfFonts(*pdf).contains(QStringLiteral("NotoSansEthiopic")));
}

TEST(LedgerWorkbook, FourSheetsWithSummaryFirstFromTheWorker)
{
    const FixedToday fixed;
    const LedgerReportInput input = ledgerInput();
    // Goes through the worker's future, whereas the LibreOffice test below calls the renderer
    // directly.
    auto future = generateLedgerExcel({ledgerContext(input, false), input, today()});
    future.waitForFinished();
    const auto bytes = future.result();
    ASSERT_TRUE(bytes.has_value());
    ASSERT_FALSE(bytes->isEmpty());
    report_readers::saveSample(QStringLiteral("ledger.xlsx"), *bytes);
    const Workbook book = report_readers::readWorkbook(*bytes);
    EXPECT_EQ(book.sheetNames,
        (QStringList {QStringLiteral("Summary"), QStringLiteral("Income and Expenses"),
            QStringLiteral("Pending Expenses"), QStringLiteral("Contract finances")}));
    EXPECT_EQ(book.activeSheet, 0);

    const QString s = QStringLiteral("Summary");
    EXPECT_EQ(book.cell(s, "A1"), QStringLiteral("Contract #3 - Hana Girma"));
    EXPECT_TRUE(book.merges[0].contains(QStringLiteral("A1:B1")));
    EXPECT_EQ(book.cell(s, "A4"), QStringLiteral("Owner"));
    EXPECT_EQ(book.cell(s, "B4"), QStringLiteral("Sara Tesfaye (+1 more)"));
    // Collected + fees from the deposit − the landlord's expenses = net income, each on its row.
    EXPECT_DOUBLE_EQ(book.cell(s, "B6").toDouble(), 24500);
    EXPECT_EQ(book.cell(s, "A7"), QStringLiteral("Fees from the deposit"));
    EXPECT_DOUBLE_EQ(book.cell(s, "B7").toDouble(), 300);
    EXPECT_DOUBLE_EQ(book.cell(s, "B8").toDouble(), 1500.25);
    // B8 is the total of resolved expenses and B9 the landlord's part of it. They are equal here
    // because the single resolved expense falls wholly to the landlord; only B9 enters the net
    // income.
    EXPECT_DOUBLE_EQ(book.cell(s, "B9").toDouble(), 1500.25);
    EXPECT_DOUBLE_EQ(book.cell(s, "B10").toDouble(), 23299.75);
    EXPECT_DOUBLE_EQ(
        book.cell(s, "B6").toDouble() + book.cell(s, "B7").toDouble() - book.cell(s, "B9").toDouble(),
        book.cell(s, "B10").toDouble());
    // Two empty rows, then the next block; no owner line for Dawit's lease, ended on 15 February.
    EXPECT_EQ(book.cell(s, "A13"), QStringLiteral("Contract #2 - Dawit"));
    // The heading is in row 13 and the tenant two rows below it. In Hana's block the third row
    // after the heading is the owner; without an owner that place goes to the duration, so later
    // rows move up by one.
    EXPECT_EQ(book.cell(s, "A15"), QStringLiteral("Tenant"));
    EXPECT_EQ(book.cell(s, "A16"), QStringLiteral("Contract Duration"));
    EXPECT_EQ(book.cell(s, "B16"), QStringLiteral("Dec 15, 2024 - Feb 15, 2025"));

    const QString ie = QStringLiteral("Income and Expenses");
    EXPECT_EQ(book.cell(ie, "A1"),
        QStringLiteral("Contract #3 - Hana Girma on Green Park - Block A - 1 - Room - 101"));
    EXPECT_EQ(book.cell(ie, "F1"), QStringLiteral("Resolved Expenses"));
    // Headers are in row 8, the two receipts in rows 9 and 10 and the ten unpaid terms in rows 11
    // to 20, which puts the totals in rows 21 and 22.
    EXPECT_EQ(book.cell(ie, "A8"), QStringLiteral("Due Date"));
    EXPECT_DOUBLE_EQ(book.cell(ie, "C10").toDouble(), 12500);
    EXPECT_EQ(book.cell(ie, "F9"), QStringLiteral("Plumbing repair"));
    // Window glass is unresolved, so it is listed on the pending sheet and not here.
    EXPECT_TRUE(book.cell(ie, "F10").isEmpty());
    EXPECT_EQ(book.cell(ie, "D11"), QStringLiteral("Overdue"));
    // Under the amounts: the paid lines' sum is the money collected, the lines due by today the
    // outstanding rent; the nine rents still to come are listed, not summed.
    EXPECT_EQ(book.cell(ie, "B21"), QStringLiteral("Total Collected"));
    EXPECT_DOUBLE_EQ(
        book.cell(ie, "C21").toDouble(), book.cell(ie, "C9").toDouble() + book.cell(ie, "C10").toDouble());
    EXPECT_DOUBLE_EQ(book.cell(ie, "C21").toDouble(), book.cell(s, "B6").toDouble());
    EXPECT_EQ(book.cell(ie, "B22"), QStringLiteral("Outstanding"));
    EXPECT_DOUBLE_EQ(book.cell(ie, "C22").toDouble(), 12000);
    // The lease of a tenant and property that are gone owes nothing and names no property.
    int goneRow = 0;
    // Searches for the heading because its row depends on how many payment rows the blocks above
    // it have.
    for (int row = 1; row < 200 && !goneRow; ++row) {
        if (book.cell(ie, QStringLiteral("A%1").arg(row)).startsWith(QLatin1String("Contract #1")))
            goneRow = row;
    }
    ASSERT_GT(goneRow, 0);
    // The heading ends after the tenant, with no " on " part, because there is no property path to
    // print.
    EXPECT_EQ(book.cell(ie, QStringLiteral("A%1").arg(goneRow)), QStringLiteral("Contract #1 - No Tenant"));
    for (int row = goneRow + 1; row < goneRow + 30; ++row)
        EXPECT_NE(book.cell(ie, QStringLiteral("D%1").arg(row)), QStringLiteral("Overdue")) << row;
    // This is the raw XML of the styles, where quotes inside a number format are escaped. The
    // currency and the months covered belong to the format, so the cell itself still holds a plain
    // number that can be summed.
    EXPECT_TRUE(book.stylesXml.contains(QStringLiteral("#,##0.00&quot; Br / 1 Month&quot;")))
        << book.stylesXml.left(2000).toStdString();
    EXPECT_TRUE(book.stylesXml.contains(QStringLiteral("#,##0.00&quot; Br&quot;")));
    // Data cells are dark text on white, and dates are date cells (2025-01-01 is day 45658).
    EXPECT_FALSE(book.stylesXml.contains(QStringLiteral("FF1E1E1E")));
    // Checks that the cell is stored as a number, since a date written as text could look the same
    // on screen but would not sort or calculate.
    EXPECT_TRUE(book.numbers[book.sheet(ie)].contains(QStringLiteral("A9")));
    EXPECT_DOUBLE_EQ(book.cell(ie, "A9").toDouble(), 45658);
    EXPECT_TRUE(book.sheetXml[book.sheet(ie)].contains(QStringLiteral("orientation=\"landscape\"")));

    const QString pending = QStringLiteral("Pending Expenses");
    EXPECT_EQ(book.cell(pending, "C2"), QStringLiteral("Window glass"));
    EXPECT_DOUBLE_EQ(book.cell(pending, "D2").toDouble(), 700);
    // One pending expense fills row 2, and nothing may follow it.
    EXPECT_TRUE(book.cell(pending, "A3").isEmpty());

    const QString finances = QStringLiteral("Contract finances");
    EXPECT_EQ(book.cell(finances, "F1"), QStringLiteral("Who paid?"));
    EXPECT_EQ(book.cell(finances, "A2"), QStringLiteral("Contract #3 · Hana Girma"));
    // Row 1 holds the headers. Hana's five deposit rows are 2 to 6, her finance entries 7 to 9 and
    // her expenses 10 and 11; the other two contracts add five deposit rows each, so the last
    // filled row is 21.
    EXPECT_EQ(book.cell(finances, "C2"), QStringLiteral("Deposit required"));
    // Five deposit rows per contract, Hana's three finance entries and two expenses.
    EXPECT_FALSE(book.cell(finances, QStringLiteral("A%1").arg(1 + 15 + 5)).isEmpty());
    EXPECT_TRUE(book.cell(finances, QStringLiteral("A%1").arg(2 + 15 + 5)).isEmpty());
    // Amounts are money cells and dates date cells, as on the other sheets.
    for (int row = 2; row <= 21; ++row) {
        const QString amount = QStringLiteral("D%1").arg(row);
        EXPECT_TRUE(book.isNumber(finances, amount)) << row;
        EXPECT_EQ(book.numberFormat(finances, amount), QStringLiteral("#,##0.00\" Br\"")) << row;
    }
    EXPECT_DOUBLE_EQ(book.cell(finances, "D2").toDouble(), 0);
    // Row 11 is the plumbing repair: it was created on 27 February, before the window glass of 5
    // March, and the newer expense comes first.
    EXPECT_DOUBLE_EQ(book.cell(finances, "D11").toDouble(), 1500.25);
    // The deposit, the fee of 2 February for February's rent, the fee kept on 2 March, and the two
    // expenses by creation, newest first; the fee's rental period is a date of its own column.
    const struct {
        const char *ref;
        // Serials count days, so they can be checked from 1 January = 45658: 2 February is 32 days
        // later, 45690, and 2 March is 60 days later, 45718. H8 is the fee's rental period, 1
        // February, one day before the fee itself in B8.
        double serial;
    } days[] = {{"B7", 45658}, {"B8", 45690}, {"B9", 45718}, {"B10", 45721}, {"B11", 45715}, {"H8", 45689}};
    for (const auto &day : days) {
        EXPECT_TRUE(book.isNumber(finances, QString::fromLatin1(day.ref))) << day.ref;
        EXPECT_DOUBLE_EQ(book.cell(finances, QString::fromLatin1(day.ref)).toDouble(), day.serial) << day.ref;
        EXPECT_EQ(book.numberFormat(finances, QString::fromLatin1(day.ref)), QStringLiteral("mmm d, yyyy"))
            << day.ref;
    }
    EXPECT_EQ(book.cell(finances, "H1"), QStringLiteral("Rental period"));
    // The cash fee has no reason, and its period has a column of its own, so its notes stay empty.
    EXPECT_TRUE(book.cell(finances, "G8").isEmpty()) << book.cell(finances, "G8").toStdString();
    EXPECT_TRUE(book.cell(finances, "B2").isEmpty());
    // Only the end is compared, which leaves room for other text before the reason.
    EXPECT_TRUE(book.cell(finances, "G9").endsWith(QStringLiteral("Late March rent")));
}

TEST(LedgerWorkbook, ConvertsWithLibreOffice)
{
    if (!report_readers::haveOffice())
        GTEST_SKIP() << "LibreOffice is not installed; the workbook was checked through its XML only";
    const FixedToday fixed;
    const LedgerReportInput input = ledgerInput();
    // LibreOffice has to open the bytes itself, which shows more than reading the XML: a workbook
    // can have the right cells and still fail to load.
    const auto bytes = renderLedgerExcel({ledgerContext(input, false), input, today()});
    ASSERT_TRUE(bytes.has_value());
    const QString csv = report_readers::officeCsv(*bytes);
    EXPECT_TRUE(csv.contains(QStringLiteral("Contract #3 - Hana Girma"))) << csv.toStdString();
    // In CSV the comma separates cells, so this finds the net income in the cell right after its
    // label.
    EXPECT_TRUE(csv.contains(QStringLiteral("Total Revenue,23299.75"))) << csv.toStdString();
}

TEST(LedgerReportData, AMalformedFinanceRecordEndsTheExport)
{
    const FixedToday fixed;
    LedgerReportInput input = ledgerInput();
    // A copy of the deposit log, with its finance entry replaced by one that has nothing but a
    // version number. The other records stay valid, so the failure can come only from this one.
    properties::PropertyLog broken = input.logs.front();
    broken.metadata = core::OrderedJson {{"rental_finance", {{"version", 9}}}};
    input.logs.append(broken);
    // Both renderers give no value at all, so a bad record cannot lead to a document that merely
    // leaves it out.
    EXPECT_FALSE(renderLedgerPdf({ledgerContext(input, false), input, today()}).has_value());
    EXPECT_FALSE(renderLedgerExcel({ledgerContext(input, false), input, today()}).has_value());
}

// The ledger PDF and workbook show the same figures in both calendars and both languages; net
// income is collected + fees from the deposit − the landlord's expenses, and the collected total
// under the payment rows is the sum of the paid rows above it.
TEST(LedgerReports, PdfAndWorkbookAgreeAndTheirTotalsAreTheirLines)
{
    const FixedToday fixed;
    for (const LanguageAndCalendar &c : everyLanguageAndCalendar) {
        // Adds the language and calendar to any failure message, since the same lines run once for
        // each combination.
        SCOPED_TRACE(c.name());
        LedgerReportInput input = ledgerInput();
        input.contracts.resize(1);
        // The two contexts differ only in the second argument, which says whether the output is a
        // PDF.
        const ReportRenderContext pdfContext
            = report_fixture::context(input.properties, true, c.locale, c.ethiopian, ledgerReportKeys());
        const ReportRenderContext bookContext
            = report_fixture::context(input.properties, false, c.locale, c.ethiopian, ledgerReportKeys());
        // Declared outside the block below because the figures are still compared after the
        // calendar scope has ended.
        QList<LedgerContract> all;
        qint64 outstanding = 0;
        {
            // The contracts and rows are computed under the report's calendar. The braces end that
            // scope before the workbook is generated.
            const ReportCalendarScope scope(bookContext);
            all = contracts(input, bookContext);
            ASSERT_EQ(all.size(), 1);
            const auto rows = pdfLedgerEntries(all[0], bookContext, today());
            ASSERT_TRUE(rows.has_value());
            outstanding = outstandingMinor(*rows);
        }
        const LedgerContract &hana = all[0];
        EXPECT_EQ(hana.netIncomeMinor,
            hana.totalCollectedMinor + hana.depositFeeIncomeMinor - hana.landlordExpenseMinor);
        // March's rent of 12,000 alone, whichever calendar is used.
        EXPECT_EQ(outstanding, 1200000);

        auto bookFuture = generateLedgerExcel({bookContext, input, today()});
        bookFuture.waitForFinished();
        const auto bytes = bookFuture.result();
        ASSERT_TRUE(bytes.has_value());
        const Workbook book = report_readers::readWorkbook(*bytes);
        // Sheets are taken by position, because their names change with the language.
        const QString summary = book.sheetNames.value(0);
        // In the order of the summary rows 6 to 10, which the loop below relies on: collected,
        // deposit fees, resolved expenses, the landlord's part, net income.
        const qint64 figures[] = {hana.totalCollectedMinor, hana.depositFeeIncomeMinor,
            hana.resolvedTotalMinor, hana.landlordExpenseMinor, hana.netIncomeMinor};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(book.cell(summary, QStringLiteral("B%1").arg(6 + i)).toDouble(),
                fromMinorUnits(figures[i]), 0.001)
                << "Summary row " << 6 + i;

        const QString income = book.sheetNames.value(1);
        // The joining words must be translated too: neither the English " on " in the heading nor
        // "more" after the owner may remain.
        if (c.locale == AppLocale::am) {
            EXPECT_FALSE(book.cell(income, "A1").contains(QStringLiteral(" on ")))
                << book.cell(income, "A1").toStdString();
            EXPECT_EQ(book.cell(summary, "B4"), QStringLiteral("Sara Tesfaye (+1 ተጨማሪ)"));
        }
        // Looked up through the same context as the sheet, so the search for the totals row works
        // in each language.
        const QString collectedLabel = bookContext.text(QStringLiteral("totalCollected"));
        double paid = 0;
        int row = 9;
        // Starts at the first payment row and stops at the totals label. Column B holds the paid
        // date, and "-" there marks an unpaid term, which is left out of the sum. Hana's sheet
        // gives 12,000 + 12,500 = 24,500.
        for (; row < 60 && book.cell(income, QStringLiteral("B%1").arg(row)) != collectedLabel; ++row) {
            if (book.cell(income, QStringLiteral("B%1").arg(row)) != QLatin1String("-"))
                paid += book.cell(income, QStringLiteral("C%1").arg(row)).toDouble();
        }
        // Reaching 60 means the label was not found, and the cells read next would have no
        // meaning.
        ASSERT_LT(row, 60);
        EXPECT_NEAR(book.cell(income, QStringLiteral("C%1").arg(row)).toDouble(), paid, 0.001);
        EXPECT_NEAR(paid, fromMinorUnits(hana.totalCollectedMinor), 0.001);
        EXPECT_NEAR(book.cell(income, QStringLiteral("C%1").arg(row + 1)).toDouble(),
            fromMinorUnits(outstanding), 0.001);

        // Skips only the PDF half of this combination; the workbook has been checked by now, and
        // the loop goes on to the next one.
        if (!report_readers::havePoppler())
            continue;
        const auto pdf = renderLedgerPdf({pdfContext, input, today()});
        ASSERT_TRUE(pdf.has_value());
        const QString text = report_readers::pdfPages(*pdf).join(QLatin1Char('\n'));
        for (const qint64 figure : {hana.totalCollectedMinor, hana.depositFeeIncomeMinor,
                 hana.landlordExpenseMinor, hana.netIncomeMinor, outstanding}) {
            // Formatted with the PDF's own currency helper, so the search uses the same separators
            // and decimals as the printed figure: 2329975 becomes 23,299.75 Br.
            const QString money
                = PdfCurrencyUtil::formatCurrency(fromMinorUnits(figure), QStringLiteral("ETB"));
            EXPECT_TRUE(text.contains(money)) << money.toStdString();
        }
    }
}
