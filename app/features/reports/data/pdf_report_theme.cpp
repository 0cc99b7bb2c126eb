/*
 * Colour arithmetic for the report theme: luminance decides whether a primary colour can serve as
 * accent, and tint derives pale backgrounds.
 */
#include "features/reports/data/pdf_report_theme.h"

#include <cmath>

namespace reports::PdfReportTheme {

namespace {

// Undoes the sRGB gamma of a channel in the range 0 to 1.
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

double luminance(const QColor &color)
{
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

QColor accent(const QColor &primary)
{
    // Pure yellow has luminance 0.2126 + 0.7152 = 0.9278 and is replaced; values exactly on a
    // limit are kept.
    const double value = luminance(primary);
    if (value > 0.85 || value < 0.015)
        return fallbackAccent;
    return primary;
}

QColor tint(const QColor &color, double amount)
{
    // With amount 0.91 a channel of 0 becomes 0.91, while 1 stays 1.
    const auto mix = [amount](double channel) { return float(channel * (1 - amount) + amount); };
    return QColor::fromRgbF(mix(color.redF()), mix(color.greenF()), mix(color.blueF()), 1.0f);
}

} // namespace reports::PdfReportTheme
