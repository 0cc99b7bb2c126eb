#pragma once

#include <QColor>

#include <algorithm>

namespace properties {

// The colour with its alpha replaced (0 … 1).
inline QRgb withAlpha(QRgb color, double alpha)
{
    return qRgba(qRed(color), qGreen(color), qBlue(color), qRound(std::clamp(alpha, 0.0, 1.0) * 255));
}

// `color` at `alpha` laid over `base`.
inline QRgb blendOver(QRgb color, double alpha, QRgb base)
{
    const auto mix = [&](int a, int b) { return qRound(a * alpha + b * (1 - alpha)); };
    return qRgb(
        mix(qRed(color), qRed(base)), mix(qGreen(color), qGreen(base)), mix(qBlue(color), qBlue(base)));
}

} // namespace properties
