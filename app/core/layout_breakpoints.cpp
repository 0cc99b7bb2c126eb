/*
 * Sorts a width into bands whose lower bound belongs to them, so 600 is tablet and 1200 desktop,
 * and capitalizes text.
 */
#include "core/layout_breakpoints.h"

#include <cmath>

namespace core {

bool LayoutBreakpoints::isMobile(double width)
{
    return !std::isnan(width) && width < mobileBelow;
}

bool LayoutBreakpoints::isTablet(double width)
{
    return !std::isnan(width) && width >= mobileBelow && width < desktopFrom;
}

bool LayoutBreakpoints::isDesktop(double width)
{
    return !std::isnan(width) && width >= desktopFrom;
}

bool LayoutBreakpoints::canShowDualPane(double width)
{
    return !std::isnan(width) && width >= dualPaneFrom;
}

double LayoutBreakpoints::defaultContentWidth(double width)
{
    // A width that is not a number is not mobile, so it gets 1400.
    return isMobile(width) ? 600 : 1400;
}

QString capitalize(const QString &text)
{
    if (text.isEmpty())
        return text;
    // A character outside the basic plane is two code units; upper-case it whole.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // The result can be longer than the input: "ß" becomes "SS".
    return text.left(first).toUpper() + text.mid(first);
}

} // namespace core
