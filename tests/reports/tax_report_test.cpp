/*
 * Checks the tax report from the request the sheet builds to the text of the finished PDF. A
 * helper fills in the sheet's inputs, another runs the same calculation the sheet uses and packs
 * the result with a sample portfolio into a job. The first tests read the request and the entries
 * taken from that job; the others render it, directly or through a future, and search the text
 * that poppler extracts. The typed income differs from the sum of the sample payments on purpose,
 * so the tests can tell the two figures apart.
 */
#include "features/reports/data/tax/tax_report.h"

#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/report_financials.h"

#include "core/number_formatter.h"

#include "reports/report_fixture.h"
#include "reports/report_readers.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tax;
using namespace report_fixture;

namespace {

// The itemized deductions are 1,500.25 + 4,000 + 2,500 = 8,000.25, which leaves 291,999.75 of the
// 300,000 taxable. Those cents must survive into the formula and the columns of the report.
TaxSheetInputs sheet(OwnerType owner, DeductionMethod method)
{
    TaxSheetInputs inputs;
    inputs.totalIncome = QStringLiteral("300,000");
    inputs.propertyExpenses = QStringLiteral("1500.25");
    inputs.standardDeductionPercent = QStringLiteral("50");
    inputs.corporateRatePercent = QStringLiteral("30");
    inputs.individualFlatRatePercent = QStringLiteral("10");
    inputs.bracketRows = rowsFromBrackets(TaxBracketUtility::getTaxBrackets(QStringLiteral("ET")));
    inputs.ownerType = owner;
    inputs.deductionMethod = method;
    inputs.additionalExpenses = {{QStringLiteral("Accountant"), 4000, QStringLiteral("x1")},
        {QStringLiteral("Insurance"), 2500, QStringLiteral("x2")}};
    return inputs;
}

// Builds a complete job on each call, so a test may change its copy freely. The locale and the
// calendar go into the context only; the request is the same for every language.
TaxJob job(const TaxSheetInputs &inputs, AppLocale locale = AppLocale::en, bool ethiopian = false)
{
    const reports::PeriodReportInput data = portfolio();
    TaxJob job;
    job.context = context(data.properties, true, locale, ethiopian);
    job.reportDate = core::DateTime::local(2025, 12, 31);
    // The result is worked out here, before a test edits the job. Clearing payments later changes
    // what the report lists but not the income or the tax.
    const TaxCalculation result = calculateTax(
        inputs, [](double v) { return core::NumberFormatter::formatCurrency(v, QStringLiteral("Br")); },
        QStringLiteral("No Tax Payable"));
    job.request = buildTaxReportRequest(inputs, result, core::DateTime::local(2025, 1, 1),
        core::DateTime::local(2025, 12, 31), QStringLiteral("ET"));
    job.payments = data.payments;
    job.agreements = data.agreements;
    job.contracts = data.contracts;
    job.tenants = data.tenants;
    job.properties = data.properties;
    job.logs = data.logs;
    return job;
}

QString readText(const QByteArray &pdf)
{
    return report_readers::pdfPages(pdf).join(QLatin1Char('\n'));
}

// A page ends on a row or a total, never on a heading whose rows start on the next page.
void expectNoHeadingAtAPageEnd(const QStringList &pages)
{
    // With a single page the loop below would check nothing and pass, so the sample must be long
    // enough to break across pages.
    ASSERT_GT(pages.size(), 1);
    for (qsizetype i = 0; i + 1 < pages.size(); ++i) {
        // Rows and totals end with an amount in Br and headings do not, so the last line above the
        // footer shows which of them closed the page. The final page is left out, since nothing
        // follows it.
        const QString last = report_readers::lastLineAboveFooter(pages[i]);
        EXPECT_TRUE(last.endsWith(QStringLiteral(" Br")))
            << "page " << i + 1 << " ends on " << last.toStdString();
    }
}

} // namespace

TEST(TaxReport, RequestCarriesTheSheetAndCorporateIsAlwaysItemized)
{
    TaxSheetInputs corporate = sheet(OwnerType::corporate, DeductionMethod::standard);
    const TaxJob corp = job(corporate);
    EXPECT_EQ(corp.request.ownerType, QStringLiteral("OwnerType.corporate"));
    // The sheet asked for the standard deduction, but corporate tax deducts real expenses, so the
    // request says itemized and the report describes what was calculated.
    EXPECT_EQ(corp.request.deductionMethod, QStringLiteral("DeductionMethod.itemized"));
    EXPECT_TRUE(corp.request.taxBrackets.isEmpty());
    EXPECT_DOUBLE_EQ(corp.request.corporateRate, 0.3);
    // Set only when an individual is taxed at a flat rate, as in the last case of this test.
    EXPECT_FALSE(corp.request.individualFlatRate);
    // Carried over as a fraction even though the itemized deduction does not use it.
    EXPECT_DOUBLE_EQ(corp.request.standardDeductionRate, 0.5);
    EXPECT_EQ(corp.request.countryName, QStringLiteral("Ethiopia"));

    const TaxJob individual = job(sheet(OwnerType::individual, DeductionMethod::itemized));
    ASSERT_EQ(individual.request.taxBrackets.size(), 6);
    // The open end of the last bracket is a real infinity in the request, not the sign shown in
    // the sheet.
    EXPECT_TRUE(std::isinf(individual.request.taxBrackets.back().max));

    TaxSheetInputs flat = sheet(OwnerType::individual, DeductionMethod::itemized);
    flat.calculationMethod = IndividualCalculationMethod::flatRate;
    EXPECT_DOUBLE_EQ(*job(flat).request.individualFlatRate, 0.1);
    EXPECT_TRUE(job(flat).request.taxBrackets.isEmpty());
    // Only the year of the date goes into the name.
    EXPECT_EQ(taxReportFileName(core::DateTime::local(2025, 3, 1)), QStringLiteral("Tax_Report_2025"));
}

TEST(TaxReport, EntriesOfThePeriod)
{
    TaxJob data = job(sheet(OwnerType::individual, DeductionMethod::itemized));
    // A payment with neither its own property nor a contract's is placed through its agreement.
    lease::Payment loose;
    loose.agreementId = QStringLiteral("nowhere");
    loose.actualPayedDate = core::DateTime::local(2025, 12, 31, 23, 59);
    loose.paidAmount = 10;
    lease::Agreement floating;
    // Joined to the payment only by the agreement id. Its property is the single way to place the
    // payment, which names neither a property nor a contract.
    floating.agreementId = QStringLiteral("nowhere");
    floating.propertyId = QStringLiteral("r102");
    data.agreements.append(floating);
    data.payments.append(loose);
    // Differs from the counted payment in its date alone, so it can be missing for no other
    // reason: midnight of January 1 already lies outside the period.
    lease::Payment late = loose;
    late.actualPayedDate = core::DateTime::local(2026, 1, 1);
    data.payments.append(late);

    const reports::PropertyIndex properties(data.properties);
    const QList<IncomeEntry> income = incomeEntries(data, properties);
    // p3 was paid in 2024; the five others count, the last at 23:59 on the period's last day.
    ASSERT_EQ(income.size(), 5);
    // The added payment leads to no tenant, so a dash stands in the tenant column.
    EXPECT_EQ(income.back().tenant, QStringLiteral("-"));
    EXPECT_EQ(income[2].tenant, QStringLiteral("Dawit"));
    const auto expenses = expenseEntries(data, properties);
    // Checked before the list is used, since reading an empty result would be undefined.
    ASSERT_TRUE(expenses.has_value());
    ASSERT_EQ(expenses->size(), 1);
    EXPECT_EQ(expenses->front().title, QStringLiteral("Plumbing repair"));
}

TEST(TaxReport, ReadsAsTheTaxReport)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    const auto pdf = renderTaxReport(job(sheet(OwnerType::individual, DeductionMethod::itemized)));
    // Rendering can end without a document, so the test stops here before the bytes are read.
    ASSERT_TRUE(pdf.has_value());
    report_readers::saveSample(QStringLiteral("tax-report.pdf"), *pdf);
    const QStringList pages = report_readers::pdfPages(*pdf);
    expectNoHeadingAtAPageEnd(pages);
    for (qsizetype i = 0; i < pages.size(); ++i)
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 / %2").arg(i + 1).arg(pages.size())));
    const QString all = pages.join(QLatin1Char('\n'));
    for (const char *expected :
        {"Yearly Tax Report", "Tax Period: Jan 1, 2025 – Dec 31, 2025", "Gross Income", "300,000 Br",
            "Individual (Standard Brackets)", "Itemized", "Collected Payments", "Expense Breakdown",
            "Building: Tower", "Owner: Sara Tesfaye", "Plumbing repair", "Total Income", "Total Deductions",
            "Accountant", "Tax Brackets Used", "Over 168,000.00 Br", "35.0%", "Applied Formula",
            "Tax Jurisdiction: Ethiopia", "Disclaimer:", "for estimation purposes only"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
    }
    // The typed gross income reads as typed, beside what the payments listed add up to.
    const TaxJob data = job(sheet(OwnerType::individual, DeductionMethod::itemized));
    const reports::PropertyIndex properties(data.properties);
    // Summed from the same entries the report lists and kept in cents, so the expected text does
    // not depend on hard-coded sample amounts.
    qint64 listed = 0;
    for (const IncomeEntry &entry : incomeEntries(data, properties))
        listed += entry.amountMinor;
    // 300,000.00 in cents. Were both sums equal, the checks below could not tell a report that
    // printed the typed figure twice from a correct one.
    ASSERT_NE(listed, 30000000);
    const QString listedMoney
        = reports::PdfCurrencyUtil::formatCurrency(reports::fromMinorUnits(listed), QStringLiteral("ETB"));
    // Runs of spaces and line breaks become single spaces, so a label and its amount can be
    // matched as one phrase however the columns were laid out.
    const QString flat = all.simplified();
    // Typed and listed figures read as one column, with the cents of the listed payments.
    EXPECT_TRUE(flat.contains(QStringLiteral("Gross Income — entered in the tax sheet 300,000.00 Br")))
        << flat.toStdString();
    EXPECT_TRUE(flat.contains(QStringLiteral("Collected Payments — listed below ") + listedMoney));
    // The formula's figures are those of the summary, so a reader can redo the tax.
    EXPECT_TRUE(flat.contains(QStringLiteral("(291,999.75 Br * 35.0%) - 24,600 Br")));
    // A column shows its amounts with the same decimals: a group whose payments have cents, the
    // deductions beside an expense with cents, the bracket table's bounds.
    for (const char *line :
        {"Accountant 4,000.00 Br", "Insurance 2,500.00 Br", "Total Deductions 8,000.25 Br",
            "0.00 Br – 24,000.00 Br", "24,000.01 Br – 48,000.00 Br", "Total Income 24,000 Br"})
        EXPECT_TRUE(flat.contains(QString::fromUtf8(line))) << line;
    // An embedded font travels with the file, so the report looks the same where the font is not
    // installed.
    EXPECT_TRUE(report_readers::allFontsEmbedded(report_readers::pdfFonts(*pdf)));
}

TEST(TaxReport, CorporateAndStandardTexts)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    // The standard deduction is requested on purpose: neither its label nor a bracket table may
    // turn up in a corporate report.
    const auto corporate = renderTaxReport(job(sheet(OwnerType::corporate, DeductionMethod::standard)));
    ASSERT_TRUE(corporate.has_value());
    const QString corp = readText(*corporate);
    EXPECT_TRUE(corp.contains(QStringLiteral("Corporate (Flat Rate: 30%)")));
    EXPECT_FALSE(corp.contains(QStringLiteral("Standard (50%)")));
    EXPECT_FALSE(corp.contains(QStringLiteral("Tax Brackets Used")));

    TaxJob standard = job(sheet(OwnerType::individual, DeductionMethod::standard));
    // Without a country the report must leave out the jurisdiction line altogether and not print
    // its label with nothing behind it.
    standard.request.countryName.clear();
    // No payments leaves the income list empty, which brings up the "No Activity For This Period"
    // text, while the typed income of 300,000 still gives figures.
    standard.payments.clear();
    const auto pdf = renderTaxReport(standard);
    ASSERT_TRUE(pdf.has_value());
    const QString text = readText(*pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Standard (50%)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Standard Deduction (50% of Income)")));
    // Half of 300,000, which is both the deduction and the taxable income that remains.
    EXPECT_TRUE(text.contains(QStringLiteral("150,000 Br")));
    EXPECT_TRUE(text.contains(QStringLiteral("No Activity For This Period")));
    EXPECT_FALSE(text.contains(QStringLiteral("Tax Jurisdiction")));
}

TEST(TaxReport, AmharicOnAWorker)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    // Takes the path that returns a future, where the tests above render directly. The job is
    // passed as a temporary, so nothing in this function has to keep it alive.
    auto future = generateTaxReportPdf(
        job(sheet(OwnerType::individual, DeductionMethod::itemized), AppLocale::am, true));
    // Blocks until the document is ready, which keeps the checks that follow in plain order.
    future.waitForFinished();
    const auto pdf = future.result();
    ASSERT_TRUE(pdf.has_value());
    report_readers::saveSample(QStringLiteral("tax-report-am.pdf"), *pdf);
    expectNoHeadingAtAPageEnd(report_readers::pdfPages(*pdf));
    const QString text = readText(*pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("ዓመታዊ የግብር ሪፖርት")));
    // Every text of the report in Amharic, the brackets, the note and the disclaimer too.
    for (const char *english : {"Standard Brackets", "Over ", "Disclaimer", "This report", "Tax Jurisdiction",
             "entered in", "listed below", "Individual"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(english))) << english;
    // The bound keeps its digits and Br in Latin script, and only the words around it are
    // translated.
    EXPECT_TRUE(text.contains(QStringLiteral("ከ168,000.00 Br በላይ")));
    // The country of the rules is named in Amharic too.
    EXPECT_TRUE(text.contains(QStringLiteral("የግብር ክልል: ኢትዮጵያ"))) << text.toStdString();
    // The request names the country in English whatever the locale, so this fails if the renderer
    // prints that name as it stands.
    EXPECT_FALSE(text.contains(QStringLiteral("Ethiopia")));
    // Latin fonts have no Ethiopic letters, so the Amharic text depends on this font being in the
    // document.
    EXPECT_TRUE(report_readers::pdfFonts(*pdf).contains(QStringLiteral("NotoSansEthiopic")));
}

// In both calendars and languages the report shows the typed gross income and, beside it, the sum
// of the payments it lists, and no ISO dates or English bracket texts in Amharic.
TEST(TaxReport, TypedAndListedFiguresInBothCalendarsAndLanguages)
{
    if (!report_readers::havePoppler())
        GTEST_SKIP() << "poppler-utils (pdftotext, pdffonts) is not installed";
    const FixedToday fixed;
    for (const LanguageAndCalendar &c : everyLanguageAndCalendar) {
        // Adds the language and calendar to each failure message, since the same lines run for
        // every pairing.
        SCOPED_TRACE(c.name());
        const TaxJob data
            = job(sheet(OwnerType::individual, DeductionMethod::itemized), c.locale, c.ethiopian);
        const reports::PropertyIndex properties(data.properties);
        qint64 listed = 0;
        // Worked out again for each job, in the same way the report gathers its list, so the
        // expected sum follows the sample data.
        for (const IncomeEntry &entry : incomeEntries(data, properties))
            listed += entry.amountMinor;
        auto future = generateTaxReportPdf(data);
        future.waitForFinished();
        const auto pdf = future.result();
        ASSERT_TRUE(pdf.has_value());
        // Flattened so that a label, its note and its amount form one line even where the page
        // wraps them.
        const QString text = readText(*pdf).simplified();
        // The listed payments have cents, so the figures beside them show theirs.
        const auto money = [](double amount) {
            // The last argument asks for two decimals even on a whole amount, so 300,000 is
            // expected as 300,000.00.
            return reports::PdfCurrencyUtil::formatCurrency(amount, QStringLiteral("ETB"), true);
        };
        // The labels come from the job's own context, so one expectation serves both languages. On
        // failure only the first 1,500 characters are printed, enough to hold the summary.
        EXPECT_TRUE(text.contains(data.context.text(QStringLiteral("grossIncome")) + QStringLiteral(" — ")
            + data.context.text(QStringLiteral("enteredInTaxSheet")) + QLatin1Char(' ') + money(300000)))
            << text.left(1500).toStdString();
        EXPECT_TRUE(text.contains(data.context.text(QStringLiteral("collectedPayments"))
            + QStringLiteral(" — ") + data.context.text(QStringLiteral("listedBelow")) + QLatin1Char(' ')
            + money(reports::fromMinorUnits(listed))));
        // Four digits, two and two joined by hyphens, as in 2025-12-31: a date printed raw and not
        // in the reader's calendar and language.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\d{4}-\\d{2}-\\d{2}"))));
    }
}
