/*
 * Measures and paints one segment of a segmented control, plus the count badge on its corner. The
 * constants and font helpers at the top are shared by measuring and drawing, so a change to one
 * moves both. sizeHint adds up the same insets that paint later takes off, while badgeRect places
 * the badge that paintBadge fills. paint and paintBadge are separate passes over the same segment
 * rectangle, and each restores the painter when it is done.
 */
#include "features/properties/presentation/widgets/management/property_segment_label.h"

#include "config/theme/app_theme.h"
#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace catalogue {

namespace segment_label {

constexpr double iconSize = 18;
constexpr double iconGap = 7;
constexpr double contentInset = 8;
constexpr double radius = 10;
constexpr double badgeMin = 20;
constexpr double badgePadX = 5;
constexpr double badgePadY = 3;
// Two blank, a line one wide, two blank: paintBadge draws the line at offset 2 and then moves on
// by this whole amount.
constexpr double dividerSpace = 2 + 1 + 2;
constexpr QRgb expenseBadge = 0xFFC62828;
constexpr QRgb otherBadge = 0xFFEF6C00;

// How far the background reaches past the label's own box at one edge.
double reach(bool edge)
{
    // The outer edge of the first or last segment gets 8, an edge shared with a neighbour 5.
    return edge ? 8 : 5;
}

// Both sizeHint and paint take the font from here; measuring with another weight would make the
// drawn text elide.
QFont labelFont(const Theme &theme)
{
    return theme.text.labelLarge.withWeight(800).font();
}

QFont badgeFont(const Theme &theme)
{
    TextStyle style = theme.text.labelSmall.withSize(10).withWeight(900);
    style.height = 10;
    style.letterSpacing = 0;
    return style.font();
}

// Holds the badge's one or two numbers as text, with their joint width before padding. An empty
// string stands for a count that isn't shown.
struct BadgeText {
    QString first, second;
    double width = 0;
};

// A count of 0 or less leaves its string empty and adds no width. With both shown, advances of 6
// and 12 give 6 + 12 + 5 = 23; with one, there is no divider space.
BadgeText badgeText(const PropertySegmentLabel &label, const Theme &theme)
{
    const QFontMetricsF metrics(segment_label::badgeFont(theme));
    segment_label::BadgeText text;
    if (label.count > 0)
        text.first = QString::number(label.count);
    if (label.secondaryCount > 0)
        text.second = QString::number(label.secondaryCount);
    text.width = metrics.horizontalAdvance(text.first) + metrics.horizontalAdvance(text.second);
    if (!text.first.isEmpty() && !text.second.isEmpty())
        text.width += segment_label::dividerSpace;
    return text;
}

} // namespace segment_label

QSize PropertySegmentLabel::sizeHint() const
{
    const Theme &theme = core::KitTheme::current();
    const double text = QFontMetricsF(segment_label::labelFont(theme)).horizontalAdvance(label);
    const double width = segment_label::reach(isFirst) + segment_label::contentInset + segment_label::iconSize
        + segment_label::iconGap + text + segment_label::contentInset + segment_label::reach(isLast);
    // For a first but not last segment with text 50 wide: 8 + 8 + 18 + 7 + 50 + 8 + 5 = 104, so
    // 105 is asked for. The spare pixel makes up for rounding, as paint elides to a whole-pixel
    // width.
    return {int(std::ceil(width)) + 1, height};
}

QRgb PropertySegmentLabel::badgeColor(const Theme &theme) const
{
    if (count <= 0)
        return theme.scheme.onSurfaceVariant;
    // An unset log type compares unequal to expense and so takes the other colour.
    return logType == core::LogType::expense ? segment_label::expenseBadge : segment_label::otherBadge;
}

// The badge is anchored at its outer end, so a wider count grows inwards over the segment. Left to
// right, a segment from 0 to 100 with text 23 wide gets a badge of 23 + 10 = 33, from 75 to 108.
// Right to left it starts at -8.
QRectF PropertySegmentLabel::badgeRect(const QRectF &segment, Qt::LayoutDirection direction) const
{
    if (!hasBadge())
        return {};
    const Theme &theme = core::KitTheme::current();
    const segment_label::BadgeText text = segment_label::badgeText(*this, theme);
    const double height = std::max(segment_label::badgeMin,
        QFontMetricsF(segment_label::badgeFont(theme)).height() + segment_label::badgePadY * 2);
    const double width = std::max(segment_label::badgeMin, text.width + segment_label::badgePadX * 2);
    const double top = segment.top() - badgeOverhang;
    if (direction == Qt::RightToLeft)
        return {segment.left() - badgeOverhang, top, width, height};
    return {segment.right() + badgeOverhang - width, top, width, height};
}

// A selected segment gets no background here, only its icon and text in the selected foreground.
void PropertySegmentLabel::paint(
    QPainter &painter, const QRectF &segment, Qt::LayoutDirection direction, const Theme &theme) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isSelected) {
        const QRgb fill = theme.isDark() ? AppAccentStyle::selectionFill(theme.scheme, false) : rgb::white;
        core::KitPaint::roundedBox(painter, segment, segment_label::radius, fill);
    }
    const bool rtl = direction == Qt::RightToLeft;
    const double start = segment_label::reach(isFirst) + segment_label::contentInset;
    const double end = segment_label::reach(isLast) + segment_label::contentInset;
    // The insets swap sides with the direction, since the first segment's start is its right edge
    // in right-to-left. A first, not last segment has 16 on the left and 13 on the right, or 13
    // and 16 when mirrored.
    const QRectF content = segment.adjusted(rtl ? end : start, 0, -(rtl ? start : end), 0);
    const QRgb color = AppAccentStyle::selectionForeground(theme, isSelected);
    const QRectF iconBox(rtl ? content.right() - segment_label::iconSize : content.left(), content.top(),
        segment_label::iconSize, content.height());
    core::KitPaint::icon(painter, iconBox, icon, segment_label::iconSize, color);
    painter.setFont(segment_label::labelFont(theme));
    painter.setPen(core::qc(color));
    const QRectF text = rtl ? content.adjusted(0, 0, -(segment_label::iconSize + segment_label::iconGap), 0)
                            : content.adjusted(segment_label::iconSize + segment_label::iconGap, 0, 0, 0);
    painter.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
        painter.fontMetrics().elidedText(label, Qt::ElideRight, int(text.width())));
    painter.restore();
}

void PropertySegmentLabel::paintBadge(
    QPainter &painter, const QRectF &segment, Qt::LayoutDirection direction, const Theme &theme) const
{
    const QRectF box = badgeRect(segment, direction);
    // badgeRect returns an empty rectangle when neither count is above 0, so this also covers a
    // label without a badge.
    if (box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A scheme whose shadow colour is 0 falls back to black.
    const QRgb shadow = theme.scheme.shadow ? theme.scheme.shadow : rgb::black;
    // Half the height rounds the ends fully; at the minimum 20 by 20 the badge is a circle.
    const double round = box.height() / 2;
    // Drawn before the box, which then covers the middle of the shadow.
    core::KitPaint::shadows(painter, box, round, {{colors::withAlpha(shadow, 0.22), QPointF(0, 2), 4, 0}});
    core::KitPaint::roundedBox(painter, box, round, colors::withAlpha(badgeColor(theme), 0.92),
        isSelected ? theme.scheme.onPrimary : theme.scheme.surface, 1.5);
    const segment_label::BadgeText text = segment_label::badgeText(*this, theme);
    const QFont font = segment_label::badgeFont(theme);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(core::qc(rgb::white));
    // Numbers read left to right in either direction.
    double x = box.center().x() - text.width / 2;
    if (!text.first.isEmpty()) {
        const double w = metrics.horizontalAdvance(text.first);
        painter.drawText(QRectF(x, box.top(), w, box.height()), Qt::AlignCenter, text.first);
        x += w;
        if (!text.second.isEmpty()) {
            painter.fillRect(
                QRectF(x + 2, box.center().y() - 5, 1, 10), core::qc(colors::withAlpha(rgb::white, 0.7)));
            // This step must match the space badgeText added, or the pair would sit off centre.
            x += segment_label::dividerSpace;
        }
    }
    if (!text.second.isEmpty())
        painter.drawText(QRectF(x, box.top(), metrics.horizontalAdvance(text.second), box.height()),
            Qt::AlignCenter, text.second);
    painter.restore();
}

} // namespace catalogue
