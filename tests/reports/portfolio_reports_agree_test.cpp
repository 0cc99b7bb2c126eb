/*
 * Renders one small portfolio as a workbook and as PDFs and compares what can be read back from
 * them. The first test builds a PeriodReportModel, checks its totals against its own rows, then
 * looks for the same five figures in the workbook's cells and the PDF's text, over five mixes of
 * period, calendar and language. The second renders three kinds of PDF from one context and reads
 * their metadata and header link. Both create a FixedToday before capturing a context, so what
 * counts as due does not depend on the day of the run.
 */
#include "features/reports/data/ledger_pdf.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/period_report_data.h"
#include "features/reports/data/period_report_pdf.h"
#include "features/reports/data/period_report_workbook.h"
#include "features/reports/data/report_financials.h"
#include "features/reports/data/report_worker.h"
#include "features/reports/data/tax/tax_report.h"

#include "reports/report_fixture.h"
#include "reports/report_readers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace reports;
using namespace report_fixture;
using report_readers::Workbook;

namespace {

// Turns a zero-based index into column letters. Letters have no zero digit, so the index is
// shifted to count from 1 and each round takes 1 away before dividing: 0 gives A, 25 gives Z, and
// 26 becomes 27, which yields A and leaves 1, which yields a second A, so AA.
QString column(int index)
{
    QString name;
    for (++index; index > 0; index = (index - 1) / 26)
        name.prepend(QChar('A' + (index - 1) % 26));
    return name;
}

// The sum of one column of a sheet's data rows, from row 2 down to the first empty row.
double columnSum(const Workbook &book, const QString &sheet, int col)
{
    double total = 0;
    // Column A alone decides where the data ends, so a row needs a value there to be counted.
    for (int row = 2; !book.cell(sheet, QStringLiteral("A%1").arg(row)).isEmpty(); ++row) {
        const QString value = book.cell(sheet, column(col) + QString::number(row));
        if (value != QLatin1String("-"))
            total += value.toDouble();
    }
    return total;
}

// The fixture's portfolio with a lease that starts in June, a partial payment and a second
// pending expense on the building.
PeriodReportInput portfolioWithExtras()
{
    PeriodReportInput input = portfolio();
    input.tenants.append(tenant("t4", "Selam", "Bekele"));
    // The copies keep what is not set below, such as the one-month cycle. The new ids must agree
    // with each other: a4 reaches tenant t4 and room r102 only through c4.
    lease::Contract future = input.contracts[0];
    future.contractId = QStringLiteral("c4");
    future.tenantId = QStringLiteral("t4");
    future.propertyId = QStringLiteral("r102");
    // June lies after the fixed today of 20 March, so none of this lease's rent has fallen due.
    future.contractStartDate = core::DateTime::local(2025, 6, 1);
    future.contractEndDate = core::DateTime::local(2026, 6, 1);
    input.contracts.append(future);
    lease::Agreement agreement = input.agreements[0];
    agreement.agreementId = QStringLiteral("a4");
    agreement.contractId = QStringLiteral("c4");
    agreement.rentPrice = 8000.5;
    input.agreements.append(agreement);
    input.logs.append(
        expense("e4", "blockA", "Stair lights", 350.75, core::DateTime::local(2025, 3, 12), std::nullopt));
    return input;
}

} // namespace

// The PDF and the workbook of one period show the same figures, each the sum of the rows listed:
// month and year, both calendars, both languages.
TEST(PortfolioReports, PdfAndWorkbookShowTheSameFiguresAndEachTotalIsItsRows)
{
    const FixedToday fixed;
    struct Case {
        bool monthly;
        bool ethiopian;
        AppLocale locale;
    };
    const Case cases[] = {
        {true, false, AppLocale::en},
        {false, false, AppLocale::en},
        {true, true, AppLocale::am},
        {false, true, AppLocale::am},
        {false, true, AppLocale::en},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.monthly ? "monthly " : "yearly ")
            + (c.ethiopian ? "Ethiopian " : "Gregorian ") + (c.locale == AppLocale::am ? "am" : "en"));
        PeriodReportInput input = portfolioWithExtras();
        input.monthly = c.monthly;
        // The two contexts differ only in the PDF assets. Language and calendar must be the same,
        // or the figures and labels of the two files could not be compared.
        const ReportRenderContext pdfContext = context(input.properties, true, c.locale, c.ethiopian);
        const ReportRenderContext bookContext = context(input.properties, false, c.locale, c.ethiopian);

        PeriodReportModel model;
        int month = 0;
        {
            // The month has to be read while the scope is alive, because its number depends on the
            // calendar: 10 March 2025 is in month 3 of the Gregorian year and month 7 of the
            // Ethiopian one.
            const ReportCalendarScope scope(bookContext);
            const ReportDataIndex index(input.agreements, input.payments, input.logs);
            auto built = buildPeriodReport(input, bookContext, index);
            // A failed ASSERT leaves the whole test, not just this case, so an absent report is
            // not dereferenced.
            ASSERT_TRUE(built.has_value());
            model = *built;
            month = core::EthiopianCalendarService::getMonth(input.periodDate);
        }

        // Each total is the sum of its rows; outstanding holds only what fell due by today.
        qint64 collected = 0, resolved = 0, pending = 0, outstanding = 0;
        for (const CollectedRow &row : model.collected)
            collected += row.amountMinor;
        // A resolved date decides the sum, so each expense lands in exactly one of the two.
        for (const ExpenseRow &row : model.expenses)
            (row.resolvedDate ? resolved : pending) += row.amountMinor;
        for (const DueRow &row : model.outstanding) {
            outstanding += row.amountMinor;
            // Zero means due today. The first rent of the June lease would stand at 73 days and
            // fail here.
            EXPECT_LE(row.daysUntilDue, 0);
        }
        EXPECT_EQ(model.totalCollectedMinor, collected);
        EXPECT_EQ(model.totalResolvedMinor, resolved);
        // Both open expenses of the building, the lift service raised in November too.
        EXPECT_EQ(model.totalPendingMinor, pending);
        // In minor units: 700 for the tower, 2,400 for the lift service and 350.75 for the stair
        // lights. The sum is the same for month and year in both calendars, so an open expense
        // stays pending whatever period it was raised in.
        EXPECT_EQ(pending, 70000 + 240000 + 35075);
        EXPECT_EQ(model.totalOutstandingMinor, outstanding);
        // Pending expenses do not lower the net income; only resolved ones do.
        EXPECT_EQ(model.netIncomeMinor, collected - resolved);

        auto bookFuture = generatePeriodWorkbook({bookContext, input});
        bookFuture.waitForFinished();
        const auto bytes = bookFuture.result();
        ASSERT_TRUE(bytes.has_value());
        const Workbook book = report_readers::readWorkbook(*bytes);
        const QString d = QStringLiteral("Dashboard");
        // The order must follow the Dashboard's rows: the first figure is read from B7, the last
        // from B11.
        const qint64 figures[] = {model.totalCollectedMinor, model.totalResolvedMinor,
            model.totalPendingMinor, model.totalOutstandingMinor, model.netIncomeMinor};
        // The tolerance is a tenth of one minor unit, so a difference of a single cent fails.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(
                book.cell(d, QStringLiteral("B%1").arg(7 + i)).toDouble(), fromMinorUnits(figures[i]), 0.001)
                << "Dashboard row " << 7 + i;

        // The sheets add up to the Dashboard: the roll's column of the month (or its year total)
        // is the rent collected, the Outstanding sheet's totals the outstanding rent.
        const int months = c.ethiopian ? 13 : 12;
        // The roll is taken by its position, the eighth sheet, not by name.
        const QString roll = book.sheetNames.value(7);
        // Month columns start at index 5 and the year total follows the last month. Gregorian
        // March is index 7, column H, and Ethiopian month 7 is index 11, column L. The totals are
        // at 17 (R) or, with thirteen months, 18 (S).
        const int rollColumn = c.monthly ? 5 + month - 1 : 5 + months;
        EXPECT_NEAR(columnSum(book, roll, rollColumn), fromMinorUnits(model.totalCollectedMinor), 0.001);
        // Read at the total column in monthly cases too, because the model's outstanding rent is
        // compared as a whole.
        EXPECT_NEAR(columnSum(book, QStringLiteral("Outstanding"), 5 + months),
            fromMinorUnits(model.totalOutstandingMinor), 0.001);
        // Every tenant who paid in the period is on the roll.
        for (const CollectedRow &row : model.collected) {
            bool found = false;
            for (int r = 2; !book.cell(roll, QStringLiteral("A%1").arg(r)).isEmpty(); ++r)
                found = found || book.cell(roll, QStringLiteral("C%1").arg(r)) == tenantFullName(row.tenant);
            EXPECT_TRUE(found) << tenantFullName(row.tenant).toStdString();
        }

        // An Amharic workbook's headings and labels are Amharic.
        if (c.locale == AppLocale::am) {
            const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
            for (const QString &sheet : book.sheetNames) {
                // Columns A to T reach past S, the furthest total read above. A blank cell holds
                // no Latin letter and passes.
                for (int col = 0; col < 20; ++col) {
                    const QString header = book.cell(sheet, column(col) + QStringLiteral("1"));
                    EXPECT_FALSE(header.contains(latin))
                        << sheet.toStdString() << ": " << header.toStdString();
                }
            }
            for (const QString ref :
                {"A3", "A4", "A6", "A7", "A8", "A9", "A10", "A11", "A13", "A14", "B14", "F14"})
                EXPECT_FALSE(book.cell(d, ref).contains(latin))
                    << ref.toStdString() << ": " << book.cell(d, ref).toStdString();
        }

        // Without the tools only the PDF half of the case is skipped; the workbook checks above
        // have already run.
        if (!report_readers::havePoppler())
            continue;
        auto pdfFuture = generatePeriodReportPdf({pdfContext, input, QStringLiteral("ETB")});
        pdfFuture.waitForFinished();
        const auto pdf = pdfFuture.result();
        ASSERT_TRUE(pdf.has_value());
        const QString text = report_readers::pdfPages(*pdf).join(QLatin1Char('\n'));
        // A match shows that the amount is printed somewhere in the PDF, not which label it
        // belongs to.
        for (const qint64 figure : figures) {
            const QString money
                = PdfCurrencyUtil::formatCurrency(fromMinorUnits(figure), QStringLiteral("ETB"));
            EXPECT_TRUE(text.contains(money)) << money.toStdString();
        }
        EXPECT_TRUE(text.contains(QStringLiteral("Stair lights")));
        EXPECT_TRUE(text.contains(QStringLiteral("Lift service")));
    }
}

// Every PDF names itself: its title, the workspace as its author and a subject, and the site
// address in its header is a link.
TEST(PortfolioReports, EveryPdfCarriesItsTitleAuthorSubjectAndASiteLink)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdfinfo) is not installed";
    const FixedToday fixed;
    const PeriodReportInput input = portfolio();
    // One context serves all three renderers, so it is captured with the ledger's extra keys as
    // well.
    ReportRenderContext reportContext
        = context(input.properties, true, AppLocale::en, false, ledgerReportKeys());
    // The ampersand tests escaping: the XML metadata must carry it as an entity, as the check
    // below expects.
    reportContext.workspaceName = QStringLiteral("Girma & Sons Estates");

    LedgerReportInput ledger;
    ledger.properties = input.properties;
    ledger.contracts = {input.contracts[0]};
    ledger.agreements = input.agreements;
    ledger.payments = input.payments;
    ledger.tenants = input.tenants;
    tax::TaxJob taxJob;
    taxJob.context = reportContext;
    // This one date is expected as both ends of the tax period in the subject.
    taxJob.reportDate = core::DateTime::local(2025, 12, 31);
    taxJob.properties = input.properties;

    struct Case {
        const char *name;
        lease::RentalResult<QByteArray> pdf;
        QString title;
        QString subject;
    };
    // All three PDFs are rendered while the array is built; a failed one is reported in the loop
    // under its case name.
    const Case cases[] = {
        {"monthly", renderPeriodReportPdf({reportContext, input, QStringLiteral("ETB")}),
            QStringLiteral("Monthly Report - March 2025"), QStringLiteral("Financial Summary - March 2025")},
        {"ledger", renderLedgerPdf({reportContext, ledger, today()}), QStringLiteral("Rental Ledger"),
            QStringLiteral("Contract #1 - Hana Girma")},
        {"tax", tax::renderTaxReport(taxJob), QStringLiteral("Yearly Tax Report"),
            QStringLiteral("Tax Period: Dec 31, 2025 – Dec 31, 2025")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.pdf.has_value());
        const QString info = report_readers::pdfInfo(*c.pdf);
        // Escaping makes the title match letter by letter, and the line break after it rejects a
        // title with extra text at the end.
        EXPECT_TRUE(info.contains(QRegularExpression(
            QStringLiteral("Title:\\s+") + QRegularExpression::escape(c.title) + QStringLiteral("\\n"))))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QStringLiteral("<rdf:li>Girma &amp; Sons Estates</rdf:li>")))
            << info.toStdString();
        EXPECT_TRUE(info.contains(c.subject.toHtmlEscaped())) << info.toStdString();
        // This searches the file's raw bytes, not its page text, so it finds the link only if its
        // action is written outside a compressed stream.
        EXPECT_TRUE(c.pdf->contains("/URI (https://tavenor.app)")) << c.name;
    }
}
