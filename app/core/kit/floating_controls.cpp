/*
 * Floats two kinds of control over a page: a round button that scrolls a list back to its top, and
 * a panel that sits beside an anchor widget. addScrollToTop() pairs the button with a follower
 * object that listens to the list's scroll bar, an idle timer and move and resize events, and from
 * these shows, hides and places it. The panel follows its surroundings by itself: its event filter
 * on the layer and the anchor leads to reposition(), which turns widget positions into layer
 * coordinates and leaves the arithmetic to the static place().
 */
#include "core/kit/floating_controls.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace core {

ScrollToTopButton::ScrollToTopButton(QAbstractScrollArea *area, QWidget *parent)
    : QAbstractButton(parent), m_area(area), m_entry(new QVariantAnimation(this)),
      m_scroll(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("scrollToTop"));
    setToolTip(kitText(QStringLiteral("scrollToTop")));
    setAccessibleName(toolTip());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_entry->setEasingCurve(QEasingCurve::OutQuad);
    m_entry->setStartValue(0.0);
    m_entry->setEndValue(1.0);
    connect(m_entry, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        update();
    });
    m_scroll->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_area)
            m_area->verticalScrollBar()->setValue(v.toInt());
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_area)
            return;
        QScrollBar *bar = m_area->verticalScrollBar();
        const int ms = KitTheme::instance().duration(500);
        // Stopped first, so that a press during a run starts a new one from where the list now
        // stands.
        m_scroll->stop();
        if (bar->value() == bar->minimum())
            return;
        // With no duration the jump is made at once and isScrolling() stays false.
        if (ms == 0) {
            bar->setValue(bar->minimum());
            return;
        }
        m_scroll->setDuration(ms);
        m_scroll->setStartValue(bar->value());
        m_scroll->setEndValue(bar->minimum());
        m_scroll->start();
    });
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

namespace {

// Shows the button past the offset, hides it when idle and keeps it over the area's corner.
class ScrollToTopFollower : public QObject {
public:
    // A child of the button, so it and its timer go when the button does. The explicit hide()
    // matters: a child not hidden itself would appear together with its layer, whatever the
    // offset. The closing follow() covers a list that is already scrolled when the button is
    // added.
    ScrollToTopFollower(
        ScrollToTopButton *button, QAbstractScrollArea *area, QWidget *layer, ScrollToTopOptions options)
        : QObject(button), m_button(button), m_area(area), m_layer(layer), m_options(options)
    {
        // Single shot: on each timeout the handler either hides the button or starts one more
        // wait.
        m_idle.setSingleShot(true);
        m_idle.setInterval(options.idleMs);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            // Kept under the pointer and while the keyboard is on it.
            if (m_hovered || m_button->hasFocus() || m_button->isScrolling())
                m_idle.start();
            else
                m_button->hide();
        });
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollToTopFollower::follow);
        area->installEventFilter(this);
        if (layer != area)
            layer->installEventFilter(this);
        button->installEventFilter(this);
        button->hide();
        follow(area->verticalScrollBar()->value());
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The button's own events only track the pointer; those of the area and the layer move the
        // button.
        if (watched == m_button) {
            if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
                m_hovered = event->type() == QEvent::Enter;
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            place();
        }
        return false;
    }

private:
    // Runs on every change of the scroll bar's value. With showFrom at 100, offset 100 keeps the
    // button hidden and 101 shows it; a button hidden by the idle timer comes back on the next
    // scroll that ends past the limit.
    void follow(int offset)
    {
        const bool shown = offset > m_options.showFrom;
        if (shown != m_button->isVisible()) {
            m_idle.stop();
            // Back at the top, the keyboard stays on the list rather than on the next control.
            const bool focused = m_button->hasFocus();
            m_button->setVisible(shown);
            if (focused && !shown && m_area)
                m_area->setFocus(Qt::OtherFocusReason);
            place();
        }
        // Each scroll step starts the wait afresh, so idleMs counts from the last one. The
        // button's own run is left out; a wait that ends during it is renewed by the timeout
        // handler.
        if (shown && !m_button->isScrolling())
            m_idle.start();
    }

    // QRect::right() and bottom() are the last pixel inside, hence the + 1. For a 400 by 600 list
    // at the layer's origin and a margin of 16, the button gets x = 400 - 52 - 16 = 332 and y =
    // 600 - 56 - 16 = 528.
    void place()
    {
        if (!m_area || !m_layer)
            return;
        const QSize size = m_button->sizeHint();
        const QRect list(m_area->mapTo(m_layer, QPoint(0, 0)), m_area->size());
        const int x = m_options.atStartEdge ? list.left() + m_options.margin
                                            : list.right() + 1 - size.width() - m_options.margin;
        m_button->setGeometry(
            x, list.bottom() + 1 - size.height() - m_options.margin, size.width(), size.height());
        m_button->raise();
    }

    ScrollToTopButton *m_button;
    QPointer<QAbstractScrollArea> m_area;
    QPointer<QWidget> m_layer;
    ScrollToTopOptions m_options;
    QTimer m_idle;
    bool m_hovered = false;
};

} // namespace

// The button's height, the margin below it and as much again above: 56 + 2 * 16 = 88 by default.
int scrollToTopClearance(const ScrollToTopOptions &options)
{
    return ScrollToTopButton::size.height() + 2 * options.margin;
}

// The layer owns the button and the button owns the follower, so the caller has nothing to delete.
ScrollToTopButton *addScrollToTop(QAbstractScrollArea *area, QWidget *layer, ScrollToTopOptions options)
{
    auto *button = new ScrollToTopButton(area, layer);
    new ScrollToTopFollower(button, area, layer, options);
    return button;
}

bool ScrollToTopButton::isScrolling() const
{
    return m_scroll->state() == QAbstractAnimation::Running;
}

QRgb ScrollToTopButton::fill() const
{
    const Theme &th = KitTheme::current();
    return th.isDark() ? th.scheme.surface : th.scheme.primary;
}

// The scale starts at 0, so the first show has to bring it to 1, by the animation or at once.
// Later shows, such as those after an idle hide, skip the entry.
void ScrollToTopButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    const int ms = KitTheme::instance().duration(500);
    if (ms == 0) {
        m_scale = 1;
        return;
    }
    m_entry->setDuration(ms);
    m_entry->start();
}

// In the 52 by 56 widget the centre is (26, 24) and the circle covers 6 to 46 across and 4 to 44
// down, which leaves 12 below it for the shadow shifted down by 4. Moving the origin to the centre
// and back makes the scaling grow from there.
void ScrollToTopButton::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, 24);
    p.translate(centre);
    p.scale(m_scale, m_scale);
    p.translate(-centre);
    const QRectF circle(centre.x() - 20, centre.y() - 20, 40, 40);
    KitPaint::shadows(p, circle, 20, {{colors::withAlpha(fill(), 0.6), QPointF(0, 4), 8, 2}});
    KitPaint::roundedBox(p, circle, 20, fill());
    if (isDown())
        KitPaint::roundedBox(p, circle, 20, 0x1AFFFFFF);
    if (hasFocus())
        KitPaint::roundedBox(p, circle.adjusted(-2, -2, 2, 2), 22, 0, th.scheme.primary, 1.5);
    // The quarter turn comes last because it is meant for the icon alone; set earlier, it would
    // turn the shadow's offset too.
    p.translate(centre);
    p.rotate(270);
    p.translate(-centre);
    KitPaint::icon(p, circle, NavIcon::doubleArrow, 22, 0xFFFFFFFF);
}

AnchoredFloatingActions::AnchoredFloatingActions(QWidget *anchor, QWidget *child, QWidget *layer, double gap)
    : QWidget(layer), m_anchor(anchor), m_child(child), m_gap(gap)
{
    m_child->setParent(this);
    layer->installEventFilter(this);
    if (m_anchor)
        m_anchor->installEventFilter(this);
    reposition();
}

void AnchoredFloatingActions::setProgress(double progress)
{
    m_progress = progress;
    reposition();
}

void AnchoredFloatingActions::setAnchor(QWidget *anchor)
{
    // The old anchor loses the filter first, or its moves would go on triggering reposition().
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    m_anchor = anchor;
    if (m_anchor)
        m_anchor->installEventFilter(this);
    reposition();
}

// With the anchor's right edge at 380, its top at 500 and bottom at 548, and a child of 120 by 40,
// x is 260; y is 500 - 8 - 40 = 452 at progress 0 and 452 + (48 + 8) = 508 at progress 1, where
// both bottoms meet at 548.
QPoint AnchoredFloatingActions::place(
    std::optional<std::pair<QPointF, QPointF>> corners, QSize layer, QSize child, double progress)
{
    double x, y;
    if (corners) {
        const auto [topRight, bottomRight] = *corners;
        x = topRight.x() - child.width();
        y = topRight.y() - 8 - child.height() + (bottomRight.y() - topRight.y() + 8) * progress;
    } else {
        x = layer.width() - child.width() - 16;
        y = layer.height() - child.height() - 16;
    }
    // The upper limit is held at 0 or more, since std::clamp() needs low <= high; a child larger
    // than the layer is then pinned to the left or top edge.
    x = std::clamp(x, 0.0, std::max(0.0, double(layer.width() - child.width())));
    y = std::clamp(y, 0.0, std::max(0.0, double(layer.height() - child.height())));
    return {int(std::round(x)), int(std::round(y))};
}

void AnchoredFloatingActions::reposition()
{
    QWidget *layer = parentWidget();
    if (!layer)
        return;
    const QSize childSize = m_child->sizeHint();
    std::optional<std::pair<QPointF, QPointF>> corners;
    // A hidden or destroyed anchor, or one in another window, counts as absent. The window serves
    // as common ancestor because mapTo() and mapFrom() work along a parent chain, and the anchor
    // need not be inside the layer.
    if (m_anchor && m_anchor->isVisible() && m_anchor->window() == layer->window()) {
        const QPoint topRight = m_anchor->mapTo(layer->window(), QPoint(m_anchor->width(), 0));
        const QPoint bottomRight
            = m_anchor->mapTo(layer->window(), QPoint(m_anchor->width(), m_anchor->height()));
        corners = std::make_pair(QPointF(layer->mapFrom(layer->window(), topRight)),
            QPointF(layer->mapFrom(layer->window(), bottomRight)));
    }
    const QPoint at = place(corners, layer->size(), childSize, m_progress);
    setGeometry(at.x(), at.y(), childSize.width(), childSize.height());
    m_child->setGeometry(0, 0, childSize.width(), childSize.height());
    raise();
}

// Show and Hide matter as much as moves: they switch the panel between the anchor and the layer's
// corner.
bool AnchoredFloatingActions::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        reposition();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace core
