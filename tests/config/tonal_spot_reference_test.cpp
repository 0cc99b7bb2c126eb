/*
 * Compares generated colour schemes with a JSON table of reference values. Each entry gives a seed
 * and a brightness; a scheme is generated from them, and its roles are compared as hex text with
 * the entry's other fields. The counts checked before, during and after the loops make sure that
 * no entry or role is left out unnoticed.
 */
#include "config/theme/app_color_scheme.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

// With base 16, stoul accepts an optional 0x prefix; text without any hex digit makes it throw,
// which fails the test.
QRgb parseArgb(const std::string &text)
{
    return QRgb(std::stoul(text, nullptr, 16));
}

// The text must match the table character by character: 0x and eight uppercase digits, padded with
// zeros. These ten characters and the terminator fit the buffer.
std::string hex(QRgb c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", c);
    return buf;
}

// Every role of every seed, light and dark, against the published utilities' output.
TEST(TonalSpotReference, EveryRoleOfEverySeedMatches)
{
    std::ifstream in(
        testsupport::besideTests(TAVENOR_CONFIG_TEST_DATA "/tonal_spot_schemes.json").toStdString());
    ASSERT_TRUE(in.good());
    const auto doc = nlohmann::json::parse(in);
    ASSERT_EQ(doc.size(), 62u);

    int compared = 0;
    for (const auto &entry : doc) {
        const QRgb seed = parseArgb(entry.at("seed").get<std::string>());
        // Any value other than "dark" is taken as light.
        const auto brightness = entry.at("brightness") == "dark" ? Brightness::dark : Brightness::light;
        const ColorScheme s = AppColorScheme::generated(seed, brightness, material::Variant::tonalSpot, 0.0);
        // The names are keys of the JSON entry, and at() throws for a missing one. They need not
        // equal the member names: inverseOnSurface is held in onInverseSurface.
        const std::pair<const char *, QRgb> roles[] = {
            {"primary", s.primary},
            {"onPrimary", s.onPrimary},
            {"primaryContainer", s.primaryContainer},
            {"onPrimaryContainer", s.onPrimaryContainer},
            {"secondary", s.secondary},
            {"onSecondary", s.onSecondary},
            {"secondaryContainer", s.secondaryContainer},
            {"onSecondaryContainer", s.onSecondaryContainer},
            {"tertiary", s.tertiary},
            {"onTertiary", s.onTertiary},
            {"tertiaryContainer", s.tertiaryContainer},
            {"onTertiaryContainer", s.onTertiaryContainer},
            {"error", s.error},
            {"onError", s.onError},
            {"errorContainer", s.errorContainer},
            {"onErrorContainer", s.onErrorContainer},
            {"surface", s.surface},
            {"onSurface", s.onSurface},
            {"surfaceDim", s.surfaceDim},
            {"surfaceBright", s.surfaceBright},
            {"surfaceContainerLowest", s.surfaceContainerLowest},
            {"surfaceContainerLow", s.surfaceContainerLow},
            {"surfaceContainer", s.surfaceContainer},
            {"surfaceContainerHigh", s.surfaceContainerHigh},
            {"surfaceContainerHighest", s.surfaceContainerHighest},
            {"onSurfaceVariant", s.onSurfaceVariant},
            {"outline", s.outline},
            {"outlineVariant", s.outlineVariant},
            {"shadow", s.shadow},
            {"scrim", s.scrim},
            {"inverseSurface", s.inverseSurface},
            {"inverseOnSurface", s.onInverseSurface},
            {"inversePrimary", s.inversePrimary},
            {"surfaceTint", s.surfaceTint},
        };
        // Every role the reference lists is compared, so a new role there cannot slip by.
        ASSERT_EQ(entry.size(), std::size(roles) + 2) << entry.at("seed");
        // The list has 34 roles, so an entry must have 36 fields, the two extra ones being seed
        // and brightness.
        for (const auto &[name, actual] : roles) {
            EXPECT_EQ(hex(actual), entry.at(name).get<std::string>())
                << name << " of " << entry.at("seed") << " " << entry.at("brightness");
            ++compared;
        }
    }
    // 62 entries of 34 roles make 2108 comparisons.
    EXPECT_EQ(compared, 62 * 34);
}

} // namespace
