#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>

namespace lease {

// One slice as the chart's owner describes it.
struct PieSliceConfig {
    QRgb color = 0;
    qint64 value = 0;
    QString label;
};

// One drawn slice with the place of its value label. Angles in radians from the positive x axis
// towards positive y (clockwise on screen); points relative to the centre of the chart area.
struct PieSection {
    int index = 0;
    double value = 0;
    double adjusted = 0;
    double startAngle = 0;
    double sweep = 0;
    double ringWidth = 40;
    bool touched = false;
    // The badge's estimated size, where the chart would put its centre, and where it goes.
    QSizeF size;
    QPointF anchor;
    QPointF edgePoint;
    double distance = 0;
    bool spreadable = false;
    QPointF position;

    bool hasBadge() const { return value > 0; }
    double outerRadius() const;
    // Where the leader line meets the badge's box, in the chart's coordinates.
    bool labelOnRight() const { return anchor.x() >= 0; }
};

// The ring geometry of the dashboard's donuts: every non-empty slice kept visible and the value
// labels placed outside the ring without overlapping one another or the ring.
namespace PieChartHelper {
inline constexpr double centerRadius = 56;
inline constexpr double ringWidth = 40;
inline constexpr double touchedRingWidth = 48;
inline constexpr double labelGap = 12;
inline constexpr double touchedBadgeReach = 44;
inline constexpr double verticalMargin = 4;
inline constexpr double labelSpacing = 8;
inline constexpr double edgeInset = 0.1;
inline constexpr double minimumShare = 0.015;
inline constexpr double tolerance = 1e-9;

// The values drawn: each non-zero value at least 1.5 % of the total, taken from the larger ones.
QList<double> adjustedValues(const QList<double> &values);
// The sections of the slices in order; none when the total is not above zero. `font` is the
// ambient text font the badges are measured in.
QList<PieSection> buildSectionsWithMinSize(
    const QSizeF &size, const QFont &font, const QList<PieSliceConfig> &slices, int touchedIndex);
// Moves the spreadable labels of each side apart and out of the ring, inside the area.
void spreadLabels(QList<PieSection> &sections, const QSizeF &area);
// The badge text fonts: the value at 16 bold, the touched badge's label at 10.
QFont valueFont(const QFont &ambient);
QFont labelFont(const QFont &ambient);
// The index of the section under a point (relative to the centre), or −1.
int sectionAt(const QList<PieSection> &sections, const QPointF &point);
} // namespace PieChartHelper

} // namespace lease
