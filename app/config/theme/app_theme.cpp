#include "config/theme/app_theme.h"

namespace {

using colors::over;
using colors::withAlpha;

using rgb::black;
using rgb::white;

ButtonTheme baseButton(const TextTheme &t, double height = 48, double padH = 16, double padV = 12)
{
    ButtonTheme b;
    b.text = t.labelLarge;
    b.radius = 12;
    b.minHeight = height;
    b.paddingH = padH;
    b.paddingV = padV;
    return b;
}

void buildControls(Theme &th)
{
    const ColorScheme &s = th.scheme;
    th.scrollbar = AppControlThemes::scrollbar(s);
    const ProgressTheme progress = AppControlThemes::progress(s);
    th.progressColor = progress.color;
    th.progressTrack = progress.track;
    const SliderTheme slider = AppControlThemes::slider(s);
    th.sliderActive = slider.activeTrack;
    th.sliderInactive = slider.inactiveTrack;
    th.sliderThumb = slider.thumb;
    th.sliderOverlay = slider.overlay;
    const CheckboxTheme checkbox = AppControlThemes::checkbox(s);
    th.checkboxRadius = checkbox.radius;
    th.checkboxBorder = checkbox.border;
}

void buildNavigation(Theme &th)
{
    th.tabBar = AppNavigationThemes::tabBar(th.scheme, th.text);
    th.tabDivider = th.scheme.outlineVariant;
    th.bottomNavigationBar = AppNavigationThemes::bottomNavigationBar(th.scheme, th.text);
    th.navigationDrawer = AppNavigationThemes::navigationDrawer(th.adjusted, th.text);
    th.navigationRail = AppNavigationThemes::navigationRail(th.adjusted, th.text);
    th.navigationBar = AppNavigationThemes::navigationBar(th.adjusted, th.text);
}

void buildOverlays(Theme &th)
{
    const ColorScheme &s = th.scheme;
    const TextTheme &t = th.text;
    th.tooltip = {s.inverseSurface, 8, std::nullopt, t.bodySmall.withColor(s.onInverseSurface),
        t.bodySmall.withColor(s.onInverseSurface), 0};
    th.snackBar = {s.inverseSurface, 12, std::nullopt, t.bodyMedium.withColor(s.onInverseSurface),
        t.bodyMedium.withColor(s.onInverseSurface), 0};
    th.snackBarAction = s.inversePrimary;
    th.bottomSheet = {s.surfaceContainerLow, 20, std::nullopt, t.titleMedium, t.bodyMedium, 0};
    th.bottomSheetHandle = s.onSurfaceVariant;
    th.dialog = {s.surfaceContainerHigh, 16, std::nullopt, t.headlineSmall.withColor(s.onSurface),
        t.bodyMedium.withColor(s.onSurfaceVariant), 0};
    th.dialogIcon = s.onSurfaceVariant;
    th.menu = {s.surfaceContainer, 12, std::nullopt, t.bodyMedium, t.bodyMedium, 3};
    th.popupMenu = {s.surfaceContainer, 12, std::nullopt, t.bodyMedium, t.bodyMedium, 3};
}

void buildSurfaces(Theme &th)
{
    const ColorScheme &s = th.scheme;
    const TextTheme &t = th.text;
    th.chip.background = AppAccentStyle::selectionFill(s, false);
    th.chip.selectedBackground = AppAccentStyle::selectionFill(s, true);
    th.chip.disabledBackground = s.surfaceContainerHighest;
    th.chip.checkmark = s.onSurface;
    th.chip.radius = 8;
    th.chip.paddingH = 8;
    th.chip.paddingV = 0;
    th.chip.label = t.labelLarge.withColor(s.onSurfaceVariant);
    th.chip.selectedLabel = t.labelLarge.withColor(s.onSurface);
    th.chip.secondaryLabel = t.labelLarge.withColor(s.onSurface);
    th.listTileRadius = 12;
    th.listTileIcon = s.onSurfaceVariant;
    th.listTileText = s.onSurface;
    th.divider = s.outlineVariant;
    th.card = {
        s.surface, 22, BorderSpec {withAlpha(s.outlineVariant, 0.75), 1, 22}, t.titleMedium, t.bodyMedium, 0};
}

void buildInputs(Theme &th)
{
    const ColorScheme &s = th.scheme;
    const TextTheme &t = th.text;
    InputTheme &in = th.input;
    in.fill = AppInputThemes::fieldFill(s);
    in.paddingH = 16;
    in.paddingV = 12;
    in.enabled = {AppInputThemes::outline(s), 1, 12};
    in.disabled = {withAlpha(s.outlineVariant, 0.38), 1, 12};
    in.focused = {withAlpha(s.primary, 0.65), 2, 12};
    in.error = {s.error, 1, 12};
    in.focusedError = {s.error, 2, 12};
    in.label = t.bodyMedium.withColor(s.onSurfaceVariant);
    in.floatingLabel = t.bodyMedium.withColor(s.primary);
    in.hint = t.bodyMedium.withColor(s.onSurfaceVariant);
    in.helper = t.bodySmall.withColor(s.onSurfaceVariant);
    in.errorText = t.bodySmall.withColor(s.error);
    in.iconColor = s.onSurfaceVariant;
    in.cursor = s.primary;
    in.selection = withAlpha(s.primary, 0.24);
    in.selectionHandle = s.primary;
}

void buildButtons(Theme &th)
{
    const ColorScheme &s = th.scheme;
    const ColorScheme &a = th.adjusted;
    const TextTheme &t = th.text;
    th.filledButton = baseButton(t);
    th.filledButton.background = a.secondaryContainer;
    th.filledButton.foreground = a.onSecondaryContainer;
    th.filledButton.disabledBackground = withAlpha(s.onSurface, 0.12);
    th.filledButton.disabledForeground = withAlpha(s.onSurface, 0.38);
    th.elevatedButton = baseButton(t);
    th.outlinedButton = baseButton(t);
    th.outlinedButton.borderColor = s.outlineVariant;
    th.textButton = baseButton(t, 40, 12, 8);
    th.segmentedButton = baseButton(t);
    th.segmentedButton.radius = 12;
    th.iconButtonMinSize = 40;
    th.iconButtonIconSize = 20;
    th.iconButtonRadius = 12;
    th.fabRadius = 16;
}

void buildBars(Theme &th)
{
    const ColorScheme &s = th.scheme;
    const TextTheme &t = th.text;
    th.topAppBar = {s.surfaceContainerLow, 0, std::nullopt, t.titleLarge.withColor(s.onSurface),
        t.bodyMedium.withColor(s.onSurface), 0};
    th.bottomAppBar = {s.surfaceContainerLow, 0, std::nullopt, t.titleLarge, t.bodyMedium, 0};
}

} // namespace

namespace AppInputThemes {

QRgb outline(const ColorScheme &s)
{
    return withAlpha(s.outlineVariant, 0.45);
}

QRgb fieldFill(const ColorScheme &s)
{
    return s.isDark() ? colors::lerp(s.surfaceContainer, s.surfaceContainerHigh, 0.5)
                      : s.surfaceContainerLowest;
}

} // namespace AppInputThemes

namespace AppControlThemes {

ScrollbarTheme scrollbar(const ColorScheme &s)
{
    return {6, 999, withAlpha(s.onSurfaceVariant, 0.55), withAlpha(s.surfaceContainerHighest, 0.5)};
}

ProgressTheme progress(const ColorScheme &s)
{
    return {s.primary, s.surfaceContainerHighest};
}

SliderTheme slider(const ColorScheme &s)
{
    return {s.primary, s.surfaceContainerHighest, s.primary, withAlpha(s.primary, 0.12)};
}

CheckboxTheme checkbox(const ColorScheme &s)
{
    return {4, s.outline};
}

} // namespace AppControlThemes

namespace AppNavigationThemes {

NavigationTheme tabBar(const ColorScheme &s, const TextTheme &t)
{
    // The indicator and the selected label in primary; the divider is the theme's tab divider.
    return {0, s.primary, s.primary, s.onSurfaceVariant, t.labelLarge.withColor(s.primary),
        t.labelLarge.withColor(s.onSurfaceVariant), 0};
}

NavigationTheme bottomNavigationBar(const ColorScheme &s, const TextTheme &t)
{
    return {s.surfaceContainerLowest, 0, s.primary, s.onSurfaceVariant, t.labelMedium.withColor(s.primary),
        t.labelMedium.withColor(s.onSurfaceVariant), 0};
}

NavigationTheme navigationRail(const ColorScheme &a, const TextTheme &t)
{
    return {a.surfaceContainerLowest, a.secondaryContainer, a.onSecondaryContainer, a.onSurfaceVariant,
        t.labelMedium.withColor(a.onSurface), t.labelMedium.withColor(a.onSurfaceVariant), 0};
}

NavigationTheme navigationBar(const ColorScheme &a, const TextTheme &t)
{
    const TextStyle label = t.labelMedium.withSize(11).withWeight(600);
    return {a.surfaceContainerLowest, a.secondaryContainer, a.onSecondaryContainer, a.onSurfaceVariant, label,
        label, 72};
}

NavigationTheme navigationDrawer(const ColorScheme &a, const TextTheme &t)
{
    return {a.surfaceContainerLowest, a.secondaryContainer, a.onSecondaryContainer, a.onSurfaceVariant,
        t.labelLarge, t.labelLarge, 0};
}

} // namespace AppNavigationThemes

namespace AppTheme {

Theme build(Brightness brightness, core::AppFont font, bool pinExactPrimary, QRgb seed)
{
    Theme th;
    th.brightness = brightness;
    th.font = font;
    th.seed = seed;
    th.pinExactPrimary = pinExactPrimary;
    th.scheme = AppColorScheme::build(brightness, seed, pinExactPrimary);
    th.text = AppTypography::build(th.scheme, font);
    th.fontFallback = AppTypography::fallbackFamilies();
    th.scaffoldBackground = th.scheme.surface;
    th.disabledColor = withAlpha(th.scheme.onSurface, 0.38);

    const bool dark = brightness == Brightness::dark;
    std::optional<QRgb> monochrome;
    if (seed == black || seed == white)
        monochrome = seed;
    th.adjusted = th.scheme;
    if (monochrome) {
        QRgb container = 0xFFE5E5E5, onContainer = black;
        if (*monochrome == black) {
            container = dark ? 0xFFBDBDBD : black;
            onContainer = dark ? black : white;
        }
        th.adjusted.secondaryContainer = container;
        th.adjusted.onSecondaryContainer = onContainer;
        th.fabBackground = container;
        th.fabForeground = onContainer;
    }

    const bool colorful = !AppColorScheme::isNeutralSeed(seed);
    th.accent = {colorful, monochrome};
    th.semantic = colorful ? (dark ? AppSemanticColors::dark() : AppSemanticColors::light())
                           : AppSemanticColors::subdued(th.scheme);
    th.effects = dark ? AppSurfaceEffects::dark() : AppSurfaceEffects::light();

    buildControls(th);
    buildNavigation(th);
    buildOverlays(th);
    buildSurfaces(th);
    buildInputs(th);
    buildButtons(th);
    buildBars(th);
    return th;
}

Theme light(core::AppFont font, bool pinExactPrimary, QRgb seed)
{
    return build(Brightness::light, font, pinExactPrimary, seed);
}

Theme dark(core::AppFont font, bool pinExactPrimary, QRgb seed)
{
    return build(Brightness::dark, font, pinExactPrimary, seed);
}

Theme withReducedMotion(Theme theme)
{
    theme.durations = {0, 0, 0, 0, theme.durations.toastLife, theme.durations.flushLife, 0};
    return theme;
}

} // namespace AppTheme
