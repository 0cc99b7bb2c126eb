/*
 * Answers tax questions by country code from one built-in table of rates, notes and income
 * brackets. Each getter goes through getCountryConfig, which ignores letter case. They differ on
 * an unknown code: the brackets fall back to the table's first country, the corporate rate to 0.3,
 * and the optional values to nothing. The table is built on first use and not changed afterwards,
 * so pointers into it stay good.
 */
#include "features/reports/data/tax/tax_bracket_utility.h"

#include <QStringList>

#include <utility>

namespace tax {

namespace {

// The code must be in capitals, because getCountryConfig raises the requested code and then
// compares exactly.
struct CountryEntry {
    QString code;
    CountryTaxConfig config;
};

// The last number of a row is the previous row's plus the bound between them times the rise in
// rate: 3600 + 48000 × (0.2 − 0.15) = 6000. Income × rate minus that number then agrees on both
// sides of a bound: at 48000 both rows give 3600. Changing a rate or bound means recomputing the
// rows after it too.
QList<TaxBracket> ethiopianBrackets()
{
    return {
        {0.0, 24000.0, 0.0, 0.0},
        {24000.01, 48000.0, 0.15, 3600.0},
        {48000.01, 84000.0, 0.2, 6000.0},
        {84000.01, 120000.0, 0.25, 10200.0},
        {120000.01, 168000.0, 0.3, 16200.0},
        {168000.01, openTop, 0.35, 24600.0},
    };
}

QList<TaxBracket> tanzanianBrackets()
{
    return {
        {0.0, 3240000.0, 0.0, 0.0},
        {3240001.0, 6240000.0, 0.08, 259200.0},
        {6240001.0, 9120000.0, 0.2, 1008000.0},
        {9120001.0, 12000000.0, 0.25, 1464000.0},
        {12000001.0, openTop, 0.3, 2064000.0},
    };
}

QList<TaxBracket> zimbabweanBrackets()
{
    return {
        {0.0, 9996.0, 0.0, 0.0},
        {9997.0, 36000.0, 0.2, 1999.2},
        {36001.0, 120000.0, 0.25, 3799.2},
        {120001.0, 240000.0, 0.3, 9799.2},
        {240001.0, 360000.0, 0.35, 21799.2},
        {360001.0, openTop, 0.4, 39799.2},
    };
}

// The same relation holds from a first rate above zero: 11600 × (0.12 − 0.1) = 232, and at 11600
// both rows give 1160.
QList<TaxBracket> usaBrackets()
{
    return {
        {0.0, 11600.0, 0.1, 0.0},
        {11601.0, 47150.0, 0.12, 232.0},
        {47151.0, 100525.0, 0.22, 4947.0},
        {100526.0, 191950.0, 0.24, 6957.5},
        {191951.0, 243725.0, 0.32, 22313.5},
        {243726.0, 609350.0, 0.35, 29625.25},
        {609351.0, openTop, 0.37, 41812.25},
    };
}

// The order of the rows matters: the first is the fallback of getTaxBrackets, and countryCodes
// lists them as they stand.
const QList<CountryEntry> &countries()
{
    // The values are positional: after the name come the corporate rate, the individual flat rate
    // and the no-books allowance. Tanzania's 0.1 is thus a flat rate and Ethiopia's 0.5 an
    // allowance.
    static const QList<CountryEntry> table {
        {QStringLiteral("ET"),
            {QStringLiteral("Ethiopia"), 0.3, std::nullopt, 0.5,
                QStringLiteral("Ethiopia grants a 50% deemed expense deduction on gross rental income if no "
                               "proper books of account are maintained (Federal Income Tax Proclamation)."),
                ethiopianBrackets()}},
        {QStringLiteral("TZ"),
            {QStringLiteral("Tanzania"), 0.3, 0.1, std::nullopt,
                QStringLiteral(
                    "For individuals, a 10% withholding tax on gross rent, collected by the tenant, "
                    "is the final tax. Tax brackets and expense deductions do not apply."),
                tanzanianBrackets()}},
        {QStringLiteral("ZW"),
            {QStringLiteral("Zimbabwe"), 0.25, std::nullopt, std::nullopt,
                QStringLiteral("Zimbabwe taxes rental income under normal income tax rules with expense "
                               "deductions; ZIMRA also applies presumptive taxes on certain lettings."),
                zimbabweanBrackets()}},
        {QStringLiteral("US"),
            {QStringLiteral("United States"), 0.21, std::nullopt, std::nullopt,
                QStringLiteral("US rental income is reported on Schedule E with actual expense deductions "
                               "only; no flat percentage deduction applies."),
                usaBrackets()}},
    };
    return table;
}

} // namespace

const CountryTaxConfig *TaxBracketUtility::getCountryConfig(const QString &code)
{
    const QString key = code.toUpper();
    for (const CountryEntry &entry : countries()) {
        if (entry.code == key)
            return &entry.config;
    }
    return nullptr;
}

// A flat rate is not considered here: "TZ" returns its brackets although it also has one.
QList<TaxBracket> TaxBracketUtility::getTaxBrackets(const QString &code)
{
    const CountryTaxConfig *config = getCountryConfig(code);
    if (!config || config->taxBrackets.isEmpty())
        return countries().front().config.taxBrackets;
    return config->taxBrackets;
}

double TaxBracketUtility::getCorporateTaxRate(const QString &code)
{
    const CountryTaxConfig *config = getCountryConfig(code);
    // A literal of its own, which does not follow a change to the first row's rate.
    return config ? config->corporateRate : 0.3;
}

// Nothing is returned both for an unknown code and for a known country without a flat rate, such
// as "ET".
std::optional<double> TaxBracketUtility::getIndividualFlatRate(const QString &code)
{
    const CountryTaxConfig *config = getCountryConfig(code);
    return config ? config->individualFlatRate : std::nullopt;
}

std::optional<QString> TaxBracketUtility::presumptiveNotes(const QString &code)
{
    const CountryTaxConfig *config = getCountryConfig(code);
    return config ? config->presumptiveNotes : std::nullopt;
}

// The value is a fraction: 0.5 stands for 50%.
std::optional<double> TaxBracketUtility::getIndividualNoBooksAllowancePercent(const QString &code)
{
    const CountryTaxConfig *config = getCountryConfig(code);
    return config ? config->individualNoBooksAllowancePercent : std::nullopt;
}

QStringList TaxBracketUtility::countryCodes()
{
    QStringList codes;
    for (const CountryEntry &entry : countries())
        codes.append(entry.code);
    return codes;
}

} // namespace tax
