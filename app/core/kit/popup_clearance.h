#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace core {

// Keeps a popup panel inside the window: 12 from the sides (plus the system insets), below the top
// inset, above the keyboard or bottom inset, below the trigger with a gap when it fits, else above.
struct PopupClearance {
    double viewportWidth = 0;
    double viewportHeight = 0;
    QMarginsF viewPadding;
    double keyboardInset = 0;
    std::optional<QRectF> anchorRect; // the trigger, in the overlay's space
    std::optional<double> gap = 10.0; // absent: no vertical placement
    double margin = 12;

    double minTop() const { return viewPadding.top(); }
    double maxBottom() const { return viewportHeight - std::max(keyboardInset, viewPadding.bottom()); }
    double minLeft() const { return viewPadding.left() + margin; }
    double rightInset() const { return viewPadding.right() + margin; }

    // The largest size the panel may take within `maxSize`.
    QSizeF limit(const QSizeF &maxSize) const;
    // Where the panel of `size` is drawn, given where the platform first put it.
    QPointF place(const QPointF &proposed, const QSizeF &size) const;
};

} // namespace core
