#pragma once

#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace tax {

inline constexpr double openTop = std::numeric_limits<double>::infinity();

// One row of an annual bracket table: both bounds belong to the row, the top row's max is
// infinite. For a taxable income T inside the row the tax is T * rate - deduction.
struct TaxBracket {
    double min = 0;
    double max = openTop;
    double rate = 0;
    // Absent for a row read back from custom fields without a deduction.
    std::optional<double> deduction;

    bool operator==(const TaxBracket &) const = default;
};

struct CountryTaxConfig {
    QString countryName;
    double corporateRate = 0;
    std::optional<double> individualFlatRate;
    // A fraction of gross rental income (0.5 is 50 %).
    std::optional<double> individualNoBooksAllowancePercent;
    std::optional<QString> presumptiveNotes;
    QList<TaxBracket> taxBrackets;
};

// The built-in income-tax rules on rental income of the supported countries, by ISO 3166 alpha-2
// code in any letter case.
class TaxBracketUtility {
public:
    TaxBracketUtility() = delete;

    // nullptr for a code without rules.
    static const CountryTaxConfig *getCountryConfig(const QString &code);
    // A copy of the country's rows; the Ethiopian rows for a code without rules.
    static QList<TaxBracket> getTaxBrackets(const QString &code);
    // 0.3 for a code without rules.
    static double getCorporateTaxRate(const QString &code);
    static std::optional<double> getIndividualFlatRate(const QString &code);
    static std::optional<QString> presumptiveNotes(const QString &code);
    static std::optional<double> getIndividualNoBooksAllowancePercent(const QString &code);
    // The supported codes in table order.
    static QStringList countryCodes();
};

} // namespace tax
