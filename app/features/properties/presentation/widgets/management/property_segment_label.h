#pragma once

#include "core/enums.h"

#include <QRectF>
#include <QRgb>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;
struct Theme;

namespace catalogue {

// The label of one segment of a segmented control: icon and text on a rounded background, and a
// count badge over the segment's top end corner while either count is above 0. Geometry is given
// as the segment's rectangle; the badge stands partly outside it, so its owner paints it above
// the neighbouring segments.
struct PropertySegmentLabel {
    char32_t icon = 0;
    QString label;
    bool isSelected = false;
    int count = 0;
    int secondaryCount = 0;
    std::optional<core::LogType> logType;
    bool isFirst = false;
    bool isLast = false;

    static constexpr int height = 36;
    static constexpr double badgeOverhang = 8;

    // The segment's size for the label's text, measured at its weight so nothing is cut.
    QSize sizeHint() const;
    bool hasBadge() const { return count > 0 || secondaryCount > 0; }
    // The neutral colour when only the second count shows, else red for expenses, orange otherwise.
    QRgb badgeColor(const Theme &theme) const;
    QRectF badgeRect(const QRectF &segment, Qt::LayoutDirection direction) const;
    // Background and content inside `segment`.
    void paint(
        QPainter &painter, const QRectF &segment, Qt::LayoutDirection direction, const Theme &theme) const;
    void paintBadge(
        QPainter &painter, const QRectF &segment, Qt::LayoutDirection direction, const Theme &theme) const;
};

} // namespace catalogue
