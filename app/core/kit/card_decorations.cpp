/*
 * Paints the decorative layers of cards and styles their text from the current theme. For a tile
 * header, the kind of asset is judged from its path, the artwork is drawn into an off-screen
 * image, and the result goes into the pixmap cache for later paints, with the icon drawn on top.
 * The cache and the set of unreadable assets are shared across widgets, while the flag for a drawn
 * asset belongs to each one. On a theme change the painted widgets repaint, and the labels set
 * their font and colour again.
 */
#include "core/kit/card_decorations.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace core {

namespace {

// Starts from the label's own palette and replaces only the text colour, so its other colour roles
// stay as they are.
void setTextStyle(QLabel *label, const TextStyle &style, QRgb color)
{
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, qc(color));
    label->setPalette(pal);
}

// Assets come from the application's resources only, never from a path on disk.
QString resourcePath(const QString &path)
{
    // A path that already has the resource prefix is kept; "assets/a.png" becomes
    // ":/assets/a.png".
    if (path.startsWith(QLatin1String(":/")))
        return path;
    return QStringLiteral(":/") + path;
}

} // namespace

TileHeaderBackground::TileHeaderBackground(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    // The background is decoration only, so clicks and hovers pass through it to the widgets
    // around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

// Looks only at the ending of the path, ignoring case, and does not open the asset. A path with
// another ending is still tried by drawArtwork, through the raster reader.
TileHeaderBackground::ArtworkKind TileHeaderBackground::kindOf(const QString &path)
{
    if (path.isEmpty())
        return ArtworkKind::none;
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".svg")))
        return ArtworkKind::vector;
    for (const char *ext : {".png", ".jpg", ".jpeg", ".webp"})
        if (lower.endsWith(QLatin1String(ext)))
            return ArtworkKind::raster;
    return ArtworkKind::other;
}

// Works in the widget's logical coordinates, so the painter passed in must already account for the
// device pixel ratio.
bool TileHeaderBackground::drawArtwork(QPainter &p, ArtworkKind kind) const
{
    // An asset that cannot be read is not tried again by every card.
    static QSet<QString> unreadable;
    if (unreadable.contains(m_options.assetPath))
        return false;
    if (kind == ArtworkKind::vector) {
        QSvgRenderer svg(resourcePath(m_options.assetPath));
        if (svg.isValid()) {
            // Cover, as a raster does: the drawing keeps its proportions and is cropped to the box.
            const QSizeF scaled
                = svg.viewBoxF().size().scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            svg.render(&p,
                QRectF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                    scaled.height()));
            return true;
        }
    } else {
        QImageReader reader(resourcePath(m_options.assetPath));
        const QImage image = reader.read();
        if (!image.isNull()) {
            // Cover: fill the box, cropping what does not fit.
            const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
            // Centres the scaled image, so the overflow is cut equally on both sides: a 200x200
            // image in a 100x50 box scales to 100x100 and starts at y = -25.
            const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                scaled.width(), scaled.height());
            p.drawImage(target, image);
            return true;
        }
    }
    // Reached when either reader fails. The path stays in the set until the process ends.
    unreadable.insert(m_options.assetPath);
    return false;
}

void TileHeaderBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Square corners need no clip: the widget's own bounds cut the same.
    if (m_options.borderRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_options.borderRadius, m_options.borderRadius);
        p.setClipPath(clip);
    }
    // Cleared on every paint, so the flag describes the last paint and not an earlier success.
    m_drewAsset = false;
    const ArtworkKind kind = m_options.showAsset ? kindOf(m_options.assetPath) : ArtworkKind::none;
    // An empty widget is skipped because a QImage without pixels cannot be painted on.
    if (kind != ArtworkKind::none && !size().isEmpty()) {
        // Every card of a type shows the same artwork: it is decoded and scaled once per size.
        const qreal dpr = devicePixelRatioF();
        // The pixel ratio is part of the key, so a move to a screen with another scale draws a
        // sharp copy. The corner radius is not needed in it, since the clip is on the widget's
        // painter and the cached image keeps square corners.
        const QString key = QStringLiteral("tileArtwork|%1|%2x%3@%4")
                                .arg(m_options.assetPath)
                                .arg(width())
                                .arg(height())
                                .arg(dpr);
        QPixmap artwork;
        if (!QPixmapCache::find(key, &artwork)) {
            QImage canvas(size() * dpr, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter opens, so that drawing uses logical units: a 200x80 tile at
            // ratio 1.5 has 300x120 pixels but is still drawn as 200x80.
            canvas.setDevicePixelRatio(dpr);
            canvas.fill(Qt::transparent);
            QPainter art(&canvas);
            art.setRenderHint(QPainter::Antialiasing);
            art.setRenderHint(QPainter::SmoothPixmapTransform);
            if (drawArtwork(art, kind)) {
                // The painter must let go of the canvas before the image is moved into the pixmap.
                art.end();
                artwork = QPixmap::fromImage(std::move(canvas));
                QPixmapCache::insert(key, artwork);
            }
        }
        if (!artwork.isNull()) {
            p.drawPixmap(0, 0, artwork);
            m_drewAsset = true;
        }
    }
    if (m_options.icon) {
        // Shrinks the icon to fit a small tile: at 200x40 it is drawn at 40 instead of 56.
        const double size = std::min({56.0, double(width()), double(height())});
        KitPaint::icon(p, QRectF(rect()).translated(0, 2), m_options.icon, size,
            colors::withAlpha(m_options.color, 0.25));
    }
}

CardBackgroundIcon::CardBackgroundIcon(char32_t icon, QWidget *child, QWidget *parent)
    : QWidget(parent), m_icon(icon)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

QRectF CardBackgroundIcon::iconRect() const
{
    // The end edge is on the left in a right-to-left layout. Left to right, a 300x200 card puts
    // the icon at x = 228, y = 128.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double x = rtl ? 8 : width() - 8 - 64;
    return {x, height() - 8.0 - 64, 64, 64};
}

// A parent paints before its children, which is what keeps the icon behind the content.
void CardBackgroundIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    KitPaint::icon(p, iconRect(), m_icon, 64, colors::withAlpha(KitTheme::current().scheme.primary, 0.06));
}

BodyText::BodyText(const QString &text, Size size, QWidget *parent) : QLabel(text, parent), m_size(size)
{
    setWordWrap(true);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, &BodyText::apply);
    // The signal reports only later changes, so the first style has to be set here.
    apply();
}

void BodyText::apply()
{
    const TextTheme &t = KitTheme::current().text;
    const TextStyle &style = m_size == Size::small ? t.bodySmall
        : m_size == Size::large                    ? t.bodyLarge
                                                   : t.bodyMedium;
    setTextStyle(this, style, KitTheme::current().scheme.onSurface);
}

HeadlineText::HeadlineText(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, &HeadlineText::apply);
    apply();
}

void HeadlineText::apply()
{
    setTextStyle(
        this, KitTheme::current().text.headlineMedium.withWeight(700), KitTheme::current().scheme.onSurface);
}

} // namespace core
