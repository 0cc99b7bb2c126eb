/*
 * Turns slice values into the geometry of a donut chart: angles, ring widths, label boxes and
 * leader ends, with positions relative to the chart's centre and y pointing down.
 * buildSectionsWithMinSize drives the layout: adjustedValues first widens slices below the minimum
 * share, one walk round the ring places them, and spreadLabels then moves the labels apart.
 * sectionAt searches the finished sections for the slice under a point. No state is kept between
 * calls, so a hit test matches the picture only when given sections built from the same input.
 */
#include "features/dashboard/presentation/widgets/pie_chart_helper.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace lease {

double PieSection::outerRadius() const
{
    return PieChartHelper::centerRadius + ringWidth;
}

namespace PieChartHelper {

// Raises small values to the minimum share and takes the excess from the larger ones in proportion
// to their room above it. If minimumShare were 0.1, the values 3, 43, 54 would become 10, 43, 54
// with an excess of 7; the rooms of 33 and 44 give 3 and 4, which leaves 10, 40, 50.
QList<double> adjustedValues(const QList<double> &values)
{
    const double total = std::accumulate(values.begin(), values.end(), 0.0);
    if (total <= 0)
        return QList<double>(values.size(), 0.0);
    const double minimum = minimumShare * total;
    QList<double> adjusted;
    adjusted.reserve(values.size());
    // Zero stays zero, so an empty slice does not gain a piece of the ring.
    for (double v : values)
        adjusted.append(v > 0 && v < minimum ? minimum : v);
    const double adjustedTotal = std::accumulate(adjusted.begin(), adjusted.end(), 0.0);
    double excess = adjustedTotal - total;
    if (excess <= tolerance)
        return adjusted;
    QList<int> donors;
    double capacity = 0;
    for (int i = 0; i < adjusted.size(); ++i)
        if (adjusted[i] > minimum) {
            donors.append(i);
            capacity += adjusted[i] - minimum;
        }
    if (!donors.isEmpty() && capacity > tolerance) {
        // excess shrinks inside the loop, so the shares are worked out from this fixed copy.
        const double toGive = excess;
        for (int i : donors) {
            const double room = adjusted[i] - minimum;
            const double share = std::clamp(room / capacity * toGive, 0.0, room);
            adjusted[i] -= share;
            excess -= share;
        }
        if (excess > tolerance) {
            // Rounding left some: the donor with the most room gives it up.
            int largest = donors.first();
            for (int i : donors)
                if (adjusted[i] - minimum > adjusted[largest] - minimum)
                    largest = i;
            adjusted[largest] = std::clamp(adjusted[largest] - excess, minimum, adjusted[largest]);
        }
    } else {
        // No slice has room to give, so all shrink by the same factor until the old total is
        // reached.
        for (double &v : adjusted)
            v *= total / adjustedTotal;
    }
    return adjusted;
}

// The layout measures with this font and paintEvent draws with it, so a label's box fits its text.
QFont valueFont(const QFont &ambient)
{
    QFont font = ambient;
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    return font;
}

QFont labelFont(const QFont &ambient)
{
    QFont font = ambient;
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

QList<PieSection> buildSectionsWithMinSize(
    const QSizeF &size, const QFont &font, const QList<PieSliceConfig> &slices, int touchedIndex)
{
    QList<double> values;
    for (const PieSliceConfig &slice : slices)
        values.append(double(slice.value));
    if (std::accumulate(values.begin(), values.end(), 0.0) <= 0)
        return {};
    const QList<double> adjusted = adjustedValues(values);
    const double adjustedTotal = std::accumulate(adjusted.begin(), adjusted.end(), 0.0);
    const QFontMetricsF valueMetrics(valueFont(font));
    const QFontMetricsF labelMetrics(labelFont(font));
    QList<PieSection> sections;
    double start = 0;
    for (int i = 0; i < slices.size(); ++i) {
        PieSection s;
        s.index = i;
        s.value = values[i];
        s.adjusted = adjusted[i];
        s.touched = i == touchedIndex;
        const QString text = QString::number(std::llround(s.value));
        const QSizeF valueSize(valueMetrics.horizontalAdvance(text), valueMetrics.height());
        if (s.touched) {
            const QSizeF labelSize(labelMetrics.horizontalAdvance(slices[i].label), labelMetrics.height());
            s.size = QSizeF(std::max(valueSize.width(), labelSize.width()) + 20,
                valueSize.height() + labelSize.height() + 12);
        } else {
            s.size = valueSize;
        }
        s.startAngle = start;
        // Dividing by the adjusted sum makes the sweeps add up to a full turn even if the donors
        // could not give up the whole excess.
        s.sweep = adjustedTotal > 0 ? s.adjusted / adjustedTotal * 2 * std::numbers::pi : 0;
        const double mid = start + s.sweep / 2;
        const double u = std::cos(mid);
        const double v = std::sin(mid);
        // Half the box's reach along the slice's direction: a 40 by 20 box gives 20 straight to
        // the right and 10 straight down.
        const double extent = (s.size.width() * std::abs(u) + s.size.height() * std::abs(v)) / 2;
        s.ringWidth = s.touched ? touchedRingWidth : ringWidth;
        const double outer = centerRadius + s.ringWidth;
        // An ordinary label starts labelGap outside the ring. The touched badge has its far edge
        // at touchedBadgeReach, and the floor of 0 keeps a large badge from crossing to the
        // opposite side.
        s.distance = s.touched ? std::max(0.0, touchedBadgeReach - extent) : outer + labelGap + extent;
        s.anchor = QPointF(u * s.distance, v * s.distance);
        s.edgePoint = QPointF(u * (outer + 1), v * (outer + 1));
        s.spreadable = s.value > 0 && !s.touched;
        s.position = s.anchor;
        sections.append(s);
        start += s.sweep;
    }
    spreadLabels(sections, size);
    return sections;
}

void spreadLabels(QList<PieSection> &sections, const QSizeF &area)
{
    const double halfW = area.width() / 2;
    const double halfH = area.height() / 2;
    for (const bool left : {true, false}) {
        QList<PieSection *> side;
        for (PieSection &s : sections)
            if (s.spreadable && (s.anchor.x() < 0) == left)
                side.append(&s);
        std::stable_sort(side.begin(), side.end(),
            [](const PieSection *a, const PieSection *b) { return a->position.y() < b->position.y(); });
        // Downwards from the top margin, then back up from the bottom one.
        double limit = -halfH + verticalMargin;
        for (PieSection *s : side) {
            const double half = s->size.height() / 2;
            if (s->position.y() - half < limit)
                s->position.setY(limit + half);
            limit = s->position.y() + half + labelSpacing;
        }
        limit = halfH - verticalMargin;
        // The upward pass has the last word, so on a crowded side the bottom margin holds before
        // the top one.
        for (auto it = side.rbegin(); it != side.rend(); ++it) {
            PieSection *s = *it;
            const double half = s->size.height() / 2;
            if (s->position.y() + half > limit)
                s->position.setY(limit - half);
            limit = s->position.y() - half - labelSpacing;
        }
        for (PieSection *s : side) {
            const double h = std::max(std::abs(s->position.y()) - s->size.height() / 2, 0.0);
            // edgePoint lies 1 pixel outside the ring, so r is 12 past it, the length the leader
            // line takes up beside the label. With r = 100, h = 60 and a label 40 wide, x is at
            // least 80 + 20 = 100.
            const double r = std::hypot(s->edgePoint.x(), s->edgePoint.y()) + 11;
            double x = std::max(
                std::abs(s->anchor.x()), std::sqrt(std::max(r * r - h * h, 0.0)) + s->size.width() / 2);
            // Applied last, so staying inside the area counts for more than clearing the ring.
            x = std::min(x, std::max(halfW - s->size.width() / 2 - edgeInset, 0.0));
            s->position.setX(left ? -x : x);
        }
    }
}

int sectionAt(const QList<PieSection> &sections, const QPointF &point)
{
    const double r = std::hypot(point.x(), point.y());
    double angle = std::atan2(point.y(), point.x());
    // atan2 gives -pi to pi while the sections run from 0 to 2 pi; a point straight up changes
    // from -pi/2 to 3 pi/2.
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    for (const PieSection &s : sections) {
        if (s.adjusted <= 0)
            continue;
        // The end angle is left out, so a point on a shared side belongs to one slice only.
        if (angle >= s.startAngle && angle < s.startAngle + s.sweep && r >= centerRadius
            && r <= centerRadius + s.ringWidth)
            return s.index;
    }
    return -1;
}

} // namespace PieChartHelper

} // namespace lease
