#pragma once

#include "config/theme/app_theme.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace core {

// Small painting helpers shared by the kit's widgets.
namespace KitPaint {
void icon(QPainter &p, const QRectF &box, char32_t codePoint, double size, QRgb color);
// Soft shadows under a rounded rectangle, outermost first.
void shadows(QPainter &p, const QRectF &box, double radius, const QList<BoxShadow> &shadows);
void roundedBox(
    QPainter &p, const QRectF &box, double radius, QRgb fill, QRgb border = 0, double borderWidth = 0);
// Indeterminate arc spinner at phase 0..1.
void spinner(QPainter &p, const QRectF &box, double strokeWidth, QRgb color, double phase);
// A Gaussian blur of `image` with the same sigma in both directions (in the image's pixels), edges
// extended; the result is premultiplied ARGB.
QImage gaussianBlur(const QImage &image, double sigma);
}

} // namespace core
 // namespace KitPaint
