/*
 * Checks the country list, the lookup by code, the list of currencies drawn from it, and the flag
 * images. All tests read one shared country service, and the flag service is built on top of it,
 * so its codes are accepted in the same forms. The flag test needs drawings from a folder on the
 * machine and skips itself when that folder is absent.
 */
#include "core/service/country_service.h"
#include "core/service/flag_service.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace {

// Built on the first call and kept for the whole run, so references into its list stay valid
// across tests.
const core::CountryService &countries()
{
    static const core::CountryService service;
    return service;
}

TEST(CountryService, ListsTheCountriesInIsoOrderWithDialCodesAndCurrencies)
{
    const QList<core::Country> &all = countries().getCountries();
    ASSERT_GE(all.size(), 240);
    // The order follows the three-letter ISO codes: ABW, AFG, AGO. By two-letter codes Andorra
    // would come first.
    EXPECT_EQ(all[0].name, QStringLiteral("Aruba"));
    EXPECT_EQ(all[1].name, QStringLiteral("Afghanistan"));
    EXPECT_EQ(all[2].name, QStringLiteral("Angola"));
    EXPECT_EQ(all[0].dialCode, QStringLiteral("+297"));
    EXPECT_EQ(all[1].dialCode, QStringLiteral("+93"));
    // Each call must return the same list, not a fresh copy.
    EXPECT_EQ(&countries().getCountries(), &all);

    const core::Country ethiopia = *countries().getCountryByCode(QStringLiteral("ET"));
    EXPECT_EQ(ethiopia.name, QStringLiteral("Ethiopia"));
    EXPECT_EQ(ethiopia.dialCode, QStringLiteral("+251"));
    EXPECT_EQ(ethiopia.flag, QString::fromUtf8("🇪🇹"));
    ASSERT_EQ(ethiopia.currencies.size(), 1);
    EXPECT_EQ(ethiopia.currencies[0].code, QStringLiteral("ETB"));
    EXPECT_EQ(ethiopia.currencies[0].name, QStringLiteral("Ethiopian Birr"));
    EXPECT_EQ(ethiopia.defaultCurrencyCode, QStringLiteral("ETB"));

    const core::Country states = *countries().getCountryByCode(QStringLiteral("US"));
    EXPECT_EQ(states.dialCode, QStringLiteral("+1"));
    // value(0) gives a default currency if the list is empty, so the check fails instead of
    // reading past the end.
    EXPECT_EQ(states.currencies.value(0).symbol, QStringLiteral("$"));
    EXPECT_EQ(countries().getCountryByCode(QStringLiteral("PR"))->dialCode, QStringLiteral("+1"));

    const core::Country antarctica = *countries().getCountryByCode(QStringLiteral("AQ"));
    // A country without a currency of its own still gets a default code, USD.
    EXPECT_TRUE(antarctica.currencies.isEmpty());
    EXPECT_EQ(antarctica.defaultCurrencyCode, QStringLiteral("USD"));
}

TEST(CountryService, LooksUpTwoAndThreeLetterCodesAndGivesNothingForOthers)
{
    struct Case {
        const char *code;
        const char *expected; // empty: none
    };
    // Surrounding spaces and case are ignored. XX has a valid shape but no country, and a single
    // letter matches nothing.
    const Case cases[] = {
        {" et ", "ET"},
        {"et", "ET"},
        {"ETH", "ET"},
        {"usa", "US"},
        {"XX", ""},
        {"", ""},
        {"   ", ""},
        {"E", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const std::optional<core::Country> found = countries().getCountryByCode(QString::fromLatin1(c.code));
        // A missing country becomes a null string, which Qt treats as equal to the empty expected
        // text.
        EXPECT_EQ(found ? found->code : QString(), QString::fromLatin1(c.expected));
    }
}

TEST(CountryService, ListsEachCurrencyOnceWhereItFirstAppears)
{
    const QList<core::Currency> currencies = countries().getAllCurrencies();
    int dollars = 0;
    int dollarAt = -1;
    for (int i = 0; i < currencies.size(); ++i) {
        if (currencies[i].code == u"USD") {
            ++dollars;
            dollarAt = i;
        }
    }
    EXPECT_EQ(dollars, 1);
    // The first country paying in dollars decides the place.
    QStringList firstSeen;
    // Rebuilds the expected order by walking the countries and keeping the first sight of each
    // code, then compares the place of USD and the total count.
    for (const core::Country &country : countries().getCountries()) {
        for (const core::Currency &currency : country.currencies) {
            if (!firstSeen.contains(currency.code))
                firstSeen.append(currency.code);
        }
    }
    EXPECT_EQ(firstSeen.indexOf(QStringLiteral("USD")), dollarAt);
    EXPECT_EQ(firstSeen.size(), currencies.size());
}

TEST(FlagService, DrawsTheFlagOfAnyCaseAndTwoOrThreeLetterCodesWithRoundCorners)
{
    if (!QDir(QString::fromLatin1(core::FlagService::defaultFlagFolder)).exists())
        GTEST_SKIP() << "the ISO flag drawings are not installed";
    const core::FlagService flags(countries());
    const QImage upper = flags.getFlag(QStringLiteral("ET"), 3, 16, 22);
    ASSERT_FALSE(upper.isNull());
    // The call takes height before width, while QSize takes width first.
    EXPECT_EQ(upper.size(), QSize(22, 16));
    EXPECT_EQ(flags.getFlag(QStringLiteral("et"), 3, 16, 22), upper);
    EXPECT_EQ(flags.getFlag(QStringLiteral("eth"), 3, 16, 22), upper);
    // Ethiopia: green over yellow over red; the rounded corner is left transparent.
    EXPECT_LT(qAlpha(upper.pixel(0, 0)), 64);
    // Column 11, row 8 is the middle of the 22 by 16 image and must be fully opaque.
    EXPECT_EQ(qAlpha(upper.pixel(11, 8)), 255);
    // Each of the three stripes is about 5.3 rows high, so row 2 lies in the green one and row 14
    // in the red one.
    const QColor top = upper.pixelColor(11, 2);
    EXPECT_GT(top.green(), top.red());
    const QColor bottom = upper.pixelColor(11, 14);
    EXPECT_GT(bottom.red(), bottom.green());

    EXPECT_TRUE(flags.getFlag(QStringLiteral("XX"), 3, 16, 22).isNull());
    // A code shaped like a path gives a null image, just as the unknown XX does.
    EXPECT_TRUE(flags.getFlag(QStringLiteral("../../etc/passwd"), 3, 16, 22).isNull());
    // The scale of 2.0 doubles the pixels: 24 by 18 becomes 48 by 36.
    EXPECT_EQ(flags.getFlag(QStringLiteral("US"), 4, 18, 24, 2.0).size(), QSize(48, 36));
}

} // namespace
