/*
 * Checks the per-country tax tables reached through static lookups by country code, without any
 * fixture or shared setup. The first tests pin how codes are matched, what an unlisted code falls
 * back to and the figures for each listed country. The later ones check that a returned bracket
 * list is independent of the table, and that each row's deduction agrees with its rates and
 * limits.
 */
#include "features/reports/data/tax/tax_bracket_utility.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tax;

TEST(TaxRules, LookupIgnoresLetterCaseAndFallsBackForUnknownCodes)
{
    // Fatal on null, because the next check dereferences the result.
    ASSERT_NE(TaxBracketUtility::getCountryConfig(QStringLiteral("et")), nullptr);
    EXPECT_EQ(
        TaxBracketUtility::getCountryConfig(QStringLiteral("et"))->countryName, QStringLiteral("Ethiopia"));
    EXPECT_EQ(TaxBracketUtility::getCountryConfig(QStringLiteral("KE")), nullptr);

    const QString unknown = QStringLiteral("KE");
    EXPECT_DOUBLE_EQ(TaxBracketUtility::getCorporateTaxRate(unknown), 0.3);
    EXPECT_FALSE(TaxBracketUtility::getIndividualFlatRate(unknown));
    EXPECT_FALSE(TaxBracketUtility::presumptiveNotes(unknown));
    // The fallback is partial: an unknown code borrows Ethiopia's brackets, yet not its 0.5
    // allowance.
    EXPECT_FALSE(TaxBracketUtility::getIndividualNoBooksAllowancePercent(unknown));
    EXPECT_EQ(
        TaxBracketUtility::getTaxBrackets(unknown), TaxBracketUtility::getTaxBrackets(QStringLiteral("ET")));
    EXPECT_EQ(TaxBracketUtility::getTaxBrackets(unknown).size(), 6);
}

TEST(TaxRules, CountryRatesAndAllowances)
{
    struct Case {
        const char *code;
        double corporate;
        std::optional<double> flat;
        std::optional<double> allowance;
        qsizetype rows;
    };
    const Case cases[] = {
        {"ET", 0.3, std::nullopt, 0.5, 6},
        {"TZ", 0.3, 0.1, std::nullopt, 5},
        {"ZW", 0.25, std::nullopt, std::nullopt, 6},
        {"US", 0.21, std::nullopt, std::nullopt, 7},
    };
    EXPECT_EQ(TaxBracketUtility::countryCodes(), (QStringList {"ET", "TZ", "ZW", "US"}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const QString code = QString::fromLatin1(c.code);
        EXPECT_DOUBLE_EQ(TaxBracketUtility::getCorporateTaxRate(code), c.corporate);
        // An empty optional differs from 0.0, so a country without a flat rate must return no
        // value.
        EXPECT_EQ(TaxBracketUtility::getIndividualFlatRate(code), c.flat);
        EXPECT_EQ(TaxBracketUtility::getIndividualNoBooksAllowancePercent(code), c.allowance);
        EXPECT_TRUE(TaxBracketUtility::presumptiveNotes(code).has_value());
        EXPECT_EQ(TaxBracketUtility::getTaxBrackets(code).size(), c.rows);
    }
}

TEST(TaxRules, BracketListsBelongToTheCaller)
{
    QList<TaxBracket> first = TaxBracketUtility::getTaxBrackets(QStringLiteral("ZW"));
    const QList<TaxBracket> second = TaxBracketUtility::getTaxBrackets(QStringLiteral("ZW"));
    // Shortening one copy must affect neither the list fetched earlier nor a later fetch.
    first.removeFirst();
    EXPECT_EQ(second.size(), 6);
    EXPECT_EQ(TaxBracketUtility::getTaxBrackets(QStringLiteral("ZW")).size(), 6);
}

// The quick deduction of every row gives the tax taken slice by slice between consecutive maxima.
TEST(TaxRules, QuickDeductionsMatchTheProgressiveTax)
{
    for (const QString &code : TaxBracketUtility::countryCodes()) {
        SCOPED_TRACE(code.toStdString());
        const QList<TaxBracket> rows = TaxBracketUtility::getTaxBrackets(code);
        EXPECT_DOUBLE_EQ(*rows.front().deduction, 0.0);
        EXPECT_TRUE(std::isinf(rows.back().max));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The open-ended last row has no midpoint, so twice its minimum stands in as a finite
            // income inside it.
            const double income = std::isinf(rows[i].max) ? rows[i].min * 2 : (rows[i].min + rows[i].max) / 2;
            double progressive = 0;
            double lower = 0;
            for (qsizetype j = 0; j <= i; ++j) {
                // Rows below i contribute their full width; row i contributes only the part up to
                // income.
                progressive += (std::min(income, rows[j].max) - lower) * rows[j].rate;
                lower = rows[j].max;
            }
            EXPECT_NEAR(income * rows[i].rate - *rows[i].deduction, progressive, 1e-6) << "row " << i;
        }
    }
    const QList<TaxBracket> ethiopia = TaxBracketUtility::getTaxBrackets(QStringLiteral("ET"));
    // The loop takes both sides from the same table, so a wrong rate with a matching deduction
    // would pass it; this fixed amount would catch that in the fourth row.
    EXPECT_DOUBLE_EQ(100000 * ethiopia[3].rate - *ethiopia[3].deduction, 14800);
}
