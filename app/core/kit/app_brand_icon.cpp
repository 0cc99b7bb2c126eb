/*
 * Two small fixed-size picture widgets. The logo is rendered from SVG once per size and pixel
 * ratio and then served from the shared pixmap cache, while the navigation icon is drawn afresh on
 * each paint from its glyph, size and optional colour.
 */
#include "core/kit/app_brand_icon.h"

#include "core/kit/kit_accessible.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace core {

AppBrandIcon::AppBrandIcon(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    KitAccessible::install();
    setFixedSize(size, size);
    setFocusPolicy(Qt::NoFocus);
}

QPixmap AppBrandIcon::logo(int size, double devicePixelRatio)
{
    // The pixel ratio is part of the key, so screens of different density do not share a bitmap.
    const QString key = QStringLiteral("tavenor-logo-%1-%2").arg(size).arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Size 24 at ratio 1.5 gives 36 device pixels and a corner radius of 9. The floor of 1 avoids
    // a null image, which could not be painted on.
    const int px = std::max(1, int(std::lround(size * devicePixelRatio)));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, px, px), 6 * devicePixelRatio, 6 * devicePixelRatio);
        p.setClipPath(clip);
        QSvgRenderer svg(QStringLiteral(":/kit/images/icons/app_icon.svg"));
        svg.setAspectRatioMode(Qt::KeepAspectRatio);
        svg.render(&p, QRectF(0, 0, px, px));
    }
    pixmap = QPixmap::fromImage(image);
    // This makes the 36 pixels count as 24 logical ones, so paintEvent can draw at the origin
    // without scaling.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void AppBrandIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(QPointF(0, 0), logo(m_size, devicePixelRatioF()));
}

AppNavigationIcon::AppNavigationIcon(char32_t icon, QWidget *parent) : QWidget(parent), m_icon(icon)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void AppNavigationIcon::setIconSize(double size)
{
    m_size = size;
    updateGeometry();
    update();
}

void AppNavigationIcon::setColor(QRgb color)
{
    m_color = color;
    update();
}

double AppNavigationIcon::horizontalOffset() const
{
    // At size 24 the shift is 12, so sizeHint becomes 36 by 24. Painting and size hint both use
    // this value and have to agree, or the glyph would be cut off.
    return m_icon == NavIcon::propertiesFilledLine ? m_size / 2 : 0;
}

QSize AppNavigationIcon::sizeHint() const
{
    // The shifted glyph keeps its whole box inside the widget.
    const int s = int(std::ceil(m_size));
    return {int(std::ceil(m_size + horizontalOffset())), s};
}

void AppNavigationIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box(horizontalOffset(), 0, m_size, m_size);
    // With no colour set, the theme is read at paint time, which is why a theme change needs no
    // more than a repaint.
    KitPaint::icon(p, box, m_icon, m_size, m_color.value_or(KitTheme::current().scheme.onSurface));
}

} // namespace core
