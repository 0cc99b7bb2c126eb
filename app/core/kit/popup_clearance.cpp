/*
 * Fits a popup into the window in two steps: limit() bounds its size, then place() positions a
 * panel of the size it is given without shrinking it.
 */
#include "core/kit/popup_clearance.h"

#include <algorithm>

namespace core {

QSizeF PopupClearance::limit(const QSizeF &maxSize) const
{
    const double w = std::min(maxSize.width(), std::max(0.0, viewportWidth - minLeft() - rightInset()));
    double above = maxSize.height();
    double below = maxSize.height();
    if (anchorRect && gap) {
        above = std::max(0.0, anchorRect->top() - *gap - minTop());
        below = std::max(0.0, maxBottom() - anchorRect->bottom() - *gap);
    }
    // The roomier side counts: a trigger from 300 to 340 in an 800 high window, gap 10, no insets,
    // leaves 290 above and 450 below, so 450.
    return {w, std::min(maxSize.height(), std::max(above, below))};
}

QPointF PopupClearance::place(const QPointF &proposed, const QSizeF &size) const
{
    // The inner maximum keeps the upper bound from falling under the lower one, which std::clamp
    // does not allow.
    const double x = std::clamp(
        proposed.x(), minLeft(), std::max(minLeft(), viewportWidth - rightInset() - size.width()));
    double y = proposed.y();
    if (anchorRect && gap) {
        y = anchorRect->bottom() + *gap;
        // The 0.01 absorbs rounding, so a panel that fits exactly stays below.
        if (y + size.height() > maxBottom() + 0.01)
            y = anchorRect->top() - *gap - size.height();
        y = std::clamp(y, minTop(), std::max(minTop(), maxBottom() - size.height()));
    }
    return {x, y};
}

} // namespace core
