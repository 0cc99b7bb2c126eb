/*
 * Checks the tax arithmetic without any window: amount texts go in, and deductions, taxable
 * income, tax and a readable formula come out. The tests start from one set of inputs for an
 * individual owner and change only what they are about. The country never reaches the calculation
 * itself, only its bracket rows do, so one function covers a corporate rate, a flat rate, a lookup
 * in the country's table and a slice by slice sum over custom rows. The last tests cover the
 * totals of a period and the currency used for display.
 */
#include "features/reports/data/tax/tax_calculation.h"

#include "core/number_formatter.h"

#include <gtest/gtest.h>

using namespace tax;

namespace {

// The calculation takes this text and the money formatter from its caller, so a test can compare
// the whole formula literally.
const QString noTax = QStringLiteral("No Tax Payable");

QString birr(double amount)
{
    return core::NumberFormatter::formatCurrency(amount, QStringLiteral("Br"));
}

QString dollars(double amount)
{
    return core::NumberFormatter::formatCurrency(amount, QStringLiteral("$"));
}

// Owner type, deduction method, calculation method and bracket source stay at their defaults,
// which the tests below rely on: an individual with itemized deductions, taxed by the country's
// own brackets.
TaxSheetInputs individual(const char *income, const char *country = "ET")
{
    TaxSheetInputs inputs;
    inputs.totalIncome = QString::fromLatin1(income);
    inputs.propertyExpenses = QStringLiteral("0");
    inputs.standardDeductionPercent = QStringLiteral("50");
    inputs.corporateRatePercent = QStringLiteral("30");
    inputs.individualFlatRatePercent = QStringLiteral("10");
    inputs.bracketRows = rowsFromBrackets(TaxBracketUtility::getTaxBrackets(QString::fromLatin1(country)));
    return inputs;
}

} // namespace

TEST(TaxCalculation, ParsesAmountTexts)
{
    EXPECT_DOUBLE_EQ(parseCurrency(QStringLiteral("1,250,000.50")), 1250000.5);
    EXPECT_DOUBLE_EQ(parseCurrency(QStringLiteral("  42 ")), 42);
    EXPECT_DOUBLE_EQ(parseCurrency(QStringLiteral("abc")), 0);
    EXPECT_DOUBLE_EQ(parseCurrency(QString()), 0);
    EXPECT_DOUBLE_EQ(parseCurrency(QStringLiteral("inf")), 0);
}

TEST(TaxCalculation, CorporateDeductsEveryExpenseWhateverTheMethod)
{
    TaxSheetInputs inputs = individual("1,000,000");
    inputs.ownerType = OwnerType::corporate;
    // Would deduct 50%, or 500,000, if it applied. For a corporate owner the real expenses count
    // instead: 200,000 + 50,000 + 30,000 = 280,000, which leaves 720,000 to tax.
    inputs.deductionMethod = DeductionMethod::standard;
    inputs.propertyExpenses = QStringLiteral("200000");
    inputs.additionalExpenses = {{QStringLiteral("Audit"), 50000, QStringLiteral("a")},
        {QStringLiteral("Paint"), 30000, QStringLiteral("b")}};
    const TaxCalculation result = calculateTax(inputs, birr, noTax);
    EXPECT_DOUBLE_EQ(result.totalDeductions, 280000);
    EXPECT_DOUBLE_EQ(result.taxableIncome, 720000);
    EXPECT_DOUBLE_EQ(result.calculatedTax, 216000);
    EXPECT_EQ(result.appliedFormula, QStringLiteral("720,000 Br * 30%"));
    EXPECT_DOUBLE_EQ(result.netIncomeAfterTax(), 1000000 - 280000 - 216000);
}

TEST(TaxCalculation, StandardDeductionIgnoresRecordedExpenses)
{
    TaxSheetInputs inputs = individual("300000");
    inputs.deductionMethod = DeductionMethod::standard;
    inputs.propertyExpenses = QStringLiteral("120000");
    inputs.additionalExpenses = {{QStringLiteral("Roof"), 10000, QStringLiteral("r")}};
    const TaxCalculation result = calculateTax(inputs, birr, noTax);
    // Half of 300,000. The 130,000 of recorded expenses are not deducted, yet the additional
    // 10,000 are still summed and reported in their own total.
    EXPECT_DOUBLE_EQ(result.totalDeductions, 150000);
    EXPECT_DOUBLE_EQ(result.taxableIncome, 150000);
    EXPECT_DOUBLE_EQ(result.additionalExpensesTotal, 10000);
}

TEST(TaxCalculation, QuickDeductionLookup)
{
    struct Case {
        const char *income;
        const char *country;
        double tax;
        const char *formula;
    };
    // The whole income is multiplied by the rate of the row it falls in, and a fixed amount is
    // taken off for the cheaper rows below: 80,000 at 20% is 16,000, less 6,000 gives 10,000. An
    // income equal to a row's maximum stays in that row, as 48,000 does at 15%.
    const Case cases[] = {
        {"80000", "ET", 10000, "(80,000 Br * 20.0%) - 6,000 Br"},
        {"20000", "ET", 0, "(20,000 Br * 0.0%) - 0 Br"},
        {"0", "ET", 0, "(0 Br * 0.0%) - 0 Br"},
        // A figure with cents shows them, so the line adds up to the tax beside it.
        {"24000.01", "ET", 0, "(24,000.01 Br * 15.0%) - 3,600 Br"},
        {"291999.75", "ET", 77599.91, "(291,999.75 Br * 35.0%) - 24,600 Br"},
        {"48000", "ET", 3600, "(48,000 Br * 15.0%) - 3,600 Br"},
        {"200000", "ET", 45400, "(200,000 Br * 35.0%) - 24,600 Br"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.income);
        const TaxCalculation result = calculateTax(individual(c.income, c.country), birr, noTax);
        // A cent of tolerance, because 24,000.01 at 15% less 3,600 leaves 0.0015, and 291,999.75
        // comes to 77,599.9125.
        EXPECT_NEAR(result.calculatedTax, c.tax, 0.01);
        EXPECT_EQ(result.appliedFormula, QString::fromUtf8(c.formula));
    }
    // 11,600.50 in the United States table lies between two rows; it pays about 12% on the 0.50.
    const TaxCalculation gap = calculateTax(individual("11600.5", "US"), dollars, noTax);
    EXPECT_DOUBLE_EQ(gap.calculatedTax, 1160.06);
}

TEST(TaxCalculation, ExpensesAboveIncomeGiveNoTax)
{
    TaxSheetInputs inputs = individual("50000");
    inputs.propertyExpenses = QStringLiteral("90000");
    const TaxCalculation result = calculateTax(inputs, birr, noTax);
    // Deductions of 90,000 exceed the income of 50,000, and the taxable income stops at 0 instead
    // of going negative.
    EXPECT_DOUBLE_EQ(result.taxableIncome, 0);
    EXPECT_DOUBLE_EQ(result.calculatedTax, 0);
    // The lookup still finds the first row for 0 and writes its formula; the "No Tax Payable" text
    // belongs to custom rows, as the next test shows.
    EXPECT_EQ(result.appliedFormula, QStringLiteral("(0 Br * 0.0%) - 0 Br"));
}

TEST(TaxCalculation, CustomRowsAreTakenSliceBySliceFromThePreviousMaximum)
{
    TaxSheetInputs inputs = individual("20000", "US");
    inputs.useDefaultBrackets = false;
    const TaxCalculation custom = calculateTax(inputs, dollars, noTax);
    // 11,600 at 10% and 8,400 at 12%: the same 2,168 as the quick-deduction lookup.
    EXPECT_DOUBLE_EQ(custom.calculatedTax, 2168);
    EXPECT_EQ(custom.appliedFormula, QStringLiteral("($ 11,600 * 10.0%) + ($ 8,400 * 12.0%)"));
    inputs.useDefaultBrackets = true;
    EXPECT_DOUBLE_EQ(calculateTax(inputs, dollars, noTax).calculatedTax, 2168);

    TaxSheetInputs nothing = individual("0", "US");
    nothing.useDefaultBrackets = false;
    // With custom rows an income of 0 fills no slice, so there are no parts to join and the
    // caller's text is shown.
    EXPECT_EQ(calculateTax(nothing, dollars, noTax).appliedFormula, noTax);

    TaxSheetInputs ethiopia = individual("30000");
    ethiopia.useDefaultBrackets = false;
    const TaxCalculation zeroFirst = calculateTax(ethiopia, birr, noTax);
    // The slice begins at 24,000, the maximum of the row before, and not at its own minimum of
    // 24,000.01. So 6,000 is taxed at 15%, which gives 900 and keeps the formula free of odd
    // cents.
    EXPECT_DOUBLE_EQ(zeroFirst.calculatedTax, 900);
    // The first 24,000 at 0% is left out of the formula, as it adds nothing to the tax.
    EXPECT_EQ(zeroFirst.appliedFormula, QStringLiteral("(6,000 Br * 15.0%)"));
}

TEST(TaxCalculation, FlatRateAndSliceTexts)
{
    TaxSheetInputs inputs = individual("120000", "TZ");
    inputs.calculationMethod = IndividualCalculationMethod::flatRate;
    const TaxCalculation result = calculateTax(inputs, birr, noTax);
    EXPECT_DOUBLE_EQ(result.calculatedTax, 12000);
    EXPECT_EQ(result.appliedFormula, QStringLiteral("120,000 Br * 10%"));

    const QStringList slices
        = taxOnSliceTexts(rowsFromBrackets(TaxBracketUtility::getTaxBrackets("ET")), birr);
    // Each text is the tax on a row filled to its maximum, for example 24,000 at 15% = 3,600. The
    // last row has no maximum and shows dashes.
    EXPECT_EQ(slices, (QStringList {"0 Br", "3,600 Br", "7,200 Br", "9,000 Br", "14,400 Br", "---"}));
}

TEST(TaxCalculation, PeriodTotalsCountWholeDaysAndResolvedExpensesOnly)
{
    const core::DateTime start = core::DateTime::local(2025, 1, 1);
    // Midnight at the start of December 31, yet the payment of 23:59 that day must count and the
    // one at the next midnight must not.
    const core::DateTime end = core::DateTime::local(2025, 12, 31);
    lease::Payment lastMinute;
    lastMinute.actualPayedDate = core::DateTime::local(2025, 12, 31, 23, 59);
    lastMinute.paidAmount = 100000.10;
    lease::Payment nextDay;
    nextDay.actualPayedDate = core::DateTime::local(2026, 1, 1);
    nextDay.paidAmount = 5;
    lease::Payment undated;
    undated.paidAmount = 7;
    lease::Payment cents;
    cents.actualPayedDate = core::DateTime::local(2025, 3, 1);
    cents.paidAmount = 24999.90;

    properties::PropertyLog resolved;
    resolved.logType = core::LogType::expense;
    resolved.amount = 300.25;
    resolved.createdAt = core::DateTime::local(2024, 5, 1);
    resolved.resolvedAt = core::DateTime::local(2025, 6, 1);
    // Created inside the period but never resolved, while the expense it is copied from was
    // created in 2024 and resolved in 2025. Only the date of resolution decides.
    properties::PropertyLog open = resolved;
    open.resolvedAt.reset();
    open.createdAt = core::DateTime::local(2025, 6, 1);
    properties::PropertyLog issue = resolved;
    // Same dates and amount as the counted expense, so only its type keeps it out.
    issue.logType = core::LogType::issue;

    const PeriodTotals totals
        = periodTotals({lastMinute, nextDay, undated, cents}, {resolved, open, issue}, start, end);
    // 100,000.10 + 24,999.90 summed in cents, where whole numbers add up exactly. The undated 7
    // and the 5 of the next year are missing from it.
    EXPECT_EQ(totals.incomeMinor, 12500000);
    EXPECT_EQ(totals.incomeText(), QStringLiteral("125000.00"));
    EXPECT_EQ(totals.propertyExpensesText(), QStringLiteral("300.25"));
}

TEST(TaxCalculation, BaseCurrencyFallsBackToThePlaceholder)
{
    const QList<core::Country> catalogue {
        {QStringLiteral("ET"), QStringLiteral("Ethiopia"), QStringLiteral("+251"), {},
            {{QStringLiteral("ETB"), QStringLiteral("Ethiopian Birr"), QStringLiteral("Br")}},
            QStringLiteral("ETB")}};
    EXPECT_EQ(baseCurrency(QStringLiteral("ETB"), catalogue).symbol, QStringLiteral("Br"));
    // A code the catalogue does not have gives a placeholder currency and not an error, so amounts
    // can still be shown.
    const core::Currency missing = baseCurrency(QStringLiteral("XYZ"), catalogue);
    EXPECT_EQ(missing.code, QStringLiteral("ERR"));
    // The generic sign goes before the amount, while Br goes after it.
    EXPECT_EQ(formatTaxMoney(80000, missing), QStringLiteral("¤ 80,000"));
    EXPECT_EQ(
        formatTaxMoney(80000, baseCurrency(QStringLiteral("ETB"), catalogue)), QStringLiteral("80,000 Br"));
}
