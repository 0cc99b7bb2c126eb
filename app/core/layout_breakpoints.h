#pragma once

#include <QString>

namespace core {

// The width bands of the layouts, in logical pixels; a width that is not a number is in none.
namespace LayoutBreakpoints {
inline constexpr double mobileBelow = 600;
inline constexpr double desktopFrom = 1200;
inline constexpr double dualPaneFrom = 1024;
bool isMobile(double width);
bool isTablet(double width);
bool isDesktop(double width);
bool canShowDualPane(double width);
// The content width limit of a page without one of its own: 600 narrow, 1400 wider.
double defaultContentWidth(double width);
} // namespace LayoutBreakpoints

// The first character upper-cased, the rest unchanged.
QString capitalize(const QString &text);

} // namespace core
