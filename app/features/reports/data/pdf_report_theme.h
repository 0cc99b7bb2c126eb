#pragma once

#include <QColor>

#include <utility>

namespace reports {

// The colours every PDF report shares.
namespace PdfReportTheme {

inline const QColor textColor = QColor::fromRgbF(0.15f, 0.19f, 0.22f);
inline const QColor mutedLabel = QColor::fromRgbF(0.40f, 0.44f, 0.47f);
inline const QColor fallbackAccent = QColor::fromRgbF(0.30f, 0.34f, 0.38f);
inline const QColor grey = QColor(0x6C, 0x75, 0x7D);
inline const QColor link = QColor(0x34, 0x98, 0xDB);
inline const QColor evenRow = QColor(0xF8, 0xF9, 0xFA);
inline const QColor lines = QColor(0xE9, 0xEC, 0xEF);
inline const QColor monthHeading = QColor(0xF5, 0xF5, 0xF5);
inline const QColor outstanding = QColor(0xF3, 0x9C, 0x12);
inline const QColor expense = QColor(0xE7, 0x4C, 0x3C);
inline const QColor netIncome = QColor(0x27, 0xAE, 0x60);
// Status chips: text colour and background.
inline const std::pair resolvedChip {QColor(0x28, 0xA7, 0x45), QColor(0xE8, 0xF5, 0xE9)};
inline const std::pair pendingChip {QColor(0xE6, 0x7E, 0x22), QColor(0xFF, 0xF3, 0xE0)};

// The theme's primary colour, unless it is too light or too dark to read on white.
QColor accent(const QColor &primary);
// Mixed toward white by the amount; alpha 1.
QColor tint(const QColor &color, double amount = 0.91);
// WCAG relative luminance.
double luminance(const QColor &color);

} // namespace PdfReportTheme

} // namespace reports
