#pragma once

#include "config/theme/color_scheme.h"
#include "config/theme/dynamic_scheme.h"

#include <QList>
#include <QString>

// A complete scheme from one seed: the generated tonal scheme, with neutral surfaces and the seed's
// primary for every seed that is not one of the neutral seeds.
namespace AppColorScheme {
ColorScheme light(QRgb seed, bool pinExactPrimary = false);
ColorScheme dark(QRgb seed, bool pinExactPrimary = false);
ColorScheme build(Brightness brightness, QRgb seed, bool pinExactPrimary = false);
// The scheme exactly as the colour algorithm makes it, before any role is replaced.
ColorScheme generated(QRgb seed, Brightness brightness, material::Variant variant, double contrastLevel);
bool isNeutralSeed(QRgb seed);
bool isMonochromeSeed(QRgb seed);
// White on a colour that reads as dark, else black.
QRgb foregroundFor(QRgb color);
} // namespace AppColorScheme

enum class ThemePaletteGroup { neutral, accent, monochrome };

struct ThemePaletteChoice {
    QString name;
    QRgb lightSeed = 0;
    QRgb darkSeed = 0;
    ThemePaletteGroup group = ThemePaletteGroup::accent;

    ColorScheme scheme(Brightness brightness, bool pinExactPrimary) const;
    QRgb swatch(Brightness brightness, bool pinExactPrimary) const;
    friend bool operator==(const ThemePaletteChoice &, const ThemePaletteChoice &) = default;
};

namespace AppThemePalette {
const QList<ThemePaletteChoice> &choices();
// "Soft blue", whose seeds are also the settings' defaults.
const ThemePaletteChoice &fallback();
QRgb swatchFor(QRgb lightSeed, Brightness brightness, bool pinExactPrimary);
} // namespace AppThemePalette
