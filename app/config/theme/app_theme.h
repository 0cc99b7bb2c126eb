#pragma once

#include "config/theme/app_color_scheme.h"
#include "config/theme/app_theme_extensions.h"
#include "config/theme/app_typography.h"

#include <optional>

// A rounded-rectangle border: colour, width and corner radius in logical pixels.
struct BorderSpec {
    QRgb color = 0;
    double width = 1;
    double radius = 12;
    friend bool operator==(const BorderSpec &, const BorderSpec &) = default;
};

struct ButtonTheme {
    TextStyle text;
    double radius = 12;
    double minHeight = 48;
    double paddingH = 16, paddingV = 12;
    std::optional<QRgb> background, foreground, disabledBackground, disabledForeground;
    std::optional<QRgb> borderColor;
    friend bool operator==(const ButtonTheme &, const ButtonTheme &) = default;
};

struct InputTheme {
    QRgb fill = 0;
    double paddingH = 16, paddingV = 12;
    BorderSpec enabled, disabled, focused, error, focusedError;
    TextStyle label, floatingLabel, hint, helper, errorText;
    QRgb iconColor = 0;
    QRgb cursor = 0, selection = 0, selectionHandle = 0;
    friend bool operator==(const InputTheme &, const InputTheme &) = default;
};

struct NavigationTheme {
    QRgb background = 0;
    QRgb indicator = 0;
    QRgb selectedIcon = 0, unselectedIcon = 0;
    TextStyle selectedLabel, unselectedLabel;
    double height = 0;
    friend bool operator==(const NavigationTheme &, const NavigationTheme &) = default;
};

struct SurfaceTheme {
    QRgb background = 0;
    double radius = 0;
    std::optional<BorderSpec> border;
    TextStyle title, content;
    double elevation = 0;
    friend bool operator==(const SurfaceTheme &, const SurfaceTheme &) = default;
};

struct ChipTheme {
    QRgb background = 0, selectedBackground = 0, disabledBackground = 0, checkmark = 0;
    double radius = 8, paddingH = 8, paddingV = 0;
    TextStyle label, selectedLabel, secondaryLabel;
    friend bool operator==(const ChipTheme &, const ChipTheme &) = default;
};

struct ScrollbarTheme {
    double thickness = 6;
    double radius = 999;
    QRgb thumb = 0, track = 0;
    friend bool operator==(const ScrollbarTheme &, const ScrollbarTheme &) = default;
};

struct ProgressTheme {
    QRgb color = 0, track = 0;
    friend bool operator==(const ProgressTheme &, const ProgressTheme &) = default;
};

struct SliderTheme {
    QRgb activeTrack = 0, inactiveTrack = 0, thumb = 0, overlay = 0;
    friend bool operator==(const SliderTheme &, const SliderTheme &) = default;
};

struct CheckboxTheme {
    double radius = 4;
    QRgb border = 0;
    friend bool operator==(const CheckboxTheme &, const CheckboxTheme &) = default;
};

// Motion lengths in milliseconds; zero when the platform asks for reduced motion.
struct Durations {
    int fast = 120, standard = 200, sheet = 180, toastEntry = 600, toastLife = 4000, flushLife = 3000,
        flushEntry = 1000;
    friend bool operator==(const Durations &, const Durations &) = default;
};

// The whole visual theme of one brightness.
struct Theme {
    Brightness brightness = Brightness::light;
    ColorScheme scheme; // S
    ColorScheme adjusted; // S′: filled buttons and navigation only
    TextTheme text;
    QStringList fontFallback;
    core::AppFont font = core::AppFont::uniformRoundedCondensed;
    QRgb seed = 0;
    bool pinExactPrimary = false;
    QRgb scaffoldBackground = 0;

    AppAccentStyle accent;
    AppSemanticColors semantic;
    AppSurfaceEffects effects;
    // Floating action button colours; absent: the toolkit's primaryContainer / onPrimaryContainer.
    std::optional<QRgb> fabBackground, fabForeground;

    ScrollbarTheme scrollbar;
    QRgb progressColor = 0, progressTrack = 0;
    QRgb sliderActive = 0, sliderInactive = 0, sliderThumb = 0, sliderOverlay = 0;
    double checkboxRadius = 4;
    QRgb checkboxBorder = 0;

    NavigationTheme tabBar, bottomNavigationBar, navigationDrawer, navigationRail, navigationBar;
    QRgb tabDivider = 0;
    SurfaceTheme tooltip, snackBar, bottomSheet, dialog, menu, popupMenu, card;
    QRgb snackBarAction = 0, dialogIcon = 0, bottomSheetHandle = 0;
    ChipTheme chip;
    double listTileRadius = 12;
    QRgb listTileIcon = 0, listTileText = 0, divider = 0;
    InputTheme input;
    ButtonTheme filledButton, elevatedButton, outlinedButton, textButton, segmentedButton;
    double iconButtonMinSize = 40, iconButtonIconSize = 20, iconButtonRadius = 12;
    double fabRadius = 16;
    SurfaceTheme topAppBar, bottomAppBar;

    Durations durations;
    QRgb disabledColor = 0; // the toolkit's disabled content colour

    bool isDark() const { return brightness == Brightness::dark; }
    friend bool operator==(const Theme &, const Theme &) = default;
};

namespace AppTheme {
Theme light(core::AppFont font, bool pinExactPrimary, QRgb seed);
Theme dark(core::AppFont font, bool pinExactPrimary, QRgb seed);
Theme build(Brightness brightness, core::AppFont font, bool pinExactPrimary, QRgb seed);
// The same theme with every duration zero.
Theme withReducedMotion(Theme theme);
} // namespace AppTheme

namespace AppInputThemes {
QRgb outline(const ColorScheme &s);
QRgb fieldFill(const ColorScheme &s);
} // namespace AppInputThemes

// The themes of the standard controls, from the scheme S.
namespace AppControlThemes {
ScrollbarTheme scrollbar(const ColorScheme &s);
ProgressTheme progress(const ColorScheme &s);
SliderTheme slider(const ColorScheme &s);
CheckboxTheme checkbox(const ColorScheme &s);
} // namespace AppControlThemes

// The navigation themes: the tab bar and the bottom navigation bar from S, the rail, the navigation
// bar and the drawer from the adjusted scheme S′ of the monochrome seeds.
namespace AppNavigationThemes {
NavigationTheme tabBar(const ColorScheme &s, const TextTheme &t);
NavigationTheme bottomNavigationBar(const ColorScheme &s, const TextTheme &t);
NavigationTheme navigationRail(const ColorScheme &adjusted, const TextTheme &t);
NavigationTheme navigationBar(const ColorScheme &adjusted, const TextTheme &t);
NavigationTheme navigationDrawer(const ColorScheme &adjusted, const TextTheme &t);
} // namespace AppNavigationThemes
