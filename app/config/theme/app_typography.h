#pragma once

#include "config/theme/color_scheme.h"
#include "core/appearance.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

QString appFontFamily(core::AppFont font);

// One text role: family, size and line height in logical pixels, weight, letter spacing, colour.
struct TextStyle {
    QString family;
    double size = 14;
    double height = 20; // line height in pixels
    int weight = 400;
    double letterSpacing = 0;
    QRgb color = 0xFF000000;
    QStringList fallbackFamilies;

    // The style as a QFont at `scale` (the display factor); fallbacks follow the family.
    QFont font(double scale = 1.0) const;
    TextStyle withSize(double s) const;
    TextStyle withWeight(int w) const;
    TextStyle withColor(QRgb c) const;
    friend bool operator==(const TextStyle &, const TextStyle &) = default;
};

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
    friend bool operator==(const TextTheme &, const TextTheme &) = default;
};

namespace AppTypography {
TextTheme build(const ColorScheme &scheme, core::AppFont font);
// The Ethiopic family as the font database names it, then "Roboto"; a new list on each call.
QStringList fallbackFamilies();
// The Medium Emphasis cut for the default family, any other family unchanged.
std::optional<QString> headingFamily(const std::optional<QString> &family);
TextStyle preview(core::AppFont font, const TextStyle &style);

// Loads the font files the application ships or the system provides and registers the Ethiopic
// fallback; safe to call more than once.
void loadFonts();

struct FontLicense {
    QStringList packages;
    QString text;
};
// The licences of the fonts, in enumeration order, none for the default family. A licence that
// cannot be read ends the list there.
QList<FontLicense> fontLicenses(const QString &assetRoot);
// Adds those licences to the application's licence registry; the application's own resources when
// no root is given.
void registerFontLicenses(const QString &assetRoot = QStringLiteral(":/"));
} // namespace AppTypography
