#include "config/theme/color_scheme.h"

#include <algorithm>
#include <cmath>

namespace colors {

QRgb withAlpha(QRgb color, double alpha)
{
    const int a = int(std::round(std::clamp(alpha, 0.0, 1.0) * 255.0));
    return qRgba(qRed(color), qGreen(color), qBlue(color), a);
}

QRgb over(QRgb top, QRgb bottom)
{
    // Integer source-over as the toolkit's alpha blend does it, so results match exactly.
    const int a = qAlpha(top);
    auto mix = [a](int t, int b) { return (a * t + (255 - a) * b) / 255; };
    return qRgba(
        mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)), mix(qBlue(top), qBlue(bottom)), 255);
}

QRgb lerp(QRgb a, QRgb b, double t)
{
    auto mix = [t](int x, int y) { return std::clamp(int(std::round(x + (y - x) * t)), 0, 255); };
    return qRgba(
        mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b)));
}

} // namespace colors
