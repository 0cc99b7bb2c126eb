/*
 * Turns the chosen app font and a colour scheme into a full set of text roles, and a single role
 * into a QFont. The build step starts from the Material sizes, then overwrites family, colour,
 * fallbacks and most of the weights; the conversion to QFont later appends one more fallback
 * family and applies the display factor. Bundled fonts reach Qt's font database through loadFonts,
 * which has to run before a theme is built if the fallback lookup is to find them. Licence texts
 * are read from files named after each family and handed to the licence registry.
 */
#include "config/theme/app_typography.h"

#include "core/license_registry.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>

namespace {

const QString defaultFamily = QStringLiteral("Uniform Rounded Condensed");
const QString ethiopicFamily = QStringLiteral("Noto Sans Ethiopic");
// Where neither the chosen family nor the fallbacks have a glyph.
const QString lastResortFamily = QStringLiteral("Noto Sans");

// The Material 3 (2021) type scale: size, line height, weight, letter spacing.
TextStyle scale(double size, double height, int weight, double spacing)
{
    TextStyle s;
    s.family = QStringLiteral("Roboto");
    s.size = size;
    s.height = height;
    s.weight = weight;
    s.letterSpacing = spacing;
    return s;
}

// Filled by position in the order TextTheme declares its fields, so reordering them would silently
// swap sizes between roles. Of the weights, those of the three body roles last; build sets the
// other twelve.
TextTheme material2021()
{
    return {scale(57, 64, 400, -0.25), scale(45, 52, 400, 0), scale(36, 44, 400, 0), scale(32, 40, 400, 0),
        scale(28, 36, 400, 0), scale(24, 32, 400, 0), scale(22, 28, 400, 0), scale(16, 24, 500, 0.15),
        scale(14, 20, 500, 0.1), scale(16, 24, 400, 0.5), scale(14, 20, 400, 0.25), scale(12, 16, 400, 0.4),
        scale(14, 20, 500, 0.1), scale(12, 16, 500, 0.5), scale(11, 16, 500, 0.5)};
}

// Passes each role by reference, so f edits the theme in place. A role added to TextTheme has to
// be listed here too, or build leaves it in Roboto, black and without fallbacks.
template<typename F>
void forEachRole(TextTheme &t, F f)
{
    for (TextStyle *s : {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge,
             &t.headlineMedium, &t.headlineSmall, &t.titleLarge, &t.titleMedium, &t.titleSmall, &t.bodyLarge,
             &t.bodyMedium, &t.bodySmall, &t.labelLarge, &t.labelMedium, &t.labelSmall})
        f(*s);
}

QFont::Weight qtWeight(int weight)
{
    return QFont::Weight(std::clamp(weight, 100, 900));
}

} // namespace

QString appFontFamily(core::AppFont font)
{
    switch (font) {
    case core::AppFont::roboto:
        return QStringLiteral("Roboto");
    case core::AppFont::alice:
        return QStringLiteral("Alice");
    case core::AppFont::aBeeZee:
        return QStringLiteral("ABeeZee");
    case core::AppFont::inter:
        return QStringLiteral("Inter");
    case core::AppFont::uniformRoundedCondensed:
        break;
    }
    // Reached by the default font and by a value outside the enum.
    return defaultFamily;
}

// Line height and colour have no place in a QFont, so whoever draws the text has to apply them
// separately.
QFont TextStyle::font(double scale) const
{
    QFont f;
    QStringList families {family};
    families += fallbackFamilies;
    families += lastResortFamily;
    f.setFamilies(families);
    // Qt takes whole pixels above zero here: size 14 at scale 1.25 is 17.5 and becomes 18, and a
    // tiny result is raised to 1.
    f.setPixelSize(std::max(1, int(std::lround(size * scale))));
    f.setWeight(qtWeight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * scale);
    return f;
}

TextStyle TextStyle::withSize(double s) const
{
    TextStyle t = *this;
    // Keeps the ratio of line height to size: 16 on 24 resized to 20 gives 30. The current size
    // must not be zero. Letter spacing stays as it was.
    t.height = height * s / size;
    t.size = s;
    return t;
}

TextStyle TextStyle::withWeight(int w) const
{
    TextStyle t = *this;
    t.weight = w;
    return t;
}

TextStyle TextStyle::withColor(QRgb c) const
{
    TextStyle t = *this;
    t.color = c;
    return t;
}

namespace AppTypography {

QStringList fallbackFamilies()
{
    const QStringList known = QFontDatabase::families();
    QString ethiopic = ethiopicFamily;
    // An exact name wins. Otherwise the first family that merely begins with it is taken, and with
    // no match the plain name stays in the list.
    if (!known.contains(ethiopicFamily)) {
        for (const QString &family : known) {
            if (family.startsWith(ethiopicFamily)) {
                ethiopic = family;
                break;
            }
        }
    }
    return {ethiopic, QStringLiteral("Roboto")};
}

TextTheme build(const ColorScheme &scheme, core::AppFont font)
{
    TextTheme t = material2021();
    const QString family = appFontFamily(font);
    // Looked up once for the whole theme, since each call queries the font database.
    const QStringList fallbacks = fallbackFamilies();
    forEachRole(t, [&](TextStyle &s) {
        s.family = family;
        s.color = scheme.onSurface;
        s.fallbackFamilies = fallbacks;
    });
    for (TextStyle *s :
        {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.titleSmall, &t.labelMedium, &t.labelSmall})
        s->weight = 500;
    for (TextStyle *s : {&t.headlineLarge, &t.headlineMedium, &t.headlineSmall})
        s->weight = 700;
    for (TextStyle *s : {&t.titleLarge, &t.titleMedium, &t.labelLarge})
        s->weight = 600;
    return t;
}

std::optional<QString> headingFamily(const std::optional<QString> &family)
{
    // An empty optional compares unequal to the default family, so it is returned still empty.
    if (family == defaultFamily)
        return defaultFamily + QStringLiteral(" Medium Emphasis");
    return family;
}

TextStyle preview(core::AppFont font, const TextStyle &style)
{
    TextStyle s = style;
    s.family = appFontFamily(font);
    return s;
}

void loadFonts()
{
    static bool loaded = false;
    if (loaded)
        return;
    // Set before the loading starts, so later calls return at once whatever came of the individual
    // files.
    loaded = true;
    // Fonts shipped beside the application win over the system's copies.
    const QDir assets(QStringLiteral(":/assets/fonts"));
    for (const QString &file : assets.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}))
        QFontDatabase::addApplicationFont(assets.filePath(file));
}

QList<FontLicense> fontLicenses(const QString &assetRoot)
{
    QList<FontLicense> licenses;
    for (core::AppFont font :
        {core::AppFont::roboto, core::AppFont::alice, core::AppFont::aBeeZee, core::AppFont::inter}) {
        const QString family = appFontFamily(font);
        // With the root ":/" and Roboto this opens ":/assets/fonts/Roboto-LICENSE.txt", so the
        // file name must match the family name exactly.
        QFile file(QDir(assetRoot).filePath(QStringLiteral("assets/fonts/%1-LICENSE.txt").arg(family)));
        if (!file.open(QIODevice::ReadOnly))
            break;
        licenses.append({{family}, QString::fromUtf8(file.readAll())});
    }
    return licenses;
}

void registerFontLicenses(const QString &assetRoot)
{
    for (const FontLicense &license : fontLicenses(assetRoot))
        core::LicenseRegistry::instance().add(license.packages, license.text);
}

} // namespace AppTypography
