#include "core/kit/kit_paint.h"

#include "core/kit/kit_theme.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace core {

namespace KitPaint {

void icon(QPainter &p, const QRectF &box, char32_t codePoint, double size, QRgb color)
{
    // No icon: nothing, not the font's missing-glyph box.
    if (codePoint == 0)
        return;
    // One font per size: a font made anew looks its face up again on every paint.
    thread_local std::map<int, QFont> fonts;
    const int pixels = std::max(1, int(std::lround(size)));
    auto font = fonts.find(pixels);
    if (font == fonts.end()) {
        QFont f(KitIcon::family());
        f.setPixelSize(pixels);
        font = fonts.emplace(pixels, f).first;
    }
    p.save();
    p.setFont(font->second);
    p.setPen(qc(color));
    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    p.restore();
}

namespace {

// The layers of the shadows, a blur approximated by concentric rounded rectangles that each carry a
// share of the alpha.
void shadowLayers(QPainter &p, const QRectF &box, double radius, const QList<BoxShadow> &list)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const BoxShadow &s : list) {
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

// How far the shadows reach beyond their box.
double shadowReach(const QList<BoxShadow> &list)
{
    double reach = 0;
    for (const BoxShadow &s : list)
        reach = std::max(reach,
            std::max(std::abs(s.offset.x()), std::abs(s.offset.y())) + std::max(0.0, s.spreadRadius)
                + s.blurRadius / 2.0);
    return std::ceil(reach) + 1;
}

struct ShadowPicture {
    QSizeF size;
    double radius = 0;
    QList<BoxShadow> list;
    qreal pixelRatio = 1;
    QImage image;
};

} // namespace

void shadows(QPainter &p, const QRectF &box, double radius, const QList<BoxShadow> &list)
{
    // A small shadow is cheap to draw; a large one is tens of antialiased fills of its whole area, so
    // it is drawn once into a picture per size and look, and the picture is drawn after that (an
    // animated card repaints it every frame).
    // Under a painter's opacity the layers fade one by one, which one picture would not repeat.
    if (list.isEmpty() || box.width() * box.height() < 96 * 96 || p.opacity() < 1.0) {
        shadowLayers(p, box, radius, list);
        return;
    }
    const qreal pixelRatio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const double reach = shadowReach(list);
    thread_local std::vector<ShadowPicture> pictures;
    auto found = std::find_if(pictures.begin(), pictures.end(), [&](const ShadowPicture &picture) {
        return picture.size == box.size() && picture.radius == radius && picture.pixelRatio == pixelRatio
            && picture.list == list;
    });
    if (found == pictures.end()) {
        constexpr std::size_t kept = 24;
        if (pictures.size() >= kept)
            pictures.erase(pictures.begin());
        ShadowPicture picture {box.size(), radius, list, pixelRatio, {}};
        const QSizeF logical(box.width() + 2 * reach, box.height() + 2 * reach);
        picture.image = QImage(QSize(int(std::ceil(logical.width() * pixelRatio)),
                                   int(std::ceil(logical.height() * pixelRatio))),
            QImage::Format_ARGB32_Premultiplied);
        picture.image.setDevicePixelRatio(pixelRatio);
        picture.image.fill(Qt::transparent);
        {
            QPainter painter(&picture.image);
            shadowLayers(painter, QRectF(QPointF(reach, reach), box.size()), radius, list);
        }
        pictures.push_back(std::move(picture));
        found = std::prev(pictures.end());
    }
    p.drawImage(box.topLeft() - QPointF(reach, reach), found->image);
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

// One pass of the separable blur along rows (horizontal) or columns, on premultiplied pixels, with
// fixed-point weights that sum to 1 << 16: each line is copied once with its edges extended, so the
// taps need no bounds checks.
void blurPassForKitPaint(const QImage &from, QImage &to, const std::vector<quint64> &kernel, bool horizontal)
{
    const int radius = int(kernel.size() / 2);
    const int lines = horizontal ? from.height() : from.width();
    const int length = horizontal ? from.width() : from.height();
    const qsizetype fromStride = from.bytesPerLine() / qsizetype(sizeof(QRgb));
    const qsizetype toStride = to.bytesPerLine() / qsizetype(sizeof(QRgb));
    const auto *source = reinterpret_cast<const QRgb *>(from.constBits());
    auto *target = reinterpret_cast<QRgb *>(to.bits());
    const qsizetype along = horizontal ? 1 : fromStride;
    const qsizetype across = horizontal ? fromStride : 1;
    const qsizetype outAlong = horizontal ? 1 : toStride;
    const qsizetype outAcross = horizontal ? toStride : 1;
    // Two channels a word, 32 bits each: a weight of at most 1 << 16 times 255 never carries over.
    const auto spread = [](quint32 two) { return quint64(two & 0xff) | (quint64(two & 0xff0000) << 16); };
    std::vector<quint64> alphaGreen(std::size_t(length + 2 * radius));
    std::vector<quint64> redBlue(alphaGreen.size());
    for (int line = 0; line < lines; ++line) {
        const QRgb *in = source + line * across;
        for (int i = 0; i < length + 2 * radius; ++i) {
            const QRgb px = in[std::clamp(i - radius, 0, length - 1) * along];
            alphaGreen[std::size_t(i)] = spread(px >> 8);
            redBlue[std::size_t(i)] = spread(px);
        }
        QRgb *out = target + line * outAcross;
        const std::size_t taps = kernel.size();
        for (int i = 0; i < length; ++i) {
            constexpr quint64 half = (quint64(1) << 15) | (quint64(1) << 47);
            quint64 ag = half, rb = half;
            const quint64 *agTaps = alphaGreen.data() + i;
            const quint64 *rbTaps = redBlue.data() + i;
            for (std::size_t k = 0; k < taps; ++k) {
                ag += kernel[k] * agTaps[k];
                rb += kernel[k] * rbTaps[k];
            }
            out[i * outAlong] = QRgb(((ag >> 48) << 24) | (((rb >> 48) & 0xff) << 16)
                | (((ag >> 16) & 0xff) << 8) | ((rb >> 16) & 0xff));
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
    std::vector<double> weights(size_t(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        const double weight = std::exp(-(k * k) / (2 * sigma * sigma));
        weights[size_t(k + radius)] = weight;
        total += weight;
    }
    // The centre takes what rounding leaves, so the weights sum to one exactly and an opaque pixel
    // stays opaque.
    std::vector<quint64> kernel(weights.size());
    quint64 sum = 0;
    for (std::size_t k = 0; k < weights.size(); ++k) {
        kernel[k] = quint64(std::lround(weights[k] / total * 65536));
        sum += kernel[k];
    }
    kernel[size_t(radius)] += 65536 - sum;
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
