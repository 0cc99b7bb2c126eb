#pragma once

#include "config/theme/color_scheme.h"

#include <QList>
#include <QPointF>

#include <optional>

class QPainter;

struct BoxShadow {
    QRgb color = 0;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
    friend bool operator==(const BoxShadow &, const BoxShadow &) = default;
};

class QRectF;
struct Theme;

// The character of the seed: colourful (every seed but the neutral ones) and the pure black or
// white of a monochrome seed.
struct AppAccentStyle {
    bool colorful = false;
    std::optional<QRgb> monochromeColor;

    AppAccentStyle lerp(const std::optional<AppAccentStyle> &target, double t) const;
    friend bool operator==(const AppAccentStyle &, const AppAccentStyle &) = default;

    // Accent-aware colours; those that take a theme read its accent style.
    static bool isMonochrome(const Theme &theme);
    static bool isWhitePalette(const Theme &theme);
    static bool isColorful(const Theme &theme);
    static QRgb selectionFill(const ColorScheme &s, bool selected);
    static QRgb selectionBackground(const Theme &theme, bool selected);
    static QRgb selectionForeground(const Theme &theme, bool selected);
    static QRgb actionBackground(const Theme &theme, QRgb color);
    static QRgb actionForeground(const Theme &theme, QRgb color);
    static QRgb lightPrimary(const ColorScheme &s);
    static QRgb bannerArtwork(const ColorScheme &s);
    static QList<QRgb> bannerGradient(const ColorScheme &s);
    static QList<QRgb> subtleGradient(const ColorScheme &s);
    static QList<QRgb> prominentGradient(const Theme &theme);
    static QRgb bannerForeground(const Theme &theme);
    static QRgb bannerControlForeground(const Theme &theme);
    static QRgb bannerControlBackground(const Theme &theme);
    static QRgb bannerActionSurface(const ColorScheme &s);
    static QList<BoxShadow> floatingControlShadows(const ColorScheme &s);
};

struct AppSemanticColors {
    QRgb success, onSuccess, successContainer, onSuccessContainer;
    QRgb warning, onWarning, warningContainer, onWarningContainer;
    QRgb info, onInfo, infoContainer, onInfoContainer;
    QRgb highlight, onHighlight, highlightContainer, onHighlightContainer;

    static AppSemanticColors dark();
    static AppSemanticColors light();
    static AppSemanticColors subdued(const ColorScheme &s);
    AppSemanticColors lerp(const std::optional<AppSemanticColors> &target, double t) const;
    friend bool operator==(const AppSemanticColors &, const AppSemanticColors &) = default;
};

struct LinearGradientSpec {
    QList<QRgb> colors;
    QList<double> stops; // empty: evenly spread
    QPointF begin; // alignment, (-1, -1) top-left to (1, 1) bottom-right
    QPointF end;
    friend bool operator==(const LinearGradientSpec &, const LinearGradientSpec &) = default;
};

struct AppSurfaceEffects {
    LinearGradientSpec backdropGradient;
    LinearGradientSpec surfaceGradient;
    QList<BoxShadow> shadowSmall, shadowMedium, shadowLarge;

    static AppSurfaceEffects dark();
    static AppSurfaceEffects light();
    AppSurfaceEffects lerp(const std::optional<AppSurfaceEffects> &target, double t) const;
    friend bool operator==(const AppSurfaceEffects &, const AppSurfaceEffects &) = default;
};

// The dashed frame of an empty attachment drop area: 6 on, 4 off, along each contour.
struct AttachmentDashedOutline {
    QRgb color = 0;
    double radius = 12;

    static QRgb colorFor(const Theme &theme);
    // The dashes along a contour of `length`: from d to d + 6 every 10, the last one cut at the end.
    static QList<std::pair<double, double>> dashes(double length);
    void paint(QPainter &painter, const QRectF &box) const;
    bool shouldRepaint(const AttachmentDashedOutline &old) const
    {
        return old.color != color || old.radius != radius;
    }
};
