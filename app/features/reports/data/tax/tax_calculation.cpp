/*
 * Turns the text fields of the tax sheet into deductions, taxable income, tax and a readable
 * formula, and converts bracket tables to and from their text rows. Text passes through
 * parseCurrency, amounts are rounded to qint64 minor units before they are added or subtracted,
 * and the results go back to double. calculateTax takes one of three routes: a flat rate, a lookup
 * in a table with quick deductions, or a sum over slices. Separate helpers total a period's
 * payments and expense logs as plain text that parseCurrency can read back.
 */
#include "features/reports/data/tax/tax_calculation.h"

#include "core/number_formatter.h"
#include "features/reports/data/report_financials.h"

#include <QSet>

#include <charconv>
#include <cmath>

namespace tax {

namespace {

// Written by rowsFromBrackets and compared exactly by bracketsFromRows, so both must keep using
// this one constant.
const QString infinityText = QStringLiteral("∞");

QString wholePercent(double rate)
{
    return QString::number(rate * 100, 'f', 0);
}

QString minorText(qint64 minor)
{
    // The sign is handled apart because -5 / 100 is 0 in integer division and would lose its
    // minus: -5 becomes "-0.05".
    const qint64 whole = std::abs(minor) / 100;
    const qint64 cents = std::abs(minor) % 100;
    return QStringLiteral("%1%2.%3")
        .arg(minor < 0 ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(cents, 2, 10, QLatin1Char('0'));
}

// A figure of the formula with its cents when it has any, so that a reader can redo the sum: the
// money text's symbol where it puts it, around the grouped amount.
QString exactMoney(const MoneyText &money, double amount)
{
    const qint64 minor = reports::toMinorUnits(amount);
    if (minor % 100 == 0)
        return money(amount);
    // Commas go in from the right, and i > 0 prevents a leading one: "1234567" gets them at 4 and
    // 1 and becomes "1,234,567".
    QString whole = QString::number(std::abs(minor) / 100);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    const QString digits = QStringLiteral("%1%2.%3")
                               .arg(minor < 0 ? QStringLiteral("-") : QString(), whole)
                               .arg(std::abs(minor) % 100, 2, 10, QLatin1Char('0'));
    // The text for zero serves as a template whose first "0" marks the amount's place: with "$0",
    // 1234.5 becomes "$1,234.50". This needs a formatter that writes zero as a single digit;
    // without any "0" its own text is used.
    const QString zero = money(0);
    const qsizetype at = zero.indexOf(QLatin1Char('0'));
    return at < 0 ? money(amount) : zero.left(at) + digits + zero.mid(at + 1);
}

// Tax of a progressive table at taxable income T (minor units), with the formula pieces of the
// slices that carry tax.
qint64 sliceTax(
    const QList<TaxBracket> &brackets, qint64 taxable, QStringList &pieces, const MoneyText &money)
{
    double tax = 0;
    for (qsizetype i = 0; i < brackets.size(); ++i) {
        const TaxBracket &row = brackets[i];
        // Starting at the previous row's max leaves no untaxed gap between bounds a cent apart.
        // With 0–1000 at 10 % and 1000.01 upwards at 20 %, an income of 1500 gives 1000 * 0.1 +
        // 500 * 0.2 = 200.
        const double lower = i == 0 ? row.min : brackets[i - 1].max;
        const double income = reports::fromMinorUnits(taxable);
        // Stopping here relies on rows in ascending order; later rows are not looked at.
        if (lower >= income)
            break;
        const double slice = std::min(income, row.max) - lower;
        if (slice <= 0)
            continue;
        const double part = slice * row.rate;
        tax += part;
        // Slices at rate 0 stay out of the formula. If no slice carries tax, pieces stays empty
        // and calculateTax keeps its no-tax text.
        if (part > 0)
            pieces.append(
                QStringLiteral("(%1 * %2%)").arg(exactMoney(money, slice), shortestPercent(row.rate)));
    }
    // Rounded once for the whole sum, so the slices' fractions of a cent are not lost one by one.
    return reports::toMinorUnits(tax);
}

} // namespace

QString ownerTypeText(OwnerType value)
{
    return value == OwnerType::corporate ? QStringLiteral("OwnerType.corporate")
                                         : QStringLiteral("OwnerType.individual");
}

QString deductionMethodText(DeductionMethod value)
{
    return value == DeductionMethod::standard ? QStringLiteral("DeductionMethod.standard")
                                              : QStringLiteral("DeductionMethod.itemized");
}

double parseCurrency(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    bool ok = false;
    const double value = cleaned.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

QList<TaxBracket> bracketsFromRows(const QList<BracketRowText> &rows)
{
    QList<TaxBracket> brackets;
    brackets.reserve(rows.size());
    for (const BracketRowText &row : rows) {
        // The infinity text is tested first because parseCurrency would read it as 0. Percent
        // becomes a fraction ("15" gives 0.15), and the deduction is set even for a blank field,
        // as 0.
        brackets.append({parseCurrency(row.min), row.max == infinityText ? openTop : parseCurrency(row.max),
            parseCurrency(row.ratePercent) / 100, parseCurrency(row.deduction)});
    }
    return brackets;
}

QList<BracketRowText> rowsFromBrackets(const QList<TaxBracket> &brackets)
{
    QList<BracketRowText> rows;
    for (const TaxBracket &bracket : brackets) {
        // Six significant digits hide binary noise in the rate: 0.07 * 100 is slightly above 7 but
        // reads "7".
        rows.append({QString::number(bracket.min, 'f', bracket.min == std::floor(bracket.min) ? 0 : 2),
            std::isinf(bracket.max) ? infinityText : QString::number(bracket.max, 'f', 0),
            QString::number(bracket.rate * 100, 'g', 6),
            QString::number(bracket.deduction.value_or(0), 'g', 12)});
    }
    return rows;
}

QString shortestPercent(double rate)
{
    const double value = rate * 100;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Only plain integers get ".0"; the "e" test spares exponent forms and the "n" test spares
    // "inf" and "nan".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))
        && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

TaxCalculation calculateTax(
    const TaxSheetInputs &inputs, const MoneyText &money, const QString &noTaxPayableText)
{
    TaxCalculation result;
    const qint64 incomeMinor = reports::toMinorUnits(parseCurrency(inputs.totalIncome));
    result.income = reports::fromMinorUnits(incomeMinor);
    // Stays in place when the lookup matches no row or no slice carries tax.
    result.appliedFormula = noTaxPayableText;

    qint64 additionalMinor = 0;
    for (const AdditionalExpense &expense : inputs.additionalExpenses)
        additionalMinor += reports::toMinorUnits(expense.amount);
    result.additionalExpensesTotal = reports::fromMinorUnits(additionalMinor);

    const bool corporate = inputs.ownerType == OwnerType::corporate;
    qint64 deductionsMinor = 0;
    // Corporate owners are itemized whatever the method field says. The standard method takes a
    // share of income alone: 50 % of 120000 is 60000, and entered expenses do not count.
    if (!corporate && inputs.deductionMethod == DeductionMethod::standard)
        deductionsMinor
            = reports::toMinorUnits(parseCurrency(inputs.standardDeductionPercent) / 100 * result.income);
    else
        deductionsMinor = reports::toMinorUnits(parseCurrency(inputs.propertyExpenses)) + additionalMinor;

    const qint64 taxableMinor = std::max<qint64>(0, incomeMinor - deductionsMinor);
    const double taxable = reports::fromMinorUnits(taxableMinor);
    qint64 taxMinor = 0;

    if (corporate || inputs.calculationMethod == IndividualCalculationMethod::flatRate) {
        const double rate
            = parseCurrency(corporate ? inputs.corporateRatePercent : inputs.individualFlatRatePercent) / 100;
        taxMinor = reports::toMinorUnits(taxable * rate);
        result.appliedFormula
            = QStringLiteral("%1 * %2%").arg(exactMoney(money, taxable), wholePercent(rate));
    } else if (inputs.useDefaultBrackets) {
        const QList<TaxBracket> brackets = bracketsFromRows(inputs.bracketRows);
        // The first row with max at or above the income wins, so rows must ascend; min is not
        // read. With 0–1000 at 0 % and an open row at 10 % less 100, 1000 pays 0 and 1500 pays 150
        // - 100 = 50.
        for (const TaxBracket &row : brackets) {
            if (taxable <= row.max) {
                const double deduction = row.deduction.value_or(0);
                taxMinor = reports::toMinorUnits(taxable * row.rate - deduction);
                result.appliedFormula = QStringLiteral("(%1 * %2%) - %3")
                                            .arg(exactMoney(money, taxable), shortestPercent(row.rate),
                                                exactMoney(money, deduction));
                break;
            }
        }
    } else {
        QStringList pieces;
        taxMinor = sliceTax(bracketsFromRows(inputs.bracketRows), taxableMinor, pieces, money);
        if (!pieces.isEmpty())
            result.appliedFormula = pieces.join(QStringLiteral(" + "));
    }

    result.totalDeductions = reports::fromMinorUnits(deductionsMinor);
    result.taxableIncome = taxable;
    result.calculatedTax = reports::fromMinorUnits(std::max<qint64>(0, taxMinor));
    return result;
}

QStringList taxOnSliceTexts(const QList<BracketRowText> &rows, const MoneyText &money)
{
    QStringList texts;
    const QList<TaxBracket> brackets = bracketsFromRows(rows);
    for (qsizetype i = 0; i < brackets.size(); ++i) {
        const TaxBracket &row = brackets[i];
        if (std::isinf(row.max)) {
            // Each row yields one text, so a text's index is its row's index.
            texts.append(QStringLiteral("---"));
            continue;
        }
        const double lower = i == 0 ? row.min : brackets[i - 1].max;
        const double slice = row.max - lower;
        texts.append(money(slice < 0 ? 0 : slice * row.rate));
    }
    return texts;
}

QString PeriodTotals::incomeText() const
{
    return minorText(incomeMinor);
}

QString PeriodTotals::propertyExpensesText() const
{
    return minorText(propertyExpensesMinor);
}

PeriodTotals periodTotals(const QList<lease::Payment> &payments, const QList<properties::PropertyLog> &logs,
    const core::DateTime &start, const core::DateTime &end)
{
    PeriodTotals totals;
    for (const lease::Payment &payment : payments) {
        // Each amount is rounded to minor units before it is added, and a missing one counts as 0.
        if (reports::ReportFinancials::inInclusiveDateRange(payment.actualPayedDate, start, end))
            totals.incomeMinor += reports::toMinorUnits(payment.paidAmount.value_or(0));
    }
    for (const properties::PropertyLog &log : logs) {
        if (log.logType == core::LogType::expense
            && reports::ReportFinancials::inInclusiveDateRange(log.resolvedAt, start, end))
            totals.propertyExpensesMinor += reports::toMinorUnits(log.amount.value_or(0));
    }
    return totals;
}

core::Currency baseCurrency(const QString &code, const QList<core::Country> &catalogue)
{
    QSet<QString> seen;
    for (const core::Country &country : catalogue) {
        for (const core::Currency &currency : country.currencies) {
            // A code seen before cannot be the one sought, since a match returns at once; the
            // first country listing the currency supplies its name and symbol.
            if (seen.contains(currency.code))
                continue;
            seen.insert(currency.code);
            if (currency.code == code)
                return currency;
        }
    }
    return {QStringLiteral("ERR"), QStringLiteral("Error"), QStringLiteral("¤")};
}

QString formatTaxMoney(double amount, const core::Currency &currency)
{
    return core::NumberFormatter::formatCurrency(amount, currency.symbol);
}

} // namespace tax
