/*
 * Derives a colour for each role from one seed colour, in two halves: the role's rule names a
 * palette, and a solver finds the tone, meaning how light the colour is. The constructor builds
 * the palettes from the seed's hue, and color joins palette and tone. The solver takes the rule's
 * starting tone and replaces it when it misses the contrast required against the role's
 * background. It gets the background's tone by calling tone again, which caches results, so the
 * rules must lead to a role without a background and never form a cycle.
 */
#include "config/theme/dynamic_scheme.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace material {

namespace contrast {

namespace {
// Luminance runs from 0 to 100 here, hence 5 where the 0-to-1 formula adds 0.05: white on black is
// 105 / 5 = 21.
double ratioOfYs(double y1, double y2)
{
    const double lighter = y1 > y2 ? y1 : y2;
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}
} // namespace

double ratioOfTones(double toneA, double toneB)
{
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(color_utils::yFromLstar(toneA), color_utils::yFromLstar(toneB));
}

// Solves the ratio formula for the lighter luminance, and returns -1 when no tone up to 100 is
// light enough. From tone 0 at ratio 4.5 the luminance must be 4.5 * 5 - 5 = 17.5, about tone
// 48.9, returned as 49.3.
double lighter(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = color_utils::yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    if (realContrast < ratio && std::abs(realContrast - ratio) > 0.04)
        return -1.0;
    // A little lighter than needed, so gamut mapping still reaches the ratio.
    const double value = color_utils::lstarFromY(lightY) + 0.4;
    // The extra 0.4 counts towards the limit, so a needed tone above 99.6 is reported as
    // unreachable too.
    return value < 0 || value > 100 ? -1.0 : value;
}

// The mirror of lighter: from tone 100 at ratio 4.5 the luminance is 105 / 4.5 - 5 = 18.3, about
// tone 49.9, returned as 49.5. If even black is not dark enough, the luminance turns negative and
// the result is -1.
double darker(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = color_utils::yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    if (realContrast < ratio && std::abs(realContrast - ratio) > 0.04)
        return -1.0;
    const double value = color_utils::lstarFromY(darkY) - 0.4;
    return value < 0 || value > 100 ? -1.0 : value;
}

} // namespace contrast

namespace {

// Falls back to white when the ratio is out of reach, so the result may miss it; foregroundTone
// measures what was really achieved.
double lighterUnsafe(double tone, double ratio)
{
    const double safe = contrast::lighter(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

double darkerUnsafe(double tone, double ratio)
{
    // The failure value -1 becomes 0, which is black, again possibly short of the ratio.
    return std::max(0.0, contrast::darker(tone, ratio));
}

bool tonePrefersLightForeground(double tone)
{
    // Rounding puts the border at 59.5: a background of 59.4 still asks for light content first.
    return std::round(tone) < 60.0;
}

double foregroundTone(double bgTone, double ratio)
{
    const double lighterTone = lighterUnsafe(bgTone, ratio);
    const double darkerTone = darkerUnsafe(bgTone, ratio);
    const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
    const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // When both sides miss the ratio by nearly the same amount, the light tone is kept even if
        // the dark one is marginally better.
        const bool negligibleDifference
            = std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighterTone
                                                                                            : darkerTone;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

// Values at contrast levels -1, 0, 0.5 and 1, linear in between and constant outside. For {3, 4.5,
// 7, 7}, level 0.25 lies halfway between 4.5 and 7 and gives 5.75. Most uses hold ratios, but the
// surface rules store tones in it.
struct ContrastCurve {
    double low, normal, medium, high;

    double get(double level) const
    {
        auto lerp = [](double a, double b, double t) { return (1.0 - t) * a + t * b; };
        if (level <= -1.0)
            return low;
        if (level < 0.0)
            return lerp(low, normal, level + 1.0);
        if (level < 0.5)
            return lerp(normal, medium, level / 0.5);
        if (level < 1.0)
            return lerp(medium, high, (level - 0.5) / 0.5);
        return high;
    }
};

enum class Palette { primary, secondary, tertiary, neutral, neutralVariant, error };

// A container and its accent keep at least `delta` tones apart; the container stays nearer the surface.
struct ToneDeltaPair {
    // The container, which solveTone treats as the nearer to the surface; basis is the accent.
    Role subject;
    Role basis;
};

using ToneFn = double (*)(const DynamicScheme &);
using RoleFn = Role (*)(const DynamicScheme &);

// What solveTone knows about a role. A rule with a background must also have a curve, and a pair
// needs a background as well as curves on both partners, because these are dereferenced unchecked.
// Without a background the starting tone is final.
struct RoleRule {
    Palette palette;
    ToneFn tone;
    // Consulted only for roles that have a background but no pair.
    bool isBackground = false;
    RoleFn background = nullptr;
    std::optional<ContrastCurve> curve;
    std::optional<ToneDeltaPair> pair;
};

bool mono(const DynamicScheme &s)
{
    return s.variant() == Variant::monochrome;
}

// The surface that is hardest to stand out from: the lightest in dark mode, the darkest in light
// mode. Light content in dark mode, or dark content in light mode, that passes here passes on the
// other surface and container surfaces as well.
Role highestSurface(const DynamicScheme &s)
{
    return s.isDark() ? Role::surfaceBright : Role::surfaceDim;
}

double byMode(const DynamicScheme &s, double dark, double light)
{
    return s.isDark() ? dark : light;
}

double byCurve(const DynamicScheme &s, ContrastCurve dark, ContrastCurve light)
{
    // The curves passed here hold tones, not contrast ratios.
    return s.isDark() ? dark.get(s.contrastLevel()) : light.get(s.contrastLevel());
}

// Required contrast ratios. The 1 in containerCurve demands nothing, since no two colours have a
// ratio below 1, so at level 0 a container's starting tone passes on contrast.
constexpr ContrastCurve accentCurve {3, 4.5, 7, 7};
constexpr ContrastCurve onAccentCurve {4.5, 7, 11, 21};
constexpr ContrastCurve containerCurve {1, 1, 3, 4.5};
constexpr ContrastCurve onContainerCurve {3, 4.5, 7, 11};

// The table behind the solver, giving palette, starting tone, background flag, background role,
// curve and pair by position. The lambdas capture nothing, which is what lets them convert to
// plain function pointers; anything that varies must come from the scheme argument.
RoleRule ruleOf(Role role)
{
    using P = Palette;
    switch (role) {
    case Role::surface:
        return {P::neutral, [](auto &s) { return byMode(s, 6, 98); }, true};
    case Role::surfaceDim:
        return {P::neutral,
            [](auto &s) {
                // In light mode this surface darkens as contrast rises, from 87 at level 0 to 75
                // at level 1; in dark mode it stays at 6.
                return s.isDark() ? 6.0 : ContrastCurve {87, 87, 80, 75}.get(s.contrastLevel());
            },
            true};
    case Role::surfaceBright:
        return {P::neutral,
            [](auto &s) {
                return s.isDark() ? ContrastCurve {24, 24, 29, 34}.get(s.contrastLevel()) : 98.0;
            },
            true};
    case Role::surfaceContainerLowest:
        return {P::neutral, [](auto &s) { return byCurve(s, {4, 4, 2, 0}, {100, 100, 100, 100}); }, true};
    case Role::surfaceContainerLow:
        return {P::neutral, [](auto &s) { return byCurve(s, {10, 10, 11, 12}, {96, 96, 96, 95}); }, true};
    case Role::surfaceContainer:
        return {P::neutral, [](auto &s) { return byCurve(s, {12, 12, 16, 20}, {94, 94, 92, 90}); }, true};
    case Role::surfaceContainerHigh:
        return {P::neutral, [](auto &s) { return byCurve(s, {17, 17, 21, 25}, {92, 92, 88, 85}); }, true};
    case Role::surfaceContainerHighest:
        return {P::neutral, [](auto &s) { return byCurve(s, {22, 22, 26, 30}, {90, 90, 84, 80}); }, true};
    case Role::onSurface:
        return {P::neutral, [](auto &s) { return byMode(s, 90, 10); }, false, highestSurface, onAccentCurve};
    case Role::onSurfaceVariant:
        return {P::neutralVariant, [](auto &s) { return byMode(s, 80, 30); }, false, highestSurface,
            onContainerCurve};
    case Role::inverseSurface:
        return {P::neutral, [](auto &s) { return byMode(s, 90, 20); }};
    case Role::inverseOnSurface:
        return {P::neutral, [](auto &s) { return byMode(s, 20, 95); }, false,
            [](auto &) { return Role::inverseSurface; }, onAccentCurve};
    case Role::outline:
        return {P::neutralVariant, [](auto &s) { return byMode(s, 60, 50); }, false, highestSurface,
            ContrastCurve {1.5, 3, 4.5, 7}};
    case Role::outlineVariant:
        return {P::neutralVariant, [](auto &s) { return byMode(s, 30, 80); }, false, highestSurface,
            containerCurve};
    case Role::shadow:
    case Role::scrim:
        return {P::neutral, [](auto &) { return 0.0; }};
    case Role::surfaceTint:
        return {P::primary, [](auto &s) { return byMode(s, 80, 40); }, true};

    case Role::primary:
        // Accent and container must name the same pair, because solveTone works out both whichever
        // one is asked for. Both must also share a background, as only the asked role's is used.
        return {P::primary, [](auto &s) { return mono(s) ? byMode(s, 100, 0) : byMode(s, 80, 40); }, true,
            highestSurface, accentCurve, ToneDeltaPair {Role::primaryContainer, Role::primary}};
    case Role::onPrimary:
        return {P::primary, [](auto &s) { return mono(s) ? byMode(s, 10, 90) : byMode(s, 20, 100); }, false,
            [](auto &) { return Role::primary; }, onAccentCurve};
    case Role::primaryContainer:
        return {P::primary, [](auto &s) { return mono(s) ? byMode(s, 85, 25) : byMode(s, 30, 90); }, true,
            highestSurface, containerCurve, ToneDeltaPair {Role::primaryContainer, Role::primary}};
    case Role::onPrimaryContainer:
        return {P::primary, [](auto &s) { return mono(s) ? byMode(s, 0, 100) : byMode(s, 90, 30); }, false,
            [](auto &) { return Role::primaryContainer; }, onContainerCurve};
    case Role::inversePrimary:
        return {P::primary, [](auto &s) { return byMode(s, 40, 80); }, false,
            [](auto &) { return Role::inverseSurface; }, accentCurve};

    case Role::secondary:
        return {P::secondary, [](auto &s) { return byMode(s, 80, 40); }, true, highestSurface, accentCurve,
            ToneDeltaPair {Role::secondaryContainer, Role::secondary}};
    case Role::onSecondary:
        return {P::secondary, [](auto &s) { return mono(s) ? byMode(s, 10, 100) : byMode(s, 20, 100); },
            false, [](auto &) { return Role::secondary; }, onAccentCurve};
    case Role::secondaryContainer:
        return {P::secondary, [](auto &s) { return mono(s) ? byMode(s, 30, 85) : byMode(s, 30, 90); }, true,
            highestSurface, containerCurve, ToneDeltaPair {Role::secondaryContainer, Role::secondary}};
    case Role::onSecondaryContainer:
        return {P::secondary, [](auto &s) { return mono(s) ? byMode(s, 90, 10) : byMode(s, 90, 30); }, false,
            [](auto &) { return Role::secondaryContainer; }, onContainerCurve};

    case Role::tertiary:
        return {P::tertiary, [](auto &s) { return mono(s) ? byMode(s, 90, 25) : byMode(s, 80, 40); }, true,
            highestSurface, accentCurve, ToneDeltaPair {Role::tertiaryContainer, Role::tertiary}};
    case Role::onTertiary:
        return {P::tertiary, [](auto &s) { return mono(s) ? byMode(s, 10, 90) : byMode(s, 20, 100); }, false,
            [](auto &) { return Role::tertiary; }, onAccentCurve};
    case Role::tertiaryContainer:
        // The light monochrome tone of 49 sits just below the 50 to 59 band that solveTone moves
        // pairs out of.
        return {P::tertiary, [](auto &s) { return mono(s) ? byMode(s, 60, 49) : byMode(s, 30, 90); }, true,
            highestSurface, containerCurve, ToneDeltaPair {Role::tertiaryContainer, Role::tertiary}};
    case Role::onTertiaryContainer:
        return {P::tertiary, [](auto &s) { return mono(s) ? byMode(s, 0, 100) : byMode(s, 90, 30); }, false,
            [](auto &) { return Role::tertiaryContainer; }, onContainerCurve};

    case Role::error:
        return {P::error, [](auto &s) { return byMode(s, 80, 40); }, true, highestSurface, accentCurve,
            ToneDeltaPair {Role::errorContainer, Role::error}};
    case Role::onError:
        return {P::error, [](auto &s) { return byMode(s, 20, 100); }, false,
            [](auto &) { return Role::error; }, onAccentCurve};
    case Role::errorContainer:
        return {P::error, [](auto &s) { return byMode(s, 30, 90); }, true, highestSurface, containerCurve,
            ToneDeltaPair {Role::errorContainer, Role::error}};
    case Role::onErrorContainer:
        return {P::error, [](auto &s) { return mono(s) ? byMode(s, 90, 10) : byMode(s, 90, 30); }, false,
            [](auto &) { return Role::errorContainer; }, onContainerCurve};
    }
    return {P::neutral, [](auto &) { return 0.0; }};
}

const TonalPalette &paletteOf(const DynamicScheme &s, Palette p)
{
    switch (p) {
    case Palette::primary:
        return s.primaryPalette();
    case Palette::secondary:
        return s.secondaryPalette();
    case Palette::tertiary:
        return s.tertiaryPalette();
    case Palette::neutral:
        return s.neutralPalette();
    case Palette::neutralVariant:
        return s.neutralVariantPalette();
    case Palette::error:
        return s.errorPalette();
    }
    return s.neutralPalette();
}

// Paired roles are solved together so that their distance holds; others are solved alone against
// their background. In a light tonalSpot scheme at level 0, onPrimary starts at 100 on primary 40:
// the ratio is about 6.5, short of 7, but nothing lighter exists and black does worse, so 100
// stays.
double solveTone(const DynamicScheme &s, Role role)
{
    const RoleRule sp = ruleOf(role);
    // Below level 0 a starting tone is replaced even if it passes, so that contrast comes down to
    // the curve's lower value.
    const bool decreasing = s.contrastLevel() < 0;

    if (sp.pair) {
        // Container roles are always the nearer of their pair.
        constexpr double delta = 10.0;
        const Role nearer = sp.pair->subject;
        const Role farther = sp.pair->basis;
        const RoleRule nRule = ruleOf(nearer);
        const RoleRule fRule = ruleOf(farther);
        const double bgTone = s.tone(sp.background(s));
        // The direction from container to accent: lighter in dark mode, darker in light mode.
        // Multiplying by it lets one test serve both: container 90 and accent 40 in light mode
        // give (40 - 90) * -1 = 50.
        const double expansionDir = s.isDark() ? 1 : -1;
        const double nContrast = nRule.curve->get(s.contrastLevel());
        const double fContrast = fRule.curve->get(s.contrastLevel());
        const double nInitial = nRule.tone(s);
        double nTone = contrast::ratioOfTones(bgTone, nInitial) >= nContrast
            ? nInitial
            : foregroundTone(bgTone, nContrast);
        const double fInitial = fRule.tone(s);
        double fTone = contrast::ratioOfTones(bgTone, fInitial) >= fContrast
            ? fInitial
            : foregroundTone(bgTone, fContrast);
        if (decreasing) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }
        if ((fTone - nTone) * expansionDir < delta) {
            // The accent gives way first. The container moves only if the clamp eats into the
            // distance: in dark mode a container at 95 pushes the accent to 100, and the container
            // then drops to 90.
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta)
                nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
        }
        // Keeps both out of the 50–59 band, where neither light nor dark content reads well.
        if (50 <= nTone && nTone < 60) {
            if (expansionDir > 0) {
                // The container leaves the band in the accent's direction, so the accent may have
                // to move on: a dark-mode container at 55 becomes 60 and the accent at least 70.
                // In light mode the limits are 49 and 39.
                nTone = 60;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        } else if (50 <= fTone && fTone < 60) {
            // This moves the accent further from its container in either mode, so the distance can
            // only grow.
            fTone = expansionDir > 0 ? 60 : 49;
        }
        return role == nearer ? nTone : fTone;
    }

    double answer = sp.tone(s);
    if (!sp.background)
        return answer;
    // Asking the scheme rather than calling solveTone directly means the background's tone comes
    // from the cache once it has been solved.
    const double bgTone = s.tone(sp.background(s));
    const double desiredRatio = sp.curve->get(s.contrastLevel());
    if (contrast::ratioOfTones(bgTone, answer) < desiredRatio)
        answer = foregroundTone(bgTone, desiredRatio);
    if (decreasing)
        answer = foregroundTone(bgTone, desiredRatio);
    if (sp.isBackground && 50 <= answer && answer < 60)
        answer = contrast::ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;
    return answer;
}

} // namespace

// Only the seed's hue is used; its chroma and tone are dropped, and each variant sets its own
// chroma. The error palette has a fixed hue and chroma, whatever the seed.
DynamicScheme::DynamicScheme(Argb source, Variant variant, bool isDark, double contrastLevel)
    : m_variant(variant), m_isDark(isDark), m_contrastLevel(contrastLevel), m_error(25.0, 84.0)
{
    const double hue = Hct::fromInt(source).hue();
    switch (variant) {
    case Variant::tonalSpot:
        m_primary = {hue, 36.0};
        m_secondary = {hue, 16.0};
        // The sum can pass 360, so it is wrapped: hue 330 gives 390, which becomes 30.
        m_tertiary = {sanitizeDegrees(hue + 60.0), 24.0};
        m_neutral = {hue, 6.0};
        m_neutralVariant = {hue, 8.0};
        break;
    case Variant::neutral:
        m_primary = {hue, 12.0};
        m_secondary = {hue, 8.0};
        m_tertiary = {hue, 16.0};
        m_neutral = {hue, 2.0};
        m_neutralVariant = {hue, 2.0};
        break;
    case Variant::monochrome:
        // With chroma 0 the hue has no visible effect and roles differ by tone alone, which is why
        // ruleOf gives many roles separate monochrome tones.
        m_primary = m_secondary = m_tertiary = m_neutral = m_neutralVariant = {hue, 0.0};
        break;
    }
}

double DynamicScheme::tone(Role role) const
{
    if (auto it = m_tones.find(role); it != m_tones.end())
        return it->second;
    // The solver calls back into this method and may add background tones to the cache, so the
    // result is inserted only afterwards. Cached tones hold only as long as variant, mode and
    // contrast level stay unchanged.
    const double t = solveTone(*this, role);
    m_tones.emplace(role, t);
    return t;
}

Argb DynamicScheme::color(Role role) const
{
    // The rule supplies just the palette here; the tone must be the solved one, since the rule's
    // own is only a starting point.
    return paletteOf(*this, ruleOf(role).palette).tone(tone(role));
}

} // namespace material
