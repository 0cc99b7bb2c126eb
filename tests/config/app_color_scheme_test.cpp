/*
 * Pins exact colours for scheme building, the palette swatches and the colour arithmetic beneath
 * them. Seeds fall into monochrome, neutral and accent kinds, and the expected surfaces, primary
 * and swatch depend on which kind a seed is. Where a role should come straight from generation,
 * the tests call AppColorScheme::generated with the same inputs and compare, so literals are kept
 * for the values the scheme fixes itself. No state is shared beyond one seed constant, so the
 * tests can run in any order.
 */
#include "config/theme/app_color_scheme.h"

#include <gtest/gtest.h>

namespace {

constexpr QRgb softBlue = 0xFF5A9BD5;

TEST(AppColorScheme, MonochromeAndPinnedPrimaries)
{
    struct Case {
        const char *name;
        QRgb seed;
        Brightness brightness;
        // When set, the seed itself becomes the primary: soft blue comes back as exactly
        // 0xFF5A9BD5 instead of a generated tone.
        bool pin;
        QRgb primary;
        QRgb onPrimary;
    };
    // Pure black or white cannot always serve as its own primary. Black turns to 0xFFBDBDBD in
    // dark and white to 0xFF737373 in light, while black in light and white in dark stay as they
    // are. onPrimary flips between black and white to match.
    const Case cases[] = {
        {"black dark", 0xFF000000, Brightness::dark, false, 0xFFBDBDBD, 0xFF000000},
        {"black light", 0xFF000000, Brightness::light, false, 0xFF000000, 0xFFFFFFFF},
        {"white light", 0xFFFFFFFF, Brightness::light, false, 0xFF737373, 0xFFFFFFFF},
        {"white dark", 0xFFFFFFFF, Brightness::dark, false, 0xFFFFFFFF, 0xFF000000},
        {"black pinned", 0xFF000000, Brightness::light, true, 0xFF000000, 0xFFFFFFFF},
        {"soft blue pinned", softBlue, Brightness::light, true, softBlue, 0xFFFFFFFF},
    };
    // Streaming the row name makes a failure say which case broke, and EXPECT lets the remaining
    // rows still run.
    for (const auto &c : cases) {
        const ColorScheme s = AppColorScheme::build(c.brightness, c.seed, c.pin);
        EXPECT_EQ(s.primary, c.primary) << c.name;
        EXPECT_EQ(s.onPrimary, c.onPrimary) << c.name;
    }
}

TEST(AppColorScheme, AccentSeedsGetFixedNeutralSurfacesAndKeepGeneratedAccents)
{
    // Reference scheme from the same seed and brightness, before the fixed neutral roles are laid
    // over it. Roles that must survive the overlay are compared with this one.
    const ColorScheme base
        = AppColorScheme::generated(softBlue, Brightness::light, material::Variant::tonalSpot, 0);
    const ColorScheme s = AppColorScheme::light(softBlue);
    EXPECT_EQ(s.surface, 0xFFF1F2F4u);
    EXPECT_EQ(s.surfaceContainerLowest, 0xFFFFFFFFu);
    EXPECT_EQ(s.surfaceContainerHigh, 0xFFEEEEEEu);
    EXPECT_EQ(s.outlineVariant, 0xFFD4D4D4u);
    // Fully transparent, so the tint adds no colour to raised surfaces.
    EXPECT_EQ(s.surfaceTint, 0x00000000u);
    EXPECT_EQ(s.primary, base.primary);
    // onPrimary is worked out again from the generated primary, so it is checked against
    // foregroundFor and not against base.onPrimary.
    EXPECT_EQ(s.onPrimary, AppColorScheme::foregroundFor(base.primary));
    EXPECT_EQ(s.secondary, base.secondary);
    EXPECT_EQ(s.tertiaryContainer, base.tertiaryContainer);
    EXPECT_EQ(s.inversePrimary, base.inversePrimary);

    // 0xFF388CDC is the dark seed of the fallback palette entry, checked further down, so this is
    // the dark counterpart of soft blue.
    const ColorScheme d = AppColorScheme::dark(0xFF388CDC);
    EXPECT_EQ(d.surface, 0xFF050505u);
    EXPECT_EQ(d.surfaceContainerHighest, 0xFF303030u);
    EXPECT_EQ(d.onInverseSurface, 0xFF171717u);
    // Surfaces stay ordered: the light page is darker than the low containers.
    EXPECT_LT(qGray(s.surface), qGray(s.surfaceContainer));
}

TEST(AppColorScheme, NeutralSeedsKeepTheirGeneratedSchemeWhateverThePin)
{
    for (QRgb seed : {0xFF3159D8u, 0xFF607D8Bu, 0xFF8D8178u}) {
        for (auto b : {Brightness::light, Brightness::dark}) {
            // Whole schemes are compared, so one fixed surface or a pinned primary slipping into a
            // neutral seed fails here.
            const ColorScheme generated = AppColorScheme::generated(seed, b, material::Variant::neutral, 0);
            EXPECT_EQ(AppColorScheme::build(b, seed, false), generated);
            EXPECT_EQ(AppColorScheme::build(b, seed, true), generated);
        }
    }
    // A neutral scheme is nearly grey, unlike the tonal-spot one of the same seed.
    const ColorScheme neutral = AppColorScheme::light(0xFF3159D8);
    // 0xFFF1F2F4 is the fixed light surface of accent seeds, so matching it would mean the seed
    // had been treated as an accent.
    EXPECT_NE(neutral.surface, 0xFFF1F2F4u);
    EXPECT_NE(neutral.primary,
        AppColorScheme::generated(0xFF3159D8, Brightness::light, material::Variant::tonalSpot, 0).primary);
}

TEST(AppColorScheme, MonochromeContainersAndAlphaSensitiveSeeds)
{
    EXPECT_EQ(AppColorScheme::light(0xFF000000).primaryContainer, 0xFFE5E5E5u);
    EXPECT_EQ(AppColorScheme::dark(0xFF000000).onPrimaryContainer, 0xFFF5F5F5u);
    EXPECT_EQ(AppColorScheme::light(0xFFFFFFFF).onPrimaryContainer, 0xFF171717u);
    EXPECT_EQ(AppColorScheme::dark(0xFFFFFFFF).primaryContainer, 0xFF404040u);
    // A transparent black is not the black seed: it is an accent seed with a generated primary.
    EXPECT_FALSE(AppColorScheme::isMonochromeSeed(0x00000000));
    EXPECT_NE(AppColorScheme::light(0x00000000).primary, 0xFF000000u);
    // Same RGB as the neutral seed 0xFF3159D8 but with zero alpha. Seeds match on all 32 bits, so
    // callers must pass opaque values.
    EXPECT_FALSE(AppColorScheme::isNeutralSeed(0x003159D8));
}

TEST(ThemePalette, ChoicesAndSwatches)
{
    const auto &choices = AppThemePalette::choices();
    // ASSERT ends the test here on a wrong count, before front() and back() are read.
    ASSERT_EQ(choices.size(), 18);
    EXPECT_EQ(choices.front().name, "Neutral");
    EXPECT_EQ(choices.back().name, "White");
    EXPECT_EQ(AppThemePalette::fallback().lightSeed, softBlue);
    EXPECT_EQ(AppThemePalette::fallback().darkSeed, 0xFF388CDCu);

    // Monochrome swatches are the seed itself in both brightnesses.
    EXPECT_EQ(AppThemePalette::swatchFor(0xFF000000, Brightness::dark, false), 0xFF000000u);
    EXPECT_EQ(AppThemePalette::swatchFor(0xFFFFFFFF, Brightness::light, false), 0xFFFFFFFFu);

    // Accent swatch: primary at 0.5 over the fixed surfaceContainerHigh.
    const ColorScheme blueLight = AppColorScheme::light(0xFF1976D2);
    EXPECT_EQ(AppThemePalette::swatchFor(0xFF1976D2, Brightness::light, false),
        colors::over(colors::withAlpha(blueLight.primary, 0.5), 0xFFEEEEEE));
    // The lookup key is the light seed even in dark mode: asking for 0xFF1976D2 in dark finds its
    // entry, then uses the paired dark seed 0xFF64B5F6 to build the scheme.
    const ColorScheme blueDark = AppColorScheme::dark(0xFF64B5F6);
    EXPECT_EQ(AppThemePalette::swatchFor(0xFF1976D2, Brightness::dark, false),
        colors::over(colors::withAlpha(blueDark.primary, 0.5), 0xFF262626));

    // Neutral swatch uses the generated surfaceContainerHigh.
    const ColorScheme slate = AppColorScheme::light(0xFF607D8B);
    EXPECT_EQ(AppThemePalette::swatchFor(0xFF607D8B, Brightness::light, false),
        colors::over(colors::withAlpha(slate.primary, 0.5), slate.surfaceContainerHigh));

    // Unknown values, and dark seeds that are no light seed, fall back to Soft blue.
    const QRgb softBlueSwatch = AppThemePalette::fallback().swatch(Brightness::light, false);
    EXPECT_EQ(AppThemePalette::swatchFor(0xFF123456, Brightness::light, false), softBlueSwatch);
    // 0xFF64B5F6 is the dark half of the 0xFF1976D2 entry, so it is not a valid key on its own.
    EXPECT_EQ(AppThemePalette::swatchFor(0xFF64B5F6, Brightness::light, false), softBlueSwatch);
}

TEST(Colors, AlphaOverAndLerp)
{
    // The old alpha is replaced, not multiplied: 0x80 with 1.0 becomes 0xFF.
    EXPECT_EQ(colors::withAlpha(0x80112233, 1.0), 0xFF112233u);
    // 0.5 × 255 = 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(colors::withAlpha(0xFF112233, 0.5), 0x80112233u);
    // White at 128/255 over black gives 128 per channel, and the result is opaque.
    EXPECT_EQ(colors::over(0x80FFFFFF, 0xFF000000), 0xFF808080u);
    EXPECT_EQ(colors::over(0xFF123456, 0xFFABCDEF), 0xFF123456u);
    // 0x17 is 23 and 0x26 is 38; the midpoint 30.5 rounds up to 31, or 0x1F.
    EXPECT_EQ(colors::lerp(0xFF171717, 0xFF262626, 0.5), 0xFF1F1F1Fu);
}

} // namespace
