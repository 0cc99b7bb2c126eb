/*
 * Stateless arithmetic on 8-bit colour channels: replacing alpha, compositing, interpolating and
 * measuring contrast.
 */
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
    // The division truncates: 100 at alpha 128 over 0 gives 12800 / 255 = 50.
    auto mix = [a](int t, int b) { return (a * t + (255 - a) * b) / 255; };
    return qRgba(
        mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)), mix(qBlue(top), qBlue(bottom)), 255);
}

QRgb lerp(QRgb a, QRgb b, double t)
{
    // The clamp matters when t leaves 0 to 1: from 0 to 200 at t = 1.5 gives 300, held at 255.
    auto mix = [t](int x, int y) { return std::clamp(int(std::round(x + (y - x) * t)), 0, 255); };
    return qRgba(
        mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)), mix(qAlpha(a), qAlpha(b)));
}

double contrast(QRgb a, QRgb b)
{
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // Ordering by luminance makes the arguments interchangeable; white and black give 1.05 / 0.05
    // = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace colors
