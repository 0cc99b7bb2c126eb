/*
 * Draws and drives a slider with two thumbs that mark a range. Mouse and keyboard input both end
 * in moveThumb(), which snaps the value, stops the thumb at the other one and emits rangeChanged()
 * only on a real change. setRange() is the silent way in for the owner. Painting and hit testing
 * share track(), so pixels and values convert the same way in both directions. m_dragged lasts for
 * one press, while m_focusedThumb outlives it and steers the keys.
 */
#include "features/properties/presentation/widgets/filters/filter_range_slider.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace catalogue {

namespace {
constexpr double thumbRadius = 10;
constexpr double labelHeight = 22;
} // namespace

// At least one division is kept, because step() divides by it. The range starts out as the full
// span.
FilterRangeSlider::FilterRangeSlider(double maximum, int divisions, QWidget *parent)
    : QWidget(parent), m_maximum(maximum), m_divisions(std::max(1, divisions)), m_end(maximum)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, this, [this] { update(); });
    // format still has its default here; one assigned later reaches the description at the next
    // setRange() or moveThumb() that changes something.
    describe();
}

void FilterRangeSlider::setRange(double start, double end)
{
    start = snap(start);
    end = snap(end);
    if (start > end)
        std::swap(start, end);
    m_start = start;
    m_end = end;
    describe();
    update();
}

QSize FilterRangeSlider::sizeHint() const
{
    return {240, int(labelHeight + 2 * thumbRadius + 8)};
}

QSize FilterRangeSlider::minimumSizeHint() const
{
    return {120, sizeHint().height()};
}

double FilterRangeSlider::snap(double value) const
{
    // With a maximum of 10000 and 100 divisions the step is 100, so 1234 becomes 12.34 steps,
    // rounds to 12 and gives 1200.
    return std::clamp(std::round(value / step()) * step(), 0.0, m_maximum);
}

QRectF FilterRangeSlider::track() const
{
    const double y = labelHeight + thumbRadius + 2;
    // The side insets leave room for a thumb at either end. At a width of 240 the track starts at
    // 12 and is 216 long.
    return QRectF(thumbRadius + 2, y - 2, width() - 2 * (thumbRadius + 2), 4);
}

double FilterRangeSlider::xOf(double value) const
{
    const QRectF t = track();
    return t.left() + t.width() * (m_maximum > 0 ? value / m_maximum : 0);
}

double FilterRangeSlider::valueAt(double x) const
{
    const QRectF t = track();
    // Inverse of xOf(): on that 216 long track with a maximum of 10, x = 120 gives 108 / 216 * 10
    // = 5. Positions beyond the track are clamped by snap().
    return snap(t.width() > 0 ? (x - t.left()) / t.width() * m_maximum : 0);
}

void FilterRangeSlider::moveThumb(int thumb, double value)
{
    value = snap(value);
    double start = m_start, end = m_end;
    // A thumb stops at the other and never passes it: with 2 to 5, moving the start to 8 gives 5
    // to 5.
    if (thumb == 0)
        start = std::min(value, m_end);
    else
        end = std::max(value, m_start);
    // Pointer moves within one step end here, so listeners hear only of real changes.
    if (start == m_start && end == m_end)
        return;
    m_start = start;
    m_end = end;
    describe();
    update();
    // Emitted last, so a listener that reads start() and end() or calls setRange() meets the new
    // state.
    emit rangeChanged(m_start, m_end);
}

void FilterRangeSlider::describe()
{
    setAccessibleDescription(format(m_start) + QStringLiteral(" - ") + format(m_end));
}

void FilterRangeSlider::paintEvent(QPaintEvent *)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = track();
    core::KitPaint::roundedBox(p, t, 2, s.surfaceContainerHighest);
    const QRectF active(xOf(m_start), t.top(), xOf(m_end) - xOf(m_start), t.height());
    core::KitPaint::roundedBox(p, active, 2, s.primary);
    p.setFont(theme.text.labelSmall.font());
    for (int thumb = 0; thumb < 2; ++thumb) {
        const double value = thumb == 0 ? m_start : m_end;
        const QPointF centre(xOf(value), t.center().y());
        const bool focused = hasFocus() && m_focusedThumb == thumb;
        if (focused || m_dragged == thumb) {
            p.setPen(Qt::NoPen);
            p.setBrush(core::qc(colors::withAlpha(s.primary, 0.18)));
            p.drawEllipse(centre, thumbRadius + 5, thumbRadius + 5);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(core::qc(s.primary));
        p.drawEllipse(centre, thumbRadius - 2, thumbRadius - 2);
        // The thumb's value above it, kept inside the slider.
        const QString label = format(value);
        const double w = p.fontMetrics().horizontalAdvance(label) + 12;
        // The inner max keeps the upper bound from falling below 0 when the label is wider than
        // the slider, as std::clamp needs ordered bounds.
        const double x = std::clamp(centre.x() - w / 2, 0.0, std::max(0.0, width() - w));
        const QRectF box(x, 0, w, labelHeight - 4);
        // The start label's box is worked out again with this label's width. Equal values are let
        // through, and the end label then covers the start one.
        if (thumb == 1 && m_start != m_end
            && box.intersects(QRectF(
                std::clamp(xOf(m_start) - w / 2, 0.0, std::max(0.0, width() - w)), 0, w, labelHeight - 4)))
            continue; // the start label already stands there; the row above the slider names both
        core::KitPaint::roundedBox(p, box, 6, focused ? s.primary : s.surfaceContainerHigh);
        p.setPen(core::qc(focused ? s.onPrimary : s.onSurfaceVariant));
        p.drawText(box, Qt::AlignCenter, label);
    }
}

void FilterRangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const double x = event->position().x();
    // With thumbs at x = 55 and 185, a press at 100 is 45 from the start and 85 from the end, so
    // the start moves.
    const double toStart = std::abs(x - xOf(m_start)), toEnd = std::abs(x - xOf(m_end));
    // Coinciding thumbs: the one on the side of the press moves.
    m_dragged = toStart < toEnd ? 0 : toEnd < toStart ? 1 : (x < xOf(m_start) ? 0 : 1);
    m_focusedThumb = m_dragged;
    moveThumb(m_dragged, valueAt(x));
    // moveThumb() may return without repainting, yet the halo and the focused label can have
    // changed.
    update();
}

void FilterRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragged >= 0)
        moveThumb(m_dragged, valueAt(event->position().x()));
}

void FilterRangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    m_dragged = -1;
    update();
}

void FilterRangeSlider::keyPressEvent(QKeyEvent *event)
{
    // Steps count from the current value, and moveThumb() still applies its limits: with 3 to 7,
    // Home on the end thumb gives 3, not 0.
    const double value = m_focusedThumb == 0 ? m_start : m_end;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        moveThumb(m_focusedThumb, value - step());
        return;
    case Qt::Key_Right:
    case Qt::Key_Up:
        moveThumb(m_focusedThumb, value + step());
        return;
    case Qt::Key_Home:
        moveThumb(m_focusedThumb, 0);
        return;
    case Qt::Key_End:
        moveThumb(m_focusedThumb, m_maximum);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void FilterRangeSlider::focusInEvent(QFocusEvent *event)
{
    // Focus enters at the end it comes from, so Shift+Tab meets the end thumb first. Other reasons
    // leave the choice as it was.
    if (event->reason() == Qt::TabFocusReason)
        m_focusedThumb = 0;
    else if (event->reason() == Qt::BacktabFocusReason)
        m_focusedThumb = 1;
    QWidget::focusInEvent(event);
}

// Handled here because QWidget::event() uses Tab to move the focus before keyPressEvent() would
// see it. Returning true keeps the focus in the slider.
bool FilterRangeSlider::event(QEvent *event)
{
    // Tab first moves between the two thumbs.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && m_focusedThumb == 0) {
            m_focusedThumb = 1;
            update();
            return true;
        }
        if (key->key() == Qt::Key_Backtab && m_focusedThumb == 1) {
            m_focusedThumb = 0;
            update();
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace catalogue
