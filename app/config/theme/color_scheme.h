#pragma once

#include <QRgb>

namespace rgb {
inline constexpr QRgb black = 0xFF000000;
inline constexpr QRgb white = 0xFFFFFFFF;
} // namespace rgb

enum class Brightness { light, dark };

// The colour roles every screen names its colours by, 0xAARRGGBB.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QRgb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0;
    QRgb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
    QRgb tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
    QRgb error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
    QRgb surface = 0, onSurface = 0, surfaceDim = 0, surfaceBright = 0;
    QRgb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0, surfaceContainerHigh = 0,
         surfaceContainerHighest = 0;
    QRgb onSurfaceVariant = 0, outline = 0, outlineVariant = 0, shadow = 0, scrim = 0;
    QRgb inverseSurface = 0, onInverseSurface = 0, inversePrimary = 0, surfaceTint = 0;

    bool isDark() const { return brightness == Brightness::dark; }
    friend bool operator==(const ColorScheme &, const ColorScheme &) = default;
};

namespace colors {
// The colour with its alpha set to `alpha` (0..1), not multiplied by it.
QRgb withAlpha(QRgb color, double alpha);
// `top` composited source-over onto the opaque `bottom`.
QRgb over(QRgb top, QRgb bottom);
// Per-channel linear interpolation, alpha included.
QRgb lerp(QRgb a, QRgb b, double t);
// The WCAG 2 contrast ratio of two opaque colours, 1 (equal) to 21 (black on white).
double contrast(QRgb a, QRgb b);
} // namespace colors
