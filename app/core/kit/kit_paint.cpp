#include "core/kit/kit_paint.h"

#include "core/kit/kit_theme.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace core {

namespace KitPaint {

void icon(QPainter &p, const QRectF &box, char32_t codePoint, double size, QRgb color)
{
    // No icon: nothing, not the font's missing-glyph box.
    if (codePoint == 0)
        return;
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

namespace {

// One pass of the separable blur along rows (horizontal) or columns, on premultiplied pixels.
void blurPassForKitPaint(const QImage &from, QImage &to, const std::vector<double> &kernel, bool horizontal)
{
    const int radius = int(kernel.size() / 2);
    const int w = from.width();
    const int h = from.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i) {
            double sum[4] = {0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const int at = std::clamp(i + k, 0, length - 1);
                const QRgb px = horizontal ? reinterpret_cast<const QRgb *>(from.constScanLine(line))[at]
                                           : reinterpret_cast<const QRgb *>(from.constScanLine(at))[line];
                const double weight = kernel[size_t(k + radius)];
                sum[0] += weight * qAlpha(px);
                sum[1] += weight * qRed(px);
                sum[2] += weight * qGreen(px);
                sum[3] += weight * qBlue(px);
            }
            const auto channel = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const QRgb out = qRgba(channel(sum[1]), channel(sum[2]), channel(sum[3]), channel(sum[0]));
            if (horizontal)
                reinterpret_cast<QRgb *>(to.scanLine(line))[i] = out;
            else
                reinterpret_cast<QRgb *>(to.scanLine(i))[line] = out;
        }
    }
}

} // namespace

QImage gaussianBlur(const QImage &image, double sigma)
{
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || source.isNull())
        return source;
    // Three sigmas hold all but 0.3 % of the weight.
    const int radius = int(std::ceil(sigma * 3));
    std::vector<double> kernel(size_t(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        const double weight = std::exp(-(k * k) / (2 * sigma * sigma));
        kernel[size_t(k + radius)] = weight;
        total += weight;
    }
    for (double &weight : kernel)
        weight /= total;
    QImage across(source.size(), QImage::Format_ARGB32_Premultiplied);
    blurPassForKitPaint(source, across, kernel, true);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    blurPassForKitPaint(across, result, kernel, false);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

} // namespace KitPaint

} // namespace core
  // namespace KitPaint
