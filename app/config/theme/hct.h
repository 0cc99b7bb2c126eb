#pragma once

#include <array>
#include <cstdint>

// The perceptual colour space of the Material colour utilities: hue and chroma from CAM16 under the
// default viewing conditions, tone from CIE L*. Colours are 0xAARRGGBB.
namespace material {

using Argb = std::uint32_t;

namespace color_utils {
Argb argbFromRgb(int red, int green, int blue);
double linearized(int component); // 0..255 → 0..100
int delinearized(double component); // 0..100 → 0..255
double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
Argb argbFromLstar(double lstar);
} // namespace color_utils

double sanitizeDegrees(double degrees);

class Hct {
public:
    static Hct from(double hue, double chroma, double tone);
    static Hct fromInt(Argb argb);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    Argb toInt() const { return m_argb; }

private:
    explicit Hct(Argb argb);

    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    Argb m_argb = 0;
};

} // namespace material
