/*
 * Checks the values an assembled theme derives for accents, semantic colours, surface effects and
 * the dashed attachment outline. Most accent checks build a Theme from a seed and pass it to the
 * static AppAccentStyle helpers, which answer differently for black, white and accent palettes.
 * The interpolation test instead works on the extension objects directly, covering the end points,
 * the midpoint and an absent target.
 */
#include "config/theme/app_theme.h"

#include <gtest/gtest.h>

namespace {

constexpr QRgb black = 0xFF000000;
constexpr QRgb white = 0xFFFFFFFF;

TEST(AppAccentStyle, SelectionsByPalette)
{
    struct Case {
        const char *name;
        QRgb seed;
        Brightness brightness;
        QRgb background;
        QRgb foreground;
    };
    // White gives the same light grey with black text in both brightnesses. Black inverts: solid
    // black with white text in light, but 0xFFBDBDBD with black text in dark, where a black fill
    // would vanish into the background.
    const Case cases[] = {
        {"white light", white, Brightness::light, 0xFFE5E5E5, black},
        {"white dark", white, Brightness::dark, 0xFFE5E5E5, black},
        {"black light", black, Brightness::light, black, white},
        {"black dark", black, Brightness::dark, 0xFFBDBDBD, black},
    };
    for (const auto &c : cases) {
        const Theme th = AppTheme::build(c.brightness, core::AppFont::roboto, false, c.seed);
        EXPECT_EQ(AppAccentStyle::selectionBackground(th, true), c.background) << c.name;
        EXPECT_EQ(AppAccentStyle::selectionForeground(th, true), c.foreground) << c.name;
        // Unselected items look the same whatever the palette.
        EXPECT_EQ(
            AppAccentStyle::selectionBackground(th, false), AppAccentStyle::selectionFill(th.scheme, false));
        EXPECT_EQ(AppAccentStyle::selectionForeground(th, false), th.scheme.onSurfaceVariant);
    }
    const Theme accent = AppTheme::light(core::AppFont::roboto, false, 0xFF1976D2);
    // Accent palettes tint the selection: primary at 0.2 alpha is flattened over
    // surfaceContainerLow, so the expected value is a finished colour and not a translucent one.
    EXPECT_EQ(AppAccentStyle::selectionBackground(accent, true),
        colors::over(colors::withAlpha(accent.scheme.primary, 0.2), accent.scheme.surfaceContainerLow));
    EXPECT_EQ(AppAccentStyle::selectionForeground(accent, true), accent.scheme.onSurface);
}

TEST(AppAccentStyle, ActionsBannersAndGradients)
{
    const Theme accent = AppTheme::dark(core::AppFont::roboto, false, 0xFF64B5F6);
    // With an accent palette the colour passed in comes back unchanged. The black palette below
    // gets the same argument and ignores it in favour of its own black and white pair.
    EXPECT_EQ(AppAccentStyle::actionBackground(accent, 0xFF123456), 0xFF123456u);
    EXPECT_EQ(AppAccentStyle::actionForeground(accent, 0xFF654321), 0xFF654321u);
    EXPECT_EQ(AppAccentStyle::bannerControlBackground(accent), accent.scheme.surfaceContainerLow);
    EXPECT_EQ(AppAccentStyle::prominentGradient(accent), AppAccentStyle::bannerGradient(accent.scheme));

    const Theme blackLight = AppTheme::light(core::AppFont::roboto, false, black);
    EXPECT_EQ(AppAccentStyle::actionBackground(blackLight, 0xFF123456), black);
    EXPECT_EQ(AppAccentStyle::actionForeground(blackLight, 0xFF123456), white);
    EXPECT_EQ(AppAccentStyle::bannerForeground(blackLight), white);
    EXPECT_EQ(AppAccentStyle::bannerControlBackground(blackLight), white);
    // The three stops run from lighter to darker here, while the white palette in dark runs from
    // darker to lighter. List order is part of the comparison.
    EXPECT_EQ(
        AppAccentStyle::prominentGradient(blackLight), (QList<QRgb> {0xFF303030, 0xFF111111, 0xFF000000}));
    const Theme blackDark = AppTheme::dark(core::AppFont::roboto, false, black);
    EXPECT_EQ(AppAccentStyle::bannerControlBackground(blackDark), 0xFFBDBDBDu);
    const Theme whiteDark = AppTheme::dark(core::AppFont::roboto, false, white);
    EXPECT_TRUE(AppAccentStyle::isWhitePalette(whiteDark));
    EXPECT_EQ(AppAccentStyle::bannerForeground(whiteDark), whiteDark.scheme.onSurface);
    // The control text is black although the banner text around it takes the scheme's onSurface,
    // so the two must not be swapped.
    EXPECT_EQ(AppAccentStyle::bannerControlForeground(whiteDark), black);
    EXPECT_EQ(
        AppAccentStyle::prominentGradient(whiteDark), (QList<QRgb> {0xFF242424, 0xFF3C3C3C, 0xFF606060}));

    // The helpers below take a bare ColorScheme, so no full theme is needed.
    const ColorScheme light = AppColorScheme::light(0xFF1976D2);
    EXPECT_EQ(AppAccentStyle::bannerArtwork(light), colors::withAlpha(light.primary, 0.12));
    EXPECT_EQ(AppAccentStyle::floatingControlShadows(light).front().color, colors::withAlpha(black, 0.1));
    EXPECT_EQ(AppAccentStyle::bannerActionSurface(light), white);
}

TEST(ThemeExtensions, Interpolation)
{
    const AppAccentStyle from {false, std::nullopt};
    const AppAccentStyle to {true, black};
    // The style holds a flag and an optional colour and switches as a whole: 0.49 still gives the
    // start, 0.5 already gives the target.
    EXPECT_EQ(from.lerp(to, 0.49), from);
    EXPECT_EQ(from.lerp(to, 0.5), to);
    // Without a target the start is kept, even at 0.9 where a real target would have won.
    EXPECT_EQ(from.lerp(std::nullopt, 0.9), from);

    const AppSemanticColors a = AppSemanticColors::light();
    const AppSemanticColors b = AppSemanticColors::dark();
    EXPECT_EQ(a.lerp(b, 0.0), a);
    EXPECT_EQ(a.lerp(b, 1.0), b);
    EXPECT_EQ(a.lerp(std::nullopt, 0.5), a);
    // Semantic colours blend channel by channel, unlike the accent style, so the midpoint must
    // equal colors::lerp of the two ends.
    EXPECT_EQ(a.lerp(b, 0.5).onHighlightContainer,
        colors::lerp(a.onHighlightContainer, b.onHighlightContainer, 0.5));

    const AppSurfaceEffects l = AppSurfaceEffects::light();
    const AppSurfaceEffects d = AppSurfaceEffects::dark();
    EXPECT_EQ(l.lerp(d, 1.0), d);
    EXPECT_EQ(l.lerp(std::nullopt, 0.3), l);
    // Halfway between light and dark the large shadow still has two layers; only the count is
    // checked, not the blended values.
    EXPECT_EQ(l.lerp(d, 0.5).shadowLarge.size(), 2);
}

TEST(AttachmentDashedOutline, DashesOfSixEveryTenCutAtTheEnd)
{
    // Dashes start at 0, 10, 20 and 30. The last would run to 36 but is clipped to the length,
    // giving 30 to 33.
    const auto dashes = AttachmentDashedOutline::dashes(33);
    // Stops the test on a wrong count, since the lines below index up to 3.
    ASSERT_EQ(dashes.size(), 4);
    // Pairs hold start and end, not start and length: the third dash is (20, 26), not (20, 6).
    EXPECT_EQ(dashes[0], std::make_pair(0.0, 6.0));
    EXPECT_EQ(dashes[2], std::make_pair(20.0, 26.0));
    EXPECT_EQ(dashes[3], std::make_pair(30.0, 33.0)); // partial last dash
    // A zero length yields no dashes at all, not one empty dash.
    EXPECT_TRUE(AttachmentDashedOutline::dashes(0).isEmpty());

    const Theme blackDark = AppTheme::dark(core::AppFont::roboto, false, black);
    // The black palette in dark draws its outline in solid white, whereas accent palettes use
    // their primary at 0.35 alpha.
    EXPECT_EQ(AttachmentDashedOutline::colorFor(blackDark), white);
    const Theme accent = AppTheme::light(core::AppFont::roboto, false, 0xFF1976D2);
    EXPECT_EQ(AttachmentDashedOutline::colorFor(accent), colors::withAlpha(accent.scheme.primary, 0.35));
    AttachmentDashedOutline outline {0xFF112233, 12};
    // Equal values must not trigger a repaint, even from a separate object; changing 12 to 14
    // must.
    EXPECT_FALSE(outline.shouldRepaint({0xFF112233, 12}));
    EXPECT_TRUE(outline.shouldRepaint({0xFF112233, 14}));
}

} // namespace
