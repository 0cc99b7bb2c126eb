#include "config/theme/app_color_scheme.h"

#include <cmath>

namespace {

using rgb::black;
using rgb::white;

// WCAG relative luminance of an sRGB colour.
double relativeLuminance(QRgb color)
{
    auto channel = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(color)) + 0.7152 * channel(qGreen(color)) + 0.0722 * channel(qBlue(color));
}

void applyFixedSurfaces(ColorScheme &s)
{
    const bool dark = s.isDark();
    s.surface = dark ? 0xFF050505 : 0xFFF1F2F4;
    s.onSurface = dark ? 0xFFF5F5F5 : 0xFF171717;
    s.surfaceBright = dark ? 0xFF404040 : 0xFFFFFFFF;
    s.surfaceDim = dark ? 0xFF000000 : 0xFFE5E5E5;
    s.surfaceContainerLowest = dark ? 0xFF000000 : 0xFFFFFFFF;
    s.surfaceContainerLow = dark ? 0xFF121212 : 0xFFFAFAFA;
    s.surfaceContainer = dark ? 0xFF171717 : 0xFFF7F7F7;
    s.surfaceContainerHigh = dark ? 0xFF262626 : 0xFFEEEEEE;
    s.surfaceContainerHighest = dark ? 0xFF303030 : 0xFFE5E5E5;
    s.onSurfaceVariant = dark ? 0xFFC4C4C4 : 0xFF525252;
    s.outline = dark ? 0xFF8A8A8A : 0xFF737373;
    s.outlineVariant = dark ? 0xFF404040 : 0xFFD4D4D4;
    s.inverseSurface = dark ? 0xFFF5F5F5 : 0xFF171717;
    s.onInverseSurface = dark ? 0xFF171717 : 0xFFF5F5F5;
    s.shadow = black;
    s.scrim = black;
    s.surfaceTint = 0x00000000;
}

} // namespace

namespace AppColorScheme {

ColorScheme generated(QRgb seed, Brightness brightness, material::Variant variant, double contrastLevel)
{
    using material::Role;
    const material::DynamicScheme d(seed, variant, brightness == Brightness::dark, contrastLevel);
    ColorScheme s;
    s.brightness = brightness;
    s.primary = d.color(Role::primary);
    s.onPrimary = d.color(Role::onPrimary);
    s.primaryContainer = d.color(Role::primaryContainer);
    s.onPrimaryContainer = d.color(Role::onPrimaryContainer);
    s.secondary = d.color(Role::secondary);
    s.onSecondary = d.color(Role::onSecondary);
    s.secondaryContainer = d.color(Role::secondaryContainer);
    s.onSecondaryContainer = d.color(Role::onSecondaryContainer);
    s.tertiary = d.color(Role::tertiary);
    s.onTertiary = d.color(Role::onTertiary);
    s.tertiaryContainer = d.color(Role::tertiaryContainer);
    s.onTertiaryContainer = d.color(Role::onTertiaryContainer);
    s.error = d.color(Role::error);
    s.onError = d.color(Role::onError);
    s.errorContainer = d.color(Role::errorContainer);
    s.onErrorContainer = d.color(Role::onErrorContainer);
    s.surface = d.color(Role::surface);
    s.onSurface = d.color(Role::onSurface);
    s.surfaceDim = d.color(Role::surfaceDim);
    s.surfaceBright = d.color(Role::surfaceBright);
    s.surfaceContainerLowest = d.color(Role::surfaceContainerLowest);
    s.surfaceContainerLow = d.color(Role::surfaceContainerLow);
    s.surfaceContainer = d.color(Role::surfaceContainer);
    s.surfaceContainerHigh = d.color(Role::surfaceContainerHigh);
    s.surfaceContainerHighest = d.color(Role::surfaceContainerHighest);
    s.onSurfaceVariant = d.color(Role::onSurfaceVariant);
    s.outline = d.color(Role::outline);
    s.outlineVariant = d.color(Role::outlineVariant);
    s.shadow = d.color(Role::shadow);
    s.scrim = d.color(Role::scrim);
    s.inverseSurface = d.color(Role::inverseSurface);
    s.onInverseSurface = d.color(Role::inverseOnSurface);
    s.inversePrimary = d.color(Role::inversePrimary);
    s.surfaceTint = d.color(Role::surfaceTint);
    return s;
}

bool isNeutralSeed(QRgb seed)
{
    return seed == 0xFF3159D8 || seed == 0xFF607D8B || seed == 0xFF8D8178;
}

bool isMonochromeSeed(QRgb seed)
{
    return seed == black || seed == white;
}

QRgb foregroundFor(QRgb color)
{
    const double l = relativeLuminance(color);
    return (l + 0.05) * (l + 0.05) > 0.15 ? black : white;
}

ColorScheme build(Brightness brightness, QRgb seed, bool pinExactPrimary)
{
    const bool isBlack = seed == black;
    const bool isWhite = seed == white;
    const bool monochrome = isBlack || isWhite;
    const bool dark = brightness == Brightness::dark;
    const material::Variant variant = monochrome ? material::Variant::monochrome
        : isNeutralSeed(seed)                    ? material::Variant::neutral
                                                 : material::Variant::tonalSpot;
    ColorScheme s = generated(seed, brightness, variant, monochrome ? 0.5 : 0.0);
    if (variant == material::Variant::neutral)
        return s;

    if (isBlack)
        s.primary = dark ? 0xFFBDBDBD : black;
    else if (isWhite)
        s.primary = dark ? white : 0xFF737373;
    else if (pinExactPrimary)
        s.primary = seed;
    s.onPrimary = foregroundFor(s.primary);
    if (isBlack) {
        s.primaryContainer = dark ? 0xFF262626 : 0xFFE5E5E5;
        s.onPrimaryContainer = dark ? 0xFFF5F5F5 : 0xFF171717;
    } else if (isWhite) {
        s.primaryContainer = dark ? 0xFF404040 : white;
        s.onPrimaryContainer = dark ? white : 0xFF171717;
    }
    applyFixedSurfaces(s);
    return s;
}

ColorScheme light(QRgb seed, bool pinExactPrimary)
{
    return build(Brightness::light, seed, pinExactPrimary);
}

ColorScheme dark(QRgb seed, bool pinExactPrimary)
{
    return build(Brightness::dark, seed, pinExactPrimary);
}

} // namespace AppColorScheme

ColorScheme ThemePaletteChoice::scheme(Brightness brightness, bool pinExactPrimary) const
{
    return AppColorScheme::build(
        brightness, brightness == Brightness::dark ? darkSeed : lightSeed, pinExactPrimary);
}

QRgb ThemePaletteChoice::swatch(Brightness brightness, bool pinExactPrimary) const
{
    if (group == ThemePaletteGroup::monochrome)
        return lightSeed;
    const ColorScheme s = scheme(brightness, pinExactPrimary);
    return colors::over(colors::withAlpha(s.primary, 0.5), s.surfaceContainerHigh);
}

namespace AppThemePalette {

const QList<ThemePaletteChoice> &choices()
{
    using G = ThemePaletteGroup;
    static const QList<ThemePaletteChoice> list {
        {"Neutral", 0xFF3159D8, 0xFF3159D8, G::neutral},
        {"Slate", 0xFF607D8B, 0xFF607D8B, G::neutral},
        {"Stone", 0xFF8D8178, 0xFF8D8178, G::neutral},
        {"Soft blue", 0xFF5A9BD5, 0xFF388CDC, G::accent},
        {"Blue", 0xFF1976D2, 0xFF64B5F6, G::accent},
        {"Indigo", 0xFF3F51B5, 0xFF7986CB, G::accent},
        {"Teal", 0xFF00796B, 0xFF4DB6AC, G::accent},
        {"Olive", 0xFF827717, 0xFFCDDC39, G::accent},
        {"Green", 0xFF388E3C, 0xFF81C784, G::accent},
        {"Purple", 0xFF7B1FA2, 0xFFBA68C8, G::accent},
        {"Coral", 0xFFE64A19, 0xFFFF8A65, G::accent},
        {"Rose", 0xFFC2185B, 0xFFF06292, G::accent},
        {"Red", 0xFFD32F2F, 0xFFE57373, G::accent},
        {"Brown", 0xFF795548, 0xFFA1887F, G::accent},
        {"Gold", 0xFFD4A017, 0xFFE6C34A, G::accent},
        {"Blue gray", 0xFF546E7A, 0xFF90A4AE, G::accent},
        {"Black", 0xFF000000, 0xFF000000, G::monochrome},
        {"White", 0xFFFFFFFF, 0xFFFFFFFF, G::monochrome},
    };
    return list;
}

const ThemePaletteChoice &fallback()
{
    return choices()[3];
}

QRgb swatchFor(QRgb lightSeed, Brightness brightness, bool pinExactPrimary)
{
    for (const auto &choice : choices()) {
        if (choice.lightSeed == lightSeed)
            return choice.swatch(brightness, pinExactPrimary);
    }
    return fallback().swatch(brightness, pinExactPrimary);
}

} // namespace AppThemePalette
