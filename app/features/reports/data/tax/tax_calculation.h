#pragma once

#include "core/country.h"
#include "core/date_time.h"
#include "features/lease/domain/entities/payment.h"
#include "features/properties/domain/entities/property_log.h"
#include "features/reports/data/tax/tax_bracket_utility.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tax {

enum class OwnerType { individual, corporate };
enum class DeductionMethod { itemized, standard };
enum class IndividualCalculationMethod { brackets, flatRate };

// "OwnerType.individual" and the like: the form the report request carries.
QString ownerTypeText(OwnerType value);
QString deductionMethodText(DeductionMethod value);

// An extra general expense entered on the sheet.
struct AdditionalExpense {
    QString description;
    double amount = 0;
    QString id;

    bool operator==(const AdditionalExpense &) const = default;
};

// The texts of one bracket row of the sheet; the open top row's max reads "∞".
struct BracketRowText {
    QString min;
    QString max;
    QString ratePercent;
    QString deduction;
};

// What the tax calculation sheet's fields hold.
struct TaxSheetInputs {
    QString totalIncome;
    QString propertyExpenses;
    QString standardDeductionPercent;
    QString corporateRatePercent;
    QString individualFlatRatePercent;
    QList<BracketRowText> bracketRows;
    OwnerType ownerType = OwnerType::individual;
    DeductionMethod deductionMethod = DeductionMethod::itemized;
    IndividualCalculationMethod calculationMethod = IndividualCalculationMethod::brackets;
    // The rows hold the country table (quick-deduction lookup) rather than custom rows.
    bool useDefaultBrackets = true;
    QList<AdditionalExpense> additionalExpenses;
};

struct TaxCalculation {
    double income = 0;
    double totalDeductions = 0;
    double taxableIncome = 0;
    // Never negative.
    double calculatedTax = 0;
    QString appliedFormula;
    double additionalExpensesTotal = 0;

    double netIncomeAfterTax() const { return income - totalDeductions - calculatedTax; }
};

// Money text of the base currency, whole units.
using MoneyText = std::function<QString(double)>;

// Amount text to number: every "," removed, blanks around allowed; unreadable text is 0.
double parseCurrency(const QString &text);

QList<TaxBracket> bracketsFromRows(const QList<BracketRowText> &rows);
// The rows of a table as the sheet shows them.
QList<BracketRowText> rowsFromBrackets(const QList<TaxBracket> &brackets);

// Deductions, taxable income, tax and formula. A bracket table is read as progressive: the row
// whose max is the first at or above the income applies (so incomes between one row's max and the
// next row's min are taxed by the next row), and each custom slice runs from the previous row's max.
TaxCalculation calculateTax(
    const TaxSheetInputs &inputs, const MoneyText &money, const QString &noTaxPayableText);

// The display-only tax of each custom row's full slice; "---" for the open top row.
QStringList taxOnSliceTexts(const QList<BracketRowText> &rows, const MoneyText &money);

// Income and resolved property expenses of a period, to the cent.
struct PeriodTotals {
    qint64 incomeMinor = 0;
    qint64 propertyExpensesMinor = 0;

    // Plain decimal text with two decimals and no grouping ("125000.00").
    QString incomeText() const;
    QString propertyExpensesText() const;
};
PeriodTotals periodTotals(const QList<lease::Payment> &payments, const QList<properties::PropertyLog> &logs,
    const core::DateTime &start, const core::DateTime &end);

// The base currency setting's currency among the catalogue's; the placeholder "ERR" / "¤" when none has it.
core::Currency baseCurrency(const QString &code, const QList<core::Country> &catalogue);
// The shared money formatter with the currency's symbol.
QString formatTaxMoney(double amount, const core::Currency &currency);

// A rate in percent in its shortest exact decimal form, ".0" for whole numbers (20.0, 12.5).
QString shortestPercent(double rate);

} // namespace tax
