/*
 * Covers the assembled theme: buttons, fields, navigation, typography and font licences. AppTheme
 * builds a scheme S from the seed and also keeps an adjusted copy, and much of the checking is
 * about which control reads which of the two. Expected values come from the theme's own scheme or
 * from calling the component builders again, with literals where a palette overrides the generated
 * colour. The typography tests go further than values: one lays out real text to see which fonts
 * supply the glyphs, and another writes licence files to a temporary directory.
 */
#include "config/theme/app_theme.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

constexpr QRgb themeBlack = 0xFF000000;
constexpr QRgb themeWhite = 0xFFFFFFFF;
constexpr QRgb themeSoftBlue = 0xFF5A9BD5;
constexpr QRgb neutralSeed = 0xFF3159D8;
// Shared by tests in which the choice of font plays no part.
constexpr auto font = core::AppFont::inter;

TEST(AppTheme, FilledButtonsAndFloatingActionByPalette)
{
    struct Case {
        const char *name;
        QRgb seed;
        Brightness brightness;
        std::optional<QRgb> filledBackground; // absent: the scheme's own secondaryContainer
        std::optional<QRgb> filledForeground;
        // Whether the theme sets its own floating action button colours. Where it does, they equal
        // the filled button's, so a row with true must also give both filled colours.
        bool fabThemed;
    };
    // Neutral and accent rows leave the overrides empty and follow the scheme. The four monochrome
    // rows name exact colours, since those palettes replace the generated container.
    const Case cases[] = {
        {"neutral", neutralSeed, Brightness::light, {}, {}, false},
        {"accent", themeSoftBlue, Brightness::dark, {}, {}, false},
        {"black light", themeBlack, Brightness::light, themeBlack, themeWhite, true},
        {"black dark", themeBlack, Brightness::dark, 0xFFBDBDBD, themeBlack, true},
        {"white light", themeWhite, Brightness::light, 0xFFE5E5E5, themeBlack, true},
        {"white dark", themeWhite, Brightness::dark, 0xFFE5E5E5, themeBlack, true},
    };
    for (const auto &c : cases) {
        const Theme th = AppTheme::build(c.brightness, font, false, c.seed);
        // For the accent row this compares with the scheme's secondaryContainer; for black in
        // dark, with 0xFFBDBDBD.
        EXPECT_EQ(*th.filledButton.background, c.filledBackground.value_or(th.scheme.secondaryContainer))
            << c.name;
        EXPECT_EQ(*th.filledButton.foreground, c.filledForeground.value_or(th.scheme.onSecondaryContainer))
            << c.name;
        // The navigation bar's indicator follows the filled button, so changing the container
        // colour for one moves the other.
        EXPECT_EQ(th.navigationBar.indicator, *th.filledButton.background) << c.name;
        EXPECT_EQ(th.fabBackground.has_value(), c.fabThemed) << c.name;
        // The optional colours are empty in the neutral and accent rows, so they may be
        // dereferenced only under this check.
        if (c.fabThemed) {
            EXPECT_EQ(*th.fabBackground, *c.filledBackground) << c.name;
            EXPECT_EQ(*th.fabForeground, *c.filledForeground) << c.name;
        }
        // Disabled filled buttons look alike in every palette.
        EXPECT_EQ(*th.filledButton.disabledBackground, colors::withAlpha(th.scheme.onSurface, 0.12))
            << c.name;
        EXPECT_EQ(*th.filledButton.disabledForeground, colors::withAlpha(th.scheme.onSurface, 0.38))
            << c.name;
    }
    // The themeBlack palette's adjusted container does not leak into the scheme other controls read.
    const Theme blackLight = AppTheme::light(font, false, themeBlack);
    // The override lives in the adjusted copy. Writing it into th.scheme would turn everything
    // that reads secondaryContainer from S black as well.
    EXPECT_EQ(blackLight.scheme.secondaryContainer, AppColorScheme::light(themeBlack).secondaryContainer);
    EXPECT_NE(blackLight.scheme.secondaryContainer, themeBlack);
}

TEST(AppTheme, ExtensionsFollowTheSeed)
{
    const Theme neutral = AppTheme::light(font, false, neutralSeed);
    EXPECT_FALSE(neutral.accent.colorful);
    // Neutral seeds derive their semantic colours from the scheme, which makes success and warning
    // the same colour. Code that tells states apart by colour alone cannot rely on them here.
    EXPECT_EQ(neutral.semantic, AppSemanticColors::subdued(neutral.scheme));
    EXPECT_EQ(neutral.semantic.success, neutral.semantic.warning);

    const Theme accentDark = AppTheme::dark(font, false, themeSoftBlue);
    EXPECT_TRUE(accentDark.accent.colorful);
    // An accent is colourful but carries no monochrome colour; that field is set for the black
    // seed below.
    EXPECT_FALSE(accentDark.accent.monochromeColor);
    EXPECT_EQ(accentDark.semantic.success, 0xFF34D399u);
    EXPECT_EQ(accentDark.effects, AppSurfaceEffects::dark());

    const Theme blackTheme = AppTheme::light(font, false, themeBlack);
    // Black counts as colourful although it has no hue, and it gets the full semantic colours, not
    // the subdued set a neutral seed gets.
    EXPECT_TRUE(blackTheme.accent.colorful);
    EXPECT_EQ(blackTheme.accent.monochromeColor, themeBlack);
    EXPECT_EQ(blackTheme.semantic, AppSemanticColors::light());
}

TEST(AppTheme, FieldsAndSurfaces)
{
    const Theme light = AppTheme::light(font, false, themeSoftBlue);
    // In light the field fill is pure white and the scaffold slightly grey, so fields stand out
    // from the page.
    EXPECT_EQ(light.input.fill, 0xFFFFFFFFu);
    EXPECT_EQ(light.scaffoldBackground, 0xFFF1F2F4u);
    // The resting border is a faint outline colour; focus switches to the primary and a width of
    // 2.
    EXPECT_EQ(light.input.enabled.color, colors::withAlpha(light.scheme.outlineVariant, 0.45));
    EXPECT_EQ(light.input.focused.color, colors::withAlpha(light.scheme.primary, 0.65));
    EXPECT_EQ(light.input.focused.width, 2);
    const Theme dark = AppTheme::dark(font, false, themeSoftBlue);
    // A range and not an exact value: red must lie strictly between 23 and 38, so the fill matches
    // neither bound.
    EXPECT_GT(qRed(dark.input.fill), 0x17);
    EXPECT_LT(qRed(dark.input.fill), 0x26);
    EXPECT_EQ(dark.dialog.background, dark.scheme.surfaceContainerHigh);
    EXPECT_EQ(dark.card.border->color, colors::withAlpha(dark.scheme.outlineVariant, 0.75));
    EXPECT_EQ(dark.scrollbar.thumb, colors::withAlpha(dark.scheme.onSurfaceVariant, 0.55));
}

TEST(AppTheme, ControlThemes)
{
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        // Must use the same brightness, seed and pin setting as the AppTheme::build call below, or
        // the two halves of the loop would compare different schemes.
        const ColorScheme s = AppColorScheme::build(b, 0xFF1976D2, false);
        const ScrollbarTheme bar = AppControlThemes::scrollbar(s);
        // Struct equality checks all the fields at once, so a field added to ScrollbarTheme also
        // has to be considered here.
        EXPECT_EQ(bar,
            (ScrollbarTheme {6, 999, colors::withAlpha(s.onSurfaceVariant, 0.55),
                colors::withAlpha(s.surfaceContainerHighest, 0.5)}));
        EXPECT_EQ(AppControlThemes::progress(s), (ProgressTheme {s.primary, s.surfaceContainerHighest}));
        EXPECT_EQ(AppControlThemes::slider(s),
            (SliderTheme {
                s.primary, s.surfaceContainerHighest, s.primary, colors::withAlpha(s.primary, 0.12)}));
        EXPECT_EQ(AppControlThemes::checkbox(s), (CheckboxTheme {4, s.outline}));
        // The assembled theme carries the same values.
        const Theme th = AppTheme::build(b, core::AppFont::inter, false, 0xFF1976D2);
        // The first half checks the builders alone; these lines check that the theme really uses
        // them. Some results are stored flattened, such as progressColor and sliderOverlay.
        EXPECT_EQ(th.scrollbar, bar);
        EXPECT_EQ(th.progressColor, s.primary);
        EXPECT_EQ(th.sliderOverlay, colors::withAlpha(s.primary, 0.12));
        EXPECT_EQ(th.checkboxBorder, s.outline);
    }
}

// The tab bar and the bottom navigation bar take S; the rail, the navigation bar and the drawer the
// adjusted S′, which for the black seed in light gives a black indicator with white icons.
TEST(AppTheme, NavigationThemes)
{
    // Black in light shows the difference best: the adjusted container is black while S keeps its
    // generated one, so a control reading the wrong scheme gets a visibly wrong indicator.
    const Theme th = AppTheme::light(core::AppFont::inter, false, 0xFF000000);
    const ColorScheme &s = th.scheme;
    EXPECT_EQ(th.tabBar.indicator, s.primary);
    EXPECT_EQ(th.tabBar.selectedLabel.color, s.primary);
    EXPECT_EQ(th.tabBar.unselectedLabel.color, s.onSurfaceVariant);
    // Only the size is compared, because the tab label takes its own colour from S.
    EXPECT_EQ(th.tabBar.selectedLabel.size, th.text.labelLarge.size);
    EXPECT_EQ(th.tabDivider, s.outlineVariant);
    EXPECT_EQ(th.bottomNavigationBar.background, s.surfaceContainerLowest);
    EXPECT_EQ(th.bottomNavigationBar.selectedIcon, s.primary);
    EXPECT_EQ(th.bottomNavigationBar.selectedLabel.size, th.text.labelMedium.size);
    // Pairs what the theme stores with the same component built afresh from th.adjusted.
    struct Case {
        const char *name;
        NavigationTheme nav;
        NavigationTheme built;
    };
    const Case cases[] = {
        {"rail", th.navigationRail, AppNavigationThemes::navigationRail(th.adjusted, th.text)},
        {"bar", th.navigationBar, AppNavigationThemes::navigationBar(th.adjusted, th.text)},
        {"drawer", th.navigationDrawer, AppNavigationThemes::navigationDrawer(th.adjusted, th.text)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.nav, c.built) << c.name;
        EXPECT_EQ(c.nav.indicator, 0xFF000000u) << c.name;
        EXPECT_EQ(c.nav.selectedIcon, 0xFFFFFFFFu) << c.name;
        // The background is compared with S although these three are built from the adjusted
        // scheme, so the adjustment has to leave surfaceContainerLowest alone.
        EXPECT_EQ(c.nav.background, s.surfaceContainerLowest) << c.name;
    }
    EXPECT_NE(s.secondaryContainer, 0xFF000000u); // S itself keeps its generated role
    EXPECT_EQ(th.navigationBar.height, 72);
    // The size and weight are set for the bar itself: 11 at weight 600.
    EXPECT_EQ(th.navigationBar.selectedLabel.size, 11);
    EXPECT_EQ(th.navigationBar.selectedLabel.weight, 600);
    EXPECT_EQ(th.navigationRail.selectedLabel.color, th.adjusted.onSurface);
}

TEST(AppTypography, WeightsFallbacksAndHeadingFamily)
{
    const ColorScheme s = AppColorScheme::light(themeSoftBlue);
    const TextTheme t = AppTypography::build(s, core::AppFont::inter);
    // Weights are set per style and do not follow size: titleSmall is 500, titleMedium 600, and
    // the far larger displayLarge is 500 again.
    EXPECT_EQ(t.titleSmall.weight, 500);
    EXPECT_EQ(t.titleMedium.weight, 600);
    EXPECT_EQ(t.bodyMedium.weight, 400);
    EXPECT_EQ(t.headlineSmall.weight, 700);
    EXPECT_EQ(t.labelLarge.weight, 600);
    EXPECT_EQ(t.displayLarge.weight, 500);
    // Sizes and line heights stay on the standard scale.
    EXPECT_EQ(t.bodyMedium.size, 14);
    EXPECT_EQ(t.bodyMedium.height, 20);
    EXPECT_EQ(t.displayLarge.size, 57);
    EXPECT_EQ(t.bodyMedium.family, "Inter");
    EXPECT_EQ(t.bodyMedium.color, s.onSurface);
    // Guards the index below. Order matters, since fallback families are tried in turn and Roboto
    // comes second.
    ASSERT_EQ(t.labelSmall.fallbackFamilies.size(), 2);
    EXPECT_EQ(t.labelSmall.fallbackFamilies[1], "Roboto");
    EXPECT_EQ(AppTypography::build(s, core::AppFont::uniformRoundedCondensed).titleLarge.family,
        "Uniform Rounded Condensed");

    // The emphasis family is chosen by an exact, case-sensitive match. The lower-case spelling
    // comes back unchanged, and an absent family stays absent.
    EXPECT_EQ(AppTypography::headingFamily(QString("Uniform Rounded Condensed")),
        QString("Uniform Rounded Condensed Medium Emphasis"));
    EXPECT_EQ(AppTypography::headingFamily(QString("uniform rounded condensed")),
        QString("uniform rounded condensed"));
    EXPECT_EQ(AppTypography::headingFamily(std::nullopt), std::nullopt);
}

TEST(AppTypography, AmharicRendersWithEthiopicGlyphsInEveryFont)
{
    // Needs Ethiopic glyphs, which the fallback families must supply when the chosen font lacks
    // them.
    const QString amharic = QStringLiteral("ንብረት");
    const ColorScheme s = AppColorScheme::light(themeSoftBlue);
    for (core::AppFont f :
        {core::AppFont::alice, core::AppFont::inter, core::AppFont::uniformRoundedCondensed}) {
        QTextLayout layout(amharic, AppTypography::build(s, f).bodyLarge.font());
        // QTextLayout has no glyph runs until a line has been created between beginLayout and
        // endLayout.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        // With no runs the loop below would pass without checking anything.
        ASSERT_FALSE(runs.isEmpty());
        for (const QGlyphRun &run : runs) {
            // rawFont() is the font that actually supplied the glyphs after fallback, not the
            // family asked for.
            EXPECT_TRUE(run.rawFont().familyName().contains("Ethiopic"))
                << run.rawFont().familyName().toStdString();
            // Glyph index 0 is the font's missing-glyph box, so a run from the right family can
            // still fail here.
            for (quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << "missing glyph in " << appFontFamily(f).toStdString();
        }
    }
}

TEST(AppTypography, LicencesInEnumerationOrderStopAtTheFirstMissingFile)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    const QString root
        = QDir::temp().filePath(QStringLiteral("tavenor-font-licences-%1").arg(qApp->applicationPid()));
    // Clears leftovers first: an old ABeeZee file would lengthen the first result and break the
    // count of two.
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/assets/fonts");
    // ABeeZee is left out on purpose. It sits between Alice and Inter in the enumeration and makes
    // the gap.
    for (const char *family : {"Roboto", "Alice", "Inter"}) {
        // The file object ends with each pass of the loop, which flushes and closes it before
        // fontLicenses reads the directory.
        QFile f(root + "/assets/fonts/" + family + "-LICENSE.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("licence of ") + family);
    }
    auto licences = AppTypography::fontLicenses(root);
    ASSERT_EQ(licences.size(), 2); // ABeeZee is missing, so Inter is never reached
    EXPECT_EQ(licences[0].packages, QStringList {"Roboto"});
    EXPECT_EQ(licences[1].text, "licence of Alice");

    // An empty file is enough to fill the gap, as its presence is what lets the scan go on to
    // Inter.
    QFile f(root + "/assets/fonts/ABeeZee-LICENSE.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    licences = AppTypography::fontLicenses(root);
    // Roboto, Alice, ABeeZee and Inter are now all found, which puts Inter at index 3.
    ASSERT_EQ(licences.size(), 4);
    EXPECT_EQ(licences[3].packages, QStringList {"Inter"});
    QDir(root).removeRecursively();
}

} // namespace
