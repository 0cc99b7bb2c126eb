/*
 * Draws a dashboard metric tile and turns clicks and keys into its two callbacks. A scale computed
 * from the widget's current width sets paddings, radii, chip and icon sizes, and paintEvent then
 * lays out top row, title, value and progress bar from top to bottom, each starting where the last
 * one ended. The options and theme are stored at construction and only read afterwards; the hover
 * flag is the one member that changes. Painting and mouse handling both take the chip's position
 * from chipRect, so the drawn chip and its tap area coincide.
 */
#include "features/dashboard/presentation/widgets/dashboard_card.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_paint.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace lease {

namespace {

double clampTo(double v, double lo, double hi)
{
    return std::clamp(v, lo, hi);
}

// A role colour of 0 counts as unset and falls back to the plain surface colour.
QRgb orSurface(QRgb role, const ColorScheme &s)
{
    return role ? role : s.surface;
}

} // namespace

DashboardCard::Density DashboardCard::Density::fromWidth(double w)
{
    if (!std::isfinite(w))
        return {1};
    return {0.84 + 0.16 * clampTo((w - 136) / 88, 0, 1)};
}
// Spacing shrinks less than s does: at s = 0.84 it is 0.72 + 0.2352, about 0.955. The floors here
// and in the measures below lie under what fromWidth can produce, so they matter only for a
// Density given a smaller s directly.
double DashboardCard::Density::spacingScale() const
{
    return clampTo(0.72 + 0.28 * s, 0.78, 1);
}
double DashboardCard::Density::smallGap() const
{
    return clampTo(6 * spacingScale(), 4, 6);
}
double DashboardCard::Density::radiusScale() const
{
    return clampTo(0.78 + 0.22 * s, 0.82, 1);
}
double DashboardCard::Density::chipMaxWidth() const
{
    return clampTo(82 * s, 56, 82);
}
double DashboardCard::Density::chipVerticalPadding() const
{
    return clampTo(5 * s, 3, 5);
}
double DashboardCard::Density::chipHorizontalPadding() const
{
    return clampTo(8 * s, 5, 8);
}
double DashboardCard::Density::chipRadius() const
{
    return clampTo(10 * radiusScale(), 8, 10);
}
double DashboardCard::Density::iconRadius() const
{
    return clampTo(12 * radiusScale(), 9, 12);
}
double DashboardCard::Density::iconContainerSize() const
{
    return clampTo(34 * s, 28, 34);
}
double DashboardCard::Density::contentPadding() const
{
    return clampTo(12 * s, 10, 12);
}
double DashboardCard::Density::outerPadding() const
{
    return clampTo(3 * s, 2, 3);
}

// Focus and the hand cursor are given only when there is something to trigger. Without a focus
// policy the card would not receive the keys that keyPressEvent handles.
DashboardCard::DashboardCard(const Options &options, const Theme &theme, QWidget *parent)
    : QWidget(parent), m_options(options), m_theme(theme)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(m_options.title + QLatin1Char(' ') + shownValue());
    if (m_options.onTap || m_options.onChipTap) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    setAttribute(Qt::WA_Hover);
}

// On a dark theme the result lies 65 % of the way from the low to the high container colour. Each
// end falls back to the surface separately, so one missing role does not discard the other.
QRgb DashboardCard::quadrantBackground(const Theme &theme)
{
    const ColorScheme &s = theme.scheme;
    if (theme.isDark())
        return colors::lerp(orSurface(s.surfaceContainerLow, s), orSurface(s.surfaceContainerHigh, s), 0.65);
    return orSurface(s.surfaceContainer, s);
}

// The cast keeps the division from truncating to whole numbers. A count of 10 gives 0.4, 25 or
// more gives a full bar, and a missing or negative count gives 0.
double DashboardCard::progressFill(std::optional<int> count)
{
    if (!count)
        return 0;
    return clampTo(double(*count) / fullProgressCount, 0, 1);
}

// While loading, a sample amount replaces the value; paintEvent never draws its text but measures
// it to size the placeholder bar.
QString DashboardCard::shownValue() const
{
    return m_options.isLoading ? QStringLiteral("12,500.00") : m_options.value;
}

// The chip and the arrow share the right end of the top row, so a chip label rules the arrow out,
// as does a card without a tap action.
bool DashboardCard::showsArrow() const
{
    return !m_options.chipLabel && m_options.showArrow && m_options.onTap;
}

QSize DashboardCard::sizeHint() const
{
    return {200, 138};
}

QSize DashboardCard::minimumSizeHint() const
{
    return {110, 126};
}

// Right-aligned to the content edge and centred vertically on the icon box. At width 224 the scale
// is 1 and pad is 15, so a label 40 wide gives a chip 40 + 16 = 56 wide starting at x = 153;
// labels over 66 are held at the 82 maximum. The rectangle is empty without a label.
QRectF DashboardCard::chipRect() const
{
    if (!m_options.chipLabel)
        return {};
    const Density d = Density::fromWidth(width());
    const double pad = d.outerPadding() + d.contentPadding();
    // This font must stay the same as the one paintEvent draws the chip label with, or the text
    // will no longer match the measured box. The fallback of 11 and the minimum of 1 keep the
    // pixel size positive, as setPixelSize requires.
    QFont font = m_theme.text.labelSmall.withWeight(800).font();
    font.setPixelSize(std::max(
        1, int(std::round((m_theme.text.labelSmall.size > 0 ? m_theme.text.labelSmall.size : 11) * d.s))));
    const double textWidth = QFontMetricsF(font).horizontalAdvance(*m_options.chipLabel);
    const double w = std::min(d.chipMaxWidth(), textWidth + 2 * d.chipHorizontalPadding());
    const double h = QFontMetricsF(font).height() + 2 * d.chipVerticalPadding();
    const double top = pad + (d.iconContainerSize() - h) / 2;
    return {width() - pad - w, top, w, h};
}

void DashboardCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &s = m_theme.scheme;
    const Density d = Density::fromWidth(width());
    const QRgb label = s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface;
    const QRgb high = orSurface(s.surfaceContainerHighest, s);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame
        = QRectF(rect()).adjusted(d.outerPadding(), d.outerPadding(), -d.outerPadding(), -d.outerPadding());
    const double radius = 20 * d.radiusScale();
    QRgb fill = m_options.backgroundColor;
    // The hover tint appears only when the whole card can be tapped; a card with just a chip
    // action keeps its plain fill.
    if (m_hovered && m_options.onTap)
        fill = colors::over(colors::withAlpha(label, 0.035), fill);
    core::KitPaint::roundedBox(p, frame, radius, fill);
    // Drawn after the fill and over the same frame, so the focus outline stays visible without
    // shifting the content.
    if (hasFocus())
        core::KitPaint::roundedBox(p, frame, radius, 0, s.primary, 2);
    const QRectF content
        = frame.adjusted(d.contentPadding(), d.contentPadding(), -d.contentPadding(), -d.contentPadding());

    // Top row: icon box, then the chip or the arrow.
    const QRectF iconBox(content.left(), content.top(), d.iconContainerSize(), d.iconContainerSize());
    if (m_options.isLoading) {
        const QRgb bone = colors::withAlpha(s.onSurface, 0.08);
        core::KitPaint::roundedBox(p, iconBox, d.iconRadius(), bone);
    } else {
        core::KitPaint::roundedBox(p, iconBox, d.iconRadius(), high);
        core::KitPaint::icon(p, iconBox, m_options.icon, 20 * d.s, label);
    }
    if (m_options.chipLabel && !m_options.isLoading) {
        const QRectF chip = chipRect();
        core::KitPaint::roundedBox(p, chip, d.chipRadius(), high);
        QFont font = m_theme.text.labelSmall.withWeight(800).font();
        font.setPixelSize(std::max(1,
            int(std::round((m_theme.text.labelSmall.size > 0 ? m_theme.text.labelSmall.size : 11) * d.s))));
        p.setFont(font);
        p.setPen(QColor::fromRgba(label));
        const QRectF inner = chip.adjusted(d.chipHorizontalPadding(), 0, -d.chipHorizontalPadding(), 0);
        // The chip's width is capped, so a long label is elided to what remains between the
        // horizontal paddings.
        p.drawText(inner, Qt::AlignCenter,
            QFontMetricsF(font).elidedText(*m_options.chipLabel, Qt::ElideRight, inner.width()));
    } else if (showsArrow() && !m_options.isLoading) {
        const double a = 18 * d.s;
        core::KitPaint::icon(
            p, QRectF(content.right() - a, iconBox.center().y() - a / 2, a, a), 0xe5c8, a, label);
    }

    // Narrow cards (below a width of about 158) or low ones take line heights from the font's own
    // metrics instead of the roomier heights of the text styles. The preferred height of 138
    // already counts as low.
    const bool tight = d.s < 0.88 || height() < 160;
    double y = iconBox.bottom() + 5 * d.spacingScale();
    // Title: at most two lines.
    QFont titleFont = m_theme.text.labelLarge.withWeight(600).font();
    titleFont.setPixelSize(13);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    const QFontMetricsF tm(titleFont);
    const double lineHeight
        = tight ? tm.height() * 1.05 : std::max(tm.height(), m_theme.text.labelLarge.height);
    p.setFont(titleFont);
    if (m_options.isLoading) {
        core::KitPaint::roundedBox(p, QRectF(content.left(), y + 2, content.width() * 0.6, lineHeight - 4), 4,
            colors::withAlpha(s.onSurface, 0.08));
        y += lineHeight;
    } else {
        p.setPen(QColor::fromRgba(label));
        const QString title = m_options.title;
        QString first = title;
        QString rest;
        if (tm.horizontalAdvance(title) > content.width()) {
            // Break at the last space that fits, the rest on a second, elided line.
            int cut = title.size();
            // Walks back from the end until cut stands just after a space whose preceding text
            // fits. If only "Active leases" of "Active leases today" fits, cut stops at 14: the
            // first line takes 13 characters, the space is dropped and "today" goes below. When
            // cut reaches 0 there is no usable space, and the title becomes a single elided line.
            while (cut > 0
                && (title.at(cut - 1) != QLatin1Char(' ')
                    || tm.horizontalAdvance(title.left(cut - 1)) > content.width()))
                --cut;
            if (cut > 0) {
                first = title.left(cut - 1);
                rest = title.mid(cut);
            } else {
                first = tm.elidedText(title, Qt::ElideRight, content.width());
            }
        }
        p.drawText(
            QRectF(content.left(), y, content.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, first);
        y += lineHeight;
        // y moves down a second time only when there is a second line, so the value sits close
        // under a short title.
        if (!rest.isEmpty()) {
            p.drawText(QRectF(content.left(), y, content.width(), lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(rest, Qt::ElideRight, content.width()));
            y += lineHeight;
        }
    }
    y += 3 * d.spacingScale();

    // Value block: one line scaled down to fit, with the bar beside or under it.
    QFont valueFont = m_theme.text.titleLarge.withWeight(600).font();
    valueFont.setPixelSize(std::max(1, int(std::round(18 * d.s))));
    valueFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    const bool bar = m_options.progressCount.has_value();
    double valueWidth = content.width();
    // Beside a bar the value gets a quarter of the width left after the gap. With 194 of content
    // and a gap of 6 that is 47, leaving the bar 141.
    if (bar && m_options.inlineProgress)
        valueWidth = (content.width() - d.smallGap()) / 4;
    const QString value = shownValue();
    double natural = QFontMetricsF(valueFont).horizontalAdvance(value);
    if (natural > valueWidth && natural > 0) {
        // Shrinks the font in proportion and rounds down so the value is not cut: 18 px with a
        // natural width of 100 in 47 becomes floor(8.46) = 8 px. The width is measured again
        // because the loading placeholder below uses it.
        valueFont.setPixelSize(std::max(1, int(std::floor(valueFont.pixelSize() * valueWidth / natural))));
        natural = QFontMetricsF(valueFont).horizontalAdvance(value);
    }
    const double valueHeight = tight
        ? QFontMetricsF(valueFont).height()
        : std::max(QFontMetricsF(valueFont).height(), m_theme.text.titleLarge.height * d.s);
    if (m_options.isLoading) {
        core::KitPaint::roundedBox(p,
            QRectF(content.left(), y + 3, std::min(valueWidth, natural), valueHeight - 6), 4,
            colors::withAlpha(s.onSurface, 0.08));
    } else {
        p.setFont(valueFont);
        p.setPen(QColor::fromRgba(s.onSurface));
        p.drawText(
            QRectF(content.left(), y, valueWidth, valueHeight), Qt::AlignLeft | Qt::AlignVCenter, value);
    }
    if (!bar)
        return;
    const double barHeight = clampTo(6 * d.s, 4, 6);
    QRectF track;
    // Inline, the track is centred on the value's height and runs to the right content edge;
    // otherwise it spans the full width beneath the value.
    if (m_options.inlineProgress) {
        const double left = content.left() + valueWidth + d.smallGap();
        track = QRectF(left, y + (valueHeight - barHeight) / 2, content.right() - left, barHeight);
    } else {
        track = QRectF(content.left(), y + valueHeight + 3 * d.spacingScale(), content.width(), barHeight);
    }
    core::KitPaint::roundedBox(p, track, barHeight / 2, high);
    const double f = progressFill(m_options.progressCount);
    // While loading, or at a fill of zero, only the empty track is shown.
    if (f > 0 && !m_options.isLoading) {
        const QRgb color = AppAccentStyle::isWhitePalette(m_theme)
            ? rgb::white
            : AppAccentStyle::actionBackground(m_theme, AppAccentStyle::selectionFill(m_theme.scheme, true));
        core::KitPaint::roundedBox(
            p, QRectF(track.left(), track.top(), track.width() * f, barHeight), barHeight / 2, color);
    }
}

// Qt sends the release to the widget that was pressed, even if the pointer has left it, so the
// bounds check lets a user cancel by dragging away. The chip is tested first and returns even
// without its own callback, so a tap on it never triggers the card.
void DashboardCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (m_options.chipLabel && chipRect().contains(event->position())) {
        if (m_options.onChipTap)
            m_options.onChipTap();
        return;
    }
    if (m_options.onTap)
        m_options.onTap();
}

// The card's action takes precedence; the chip's runs from the keyboard only when the card has
// none. Other keys go to the base class so that normal propagation continues.
void DashboardCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        if (m_options.onTap)
            m_options.onTap();
        else if (m_options.onChipTap)
            m_options.onChipTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardCard::enterEvent(QEnterEvent *event)
{
    // paintEvent reads this flag, so it must be set before the repaint is requested.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void DashboardCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace lease
