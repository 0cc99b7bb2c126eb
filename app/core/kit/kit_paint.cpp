#include "core/kit/kit_paint.h"

#include "core/kit/kit_theme.h"

#include <QPainterPath>

namespace KitPaint {

void icon(QPainter &p, const QRectF &box, char32_t codePoint, double size, QRgb color)
{
    QFont f(KitIcon::family());
    f.setPixelSize(std::max(1, int(std::lround(size))));
    p.save();
    p.setFont(f);
    p.setPen(qc(color));
    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    p.restore();
}

void shadows(QPainter &p, const QRectF &box, double radius, const QList<BoxShadow> &list)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const BoxShadow &s : list) {
        // A blur approximated by concentric layers, each carrying a share of the alpha.
        const int layers = std::max(1, int(std::ceil(s.blurRadius / 2)));
        const QRectF base = box.translated(s.offset).adjusted(
            -s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius);
        QColor c = qc(s.color);
        const double alpha = c.alphaF() / layers;
        for (int i = layers; i >= 1; --i) {
            const double grow = s.blurRadius * i / layers / 2.0;
            QColor layer = c;
            layer.setAlphaF(alpha);
            p.setBrush(layer);
            p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        }
    }
    p.restore();
}

void roundedBox(QPainter &p, const QRectF &box, double radius, QRgb fill, QRgb border, double borderWidth)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(qc(fill));
    if (borderWidth > 0 && qAlpha(border) > 0) {
        p.setPen(QPen(qc(border), borderWidth));
        const double h = borderWidth / 2;
        p.drawRoundedRect(box.adjusted(h, h, -h, -h), std::max(0.0, radius - h), std::max(0.0, radius - h));
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(box, radius, radius);
    }
    p.restore();
}

void spinner(QPainter &p, const QRectF &box, double strokeWidth, QRgb color, double phase)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(qc(color), strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double h = strokeWidth / 2;
    const QRectF r = box.adjusted(h, h, -h, -h);
    const int start = int(-phase * 360 * 16);
    const int span = int((90 + 180 * std::abs(std::sin(phase * 3.14159))) * 16);
    p.drawArc(r, start, span);
    p.restore();
}

} // namespace KitPaint
