#pragma once

#include "config/theme/hct.h"

#include <map>

// Tonal palettes and the dynamic scheme of the Material colour utilities: every colour role is a tone
// of one palette, adjusted so that it keeps its contrast against the role it sits on.
namespace material {

class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) { }
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    Argb tone(double tone) const { return Hct::from(m_hue, m_chroma, tone).toInt(); }

private:
    double m_hue = 0;
    double m_chroma = 0;
};

enum class Variant { monochrome, neutral, tonalSpot };

enum class Role {
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    inversePrimary,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    surface,
    onSurface,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    onSurfaceVariant,
    outline,
    outlineVariant,
    shadow,
    scrim,
    inverseSurface,
    inverseOnSurface,
    surfaceTint,
};

class DynamicScheme {
public:
    // contrastLevel runs from -1 (reduced) through 0 (standard) to 1 (high).
    DynamicScheme(Argb source, Variant variant, bool isDark, double contrastLevel);

    bool isDark() const { return m_isDark; }
    double contrastLevel() const { return m_contrastLevel; }
    Variant variant() const { return m_variant; }

    Argb color(Role role) const;
    double tone(Role role) const;

    const TonalPalette &primaryPalette() const { return m_primary; }
    const TonalPalette &secondaryPalette() const { return m_secondary; }
    const TonalPalette &tertiaryPalette() const { return m_tertiary; }
    const TonalPalette &neutralPalette() const { return m_neutral; }
    const TonalPalette &neutralVariantPalette() const { return m_neutralVariant; }
    const TonalPalette &errorPalette() const { return m_error; }

private:
    Variant m_variant;
    bool m_isDark;
    double m_contrastLevel;
    TonalPalette m_primary, m_secondary, m_tertiary, m_neutral, m_neutralVariant, m_error;
    mutable std::map<Role, double> m_tones;
};

namespace contrast {
double ratioOfTones(double toneA, double toneB);
double lighter(double tone, double ratio); // -1 when unreachable
double darker(double tone, double ratio); // -1 when unreachable
} // namespace contrast

} // namespace material
