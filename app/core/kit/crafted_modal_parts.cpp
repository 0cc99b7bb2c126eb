/*
 * Builds the parts a modal is put together from: a round close button, a divider, a thin
 * scrollbar, the body that holds the content, a scope that carries the bottom clearance, and text
 * cut off after a number of lines. The body either wraps its content in its own scroll area or
 * leaves scrolling to the content and watches the scrollables inside it. In both cases a single
 * thin bar overlays the body and mirrors whichever scroll bar is bound to it. Content changes
 * reach the surrounding layout through the body's event filter, and rebuilding swaps the frame
 * while keeping the content widget.
 */
#include "core/kit/crafted_modal_parts.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_scope.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace core {

// Without a handler nothing is connected, and a click then just emits the button's own signal.
CraftedModalCloseButton::CraftedModalCloseButton(std::function<void()> onPressed, QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(kitText("close"));
    setToolTip(kitText("close"));
    if (onPressed)
        connect(this, &QAbstractButton::clicked, this, [onPressed] { onPressed(); });
}

void CraftedModalCloseButton::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qc(th.scheme.surfaceContainerHighest));
    p.drawEllipse(QRectF(rect()));
    // Pressed wins over hovered: the tint is 0.12 while the button is down and 0.08 under a
    // resting pointer.
    if (underMouse() || isDown()) {
        p.setBrush(qc(colors::withAlpha(th.scheme.onSurfaceVariant, isDown() ? 0.12 : 0.08)));
        p.drawEllipse(QRectF(rect()));
    }
    if (hasFocus()) {
        p.setPen(QPen(qc(th.scheme.primary), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the outline, so the inset of 1 keeps the ring inside
        // the widget: 34 across plus 1 on each side fills the 36.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    KitPaint::icon(p, QRectF(rect()), KitIcon::close, 20, th.scheme.onSurfaceVariant);
}

CraftedModalHeaderDivider::CraftedModalHeaderDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The colour is read at paint time, so a repaint is enough to pick up another theme.
void CraftedModalHeaderDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), qc(colors::withAlpha(KitTheme::current().scheme.outlineVariant, 0.55)));
}

// Starts hidden; bind() shows it once there is a bar with something to scroll.
ThinScrollbar::ThinScrollbar(const Look &look, QWidget *parent) : QWidget(parent), m_look(look)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    hide();
}

// Follows another scroll bar, or none when given null, which also hides this one. It can be called
// repeatedly, as the body does on each rebuild.
void ThinScrollbar::bind(QScrollBar *bar)
{
    // The old connections go first, otherwise the former bar would keep changing this one's
    // visibility.
    disconnect(m_range);
    disconnect(m_value);
    m_bar = bar;
    if (bar) {
        // The range changes whenever content or view is resized, so visibility is decided again
        // each time and not just at binding.
        m_range = connect(bar, &QScrollBar::rangeChanged, this, [this] {
            setVisible(m_bar && m_bar->maximum() > m_bar->minimum());
            update();
        });
        m_value = connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    }
    setVisible(bar && bar->maximum() > bar->minimum());
    raise();
    update();
}

// Thumb length is the visible share of the content, but at least 24 so it can still be grabbed;
// its offset is the scrolled share of the free track. With a track of 200, page 100 and range 300
// the length is 200 * 100 / 400 = 50, and value 150 puts it 150 * 150 / 300 = 75 below the margin.
// Empty when there is nothing to scroll.
QRectF ThinScrollbar::thumbRect() const
{
    if (!m_bar || m_bar->maximum() <= m_bar->minimum())
        return {};
    const double range = m_bar->maximum() - m_bar->minimum();
    // A page step of 0 is raised to 1, so the length stays a proper fraction of the track.
    const double page = std::max(1, m_bar->pageStep());
    const double track = height() - 2 * m_look.margin;
    const double length = std::max(24.0, track * page / (range + page));
    const double top = m_look.margin + (track - length) * (m_bar->value() - m_bar->minimum()) / range;
    return {width() - m_look.margin - m_look.thickness, top, m_look.thickness, length};
}

void ThinScrollbar::placeAlong(const QRect &area)
{
    const int w = int(std::ceil(m_look.thickness + 2 * m_look.margin));
    // QRect::right() is one less than the real edge, hence the + 1: an area from 0 with width 300
    // and a bar 10 wide gives x = 290.
    setGeometry(area.right() + 1 - w, area.top(), w, area.height());
    raise();
}

void ThinScrollbar::paintEvent(QPaintEvent *)
{
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty() || !m_look.thumb)
        return;
    QPainter p(this);
    KitPaint::roundedBox(p, thumb, m_look.radius, m_look.thumb(KitTheme::current()));
}

// Starts a drag when the press is on the thumb, with 2 extra pixels on either side. Other presses
// are ignored so that they travel on to the parent widget.
void ThinScrollbar::mousePressEvent(QMouseEvent *event)
{
    if (!m_draggable || !m_bar || !thumbRect().adjusted(-2, 0, 2, 0).contains(event->position())) {
        event->ignore();
        return;
    }
    m_dragFrom = event->position().y();
    m_valueAtPress = m_bar->value();
}

// Works from the position and value at the press, not from the last move, so rounding does not add
// up. With 150 of free track and a range of 300, moving 10 pixels changes the value by 20;
// setValue() clamps at both ends.
void ThinScrollbar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom || !m_bar)
        return;
    const QRectF thumb = thumbRect();
    const double track = height() - 2 * m_look.margin - thumb.height();
    // A thumb that fills the track has nowhere to go, and the division below needs a positive
    // length.
    if (track <= 0)
        return;
    const double range = m_bar->maximum() - m_bar->minimum();
    m_bar->setValue(m_valueAtPress + int(std::lround((event->position().y() - *m_dragFrom) * range / track)));
}

// An empty start position is what tells mouseMoveEvent() that no drag is running.
void ThinScrollbar::mouseReleaseEvent(QMouseEvent *)
{
    m_dragFrom.reset();
}

namespace {

// The colour is a function of the theme, asked at each paint, not a fixed value.
ThinScrollbar::Look modalBarLook()
{
    return {6, 3, 2, [](const Theme &th) { return colors::withAlpha(th.scheme.onSurfaceVariant, 0.45); }};
}

// Whether another scrollable lies between `area` and `top`.
bool nestedInScrollable(const QWidget *area, const QWidget *top)
{
    // Both ends are left out: the search starts at the parent of `area` and stops before `top`.
    // Called with the frame as `top`, it therefore never counts the body's own scroll area.
    for (const QWidget *w = area->parentWidget(); w && w != top; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(w))
            return true;
    }
    return false;
}

} // namespace

// The scrollbar is created in the initialiser list because rebuild() binds it right away.
CraftedModalScrollBody::CraftedModalScrollBody(
    QWidget *child, const QMargins &padding, bool wrapContentWithScroll, QWidget *parent)
    : QWidget(parent), m_child(child), m_padding(padding), m_wrap(wrapContentWithScroll),
      m_scrollbar(new ThinScrollbar(modalBarLook(), this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    rebuild();
}

// Makes the frame anew for the current wrap mode, puts the content in it and binds the bar again.
// Also serves as the second half of construction.
void CraftedModalScrollBody::rebuild()
{
    // The content is moved out before the old frame goes, so it survives the change.
    if (m_child)
        m_child->setParent(nullptr);
    // Deleting a widget deletes its children, which is why the content had to be detached above.
    delete m_area;
    m_area = nullptr;
    delete m_frame;
    m_frame = nullptr;
    m_attached.clear();
    m_scrollbar->bind(nullptr);

    m_frame = new QWidget;
    m_frame->setObjectName("modalScrollContent");
    auto *layout = new QVBoxLayout(m_frame);
    layout->setContentsMargins(m_padding);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
    if (m_wrap) {
        m_area = new QScrollArea(this);
        m_area->setObjectName("modalScrollView");
        // Tab goes to the content's controls, not to the view around them.
        m_area->setFocusPolicy(Qt::NoFocus);
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setWidgetResizable(true);
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->viewport()->setAutoFillBackground(false);
        m_area->setWidget(m_frame);
        // The scroll view paints its content's background by default; the surface below shows instead.
        m_frame->setAutoFillBackground(false);
        m_area->show();
        m_scrollbar->bind(m_area->verticalScrollBar());
    } else {
        m_frame->setParent(this);
        m_frame->show();
    }
    // Without wrapping there is no bar to drag yet; observe() turns dragging on when it attaches
    // one.
    m_scrollbar->setDraggable(m_wrap);
    m_frame->installEventFilter(this);
    if (m_child)
        m_child->installEventFilter(this);
    watchScrollables();
    // The body's own size may be unchanged, in which case Qt sends no resize event, so the new
    // frame is placed by a direct call. The handler does not use its argument.
    resizeEvent(nullptr);
    updateGeometry();
}

// Setting the same mode again returns early and spares the content a change of parent.
void CraftedModalScrollBody::setWrapContentWithScroll(bool wrap)
{
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    rebuild();
}

// Matters in wrap mode only, where it lets minimumSizeHint() drop to zero.
void CraftedModalScrollBody::setShrinkable(bool shrinkable)
{
    m_shrinkable = shrinkable;
    updateGeometry();
}

// The bar that really scrolls the content: the body's own in wrap mode, else that of the inner
// scrollable last attached, or null before there is one.
QScrollBar *CraftedModalScrollBody::attachedScrollBar() const
{
    if (m_wrap)
        return m_area ? m_area->verticalScrollBar() : nullptr;
    return m_attached ? m_attached->verticalScrollBar() : nullptr;
}

// The walk begins with the widget itself, so a body passed in counts as its own owner.
bool CraftedModalScrollBody::ownsScrollbar(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const CraftedModalScrollBody *>(w))
            return true;
    }
    return false;
}

// Takes over the scrollables found inside the frame. It runs again whenever the body gets new
// children, a layout request or a show event, so it has to cope with areas it has already seen.
void CraftedModalScrollBody::watchScrollables()
{
    if (!m_frame)
        return;
    for (QAbstractScrollArea *area : m_frame->findChildren<QAbstractScrollArea *>()) {
        // The mark on the area keeps a later pass from connecting the same signals twice.
        if (area->property("kitModalWatched").toBool())
            continue;
        area->setProperty("kitModalWatched", true);
        // One bar for the whole modal: the scrollables inside draw none.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A scrollable inside another one loses its bars too but is not observed, so the modal's
        // bar follows the outer one.
        if (nestedInScrollable(area, m_frame))
            continue;
        QPointer<QAbstractScrollArea> guard(area);
        QScrollBar *bar = area->verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this, guard] { observe(guard); });
        connect(bar, &QScrollBar::valueChanged, this, [this, guard] { observe(guard); });
    }
}

// Makes the inner scrollable that just moved or changed its range the one the thin bar shows. With
// two side by side, the bar switches to whichever was active last.
void CraftedModalScrollBody::observe(QAbstractScrollArea *area)
{
    if (m_wrap || !area || area == m_attached)
        return;
    QPointer<QAbstractScrollArea> guard(area);
    // After the current turn of the loop, and only if nothing changed meanwhile.
    QTimer::singleShot(0, this, [this, guard] {
        // Everything is checked again because a rebuild, a deletion or an earlier queued call may
        // have come in between.
        if (m_wrap || !guard || guard == m_attached || !isAncestorOf(guard))
            return;
        m_attached = guard;
        m_scrollbar->bind(guard->verticalScrollBar());
        m_scrollbar->setDraggable(true);
        // Moves the bar from its former place to the edge of the newly attached scrollable.
        resizeEvent(nullptr);
    });
}

bool CraftedModalScrollBody::eventFilter(QObject *watched, QEvent *event)
{
    // The content's size is the body's: its changes reach the surface's layout.
    if ((watched == m_frame || watched == m_child) && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

// The scan is put off to the next turn of the loop because a child is not yet fully constructed
// when ChildAdded arrives.
bool CraftedModalScrollBody::event(QEvent *event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::LayoutRequest
        || event->type() == QEvent::Show)
        QTimer::singleShot(0, this, [this] { watchScrollables(); });
    return QWidget::event(event);
}

// The padding is taken off before the content is asked and added back after. With 12 on each side
// and width 400, the content is measured at 376, and a height of 300 gives 324. Without content
// the padding alone remains.
int CraftedModalScrollBody::contentHeightFor(int width) const
{
    if (!m_child)
        return m_padding.top() + m_padding.bottom();
    const int inner = std::max(0, width - m_padding.left() - m_padding.right());
    const int h
        = m_child->hasHeightForWidth() ? m_child->heightForWidth(inner) : m_child->sizeHint().height();
    return h + m_padding.top() + m_padding.bottom();
}

QSize CraftedModalScrollBody::sizeHint() const
{
    const int w = (m_child ? m_child->sizeHint().width() : 0) + m_padding.left() + m_padding.right();
    // Uses the current width when there is one, so wrapped content reports the height it needs
    // there and not at its natural width.
    return {w, contentHeightFor(width() > 0 ? width() : w)};
}

// A shrinkable wrapped body may be squeezed to nothing, as its content can scroll. Otherwise the
// full content height is the minimum. The width is never held open.
QSize CraftedModalScrollBody::minimumSizeHint() const
{
    if (m_wrap && m_shrinkable)
        return {0, 0};
    return {0, sizeHint().height()};
}

int CraftedModalScrollBody::heightForWidth(int width) const
{
    return contentHeightFor(width);
}

// Fills the body with the scroll area or the bare frame, then lays the thin bar along the right
// edge of whatever scrolls.
void CraftedModalScrollBody::resizeEvent(QResizeEvent *)
{
    if (m_area)
        m_area->setGeometry(rect());
    else if (m_frame)
        m_frame->setGeometry(rect());
    QRect along = rect();
    // Over the content's own scrollable, while it is still inside (a rebuilt content drops it).
    if (!m_wrap && m_attached && isAncestorOf(m_attached)) {
        // The attached area can sit at any depth, so its origin is translated into the body's
        // coordinates.
        along = QRect(m_attached->mapTo(this, QPoint(0, 0)), m_attached->size());
    }
    m_scrollbar->placeAlong(along);
}

CraftedBottomSheetShellScope::CraftedBottomSheetShellScope(QWidget *host) : QObject(host)
{
    setObjectName("craftedBottomSheetShellScope");
}

// Keeps one scope per host: a second call updates the existing one, which may emit changed().
CraftedBottomSheetShellScope *CraftedBottomSheetShellScope::install(QWidget *host, const Values &values)
{
    auto *scope = scopeOn<CraftedBottomSheetShellScope>(host);
    if (!scope) {
        scope = new CraftedBottomSheetShellScope(host);
        // Set directly and without a signal, since nothing can be connected to a scope just
        // created.
        scope->m_values = values;
        return scope;
    }
    scope->setValues(values);
    return scope;
}

CraftedBottomSheetShellScope *CraftedBottomSheetShellScope::maybeOf(const QWidget *widget)
{
    return nearestScope<CraftedBottomSheetShellScope>(widget);
}

// A NaN target counts as changed even when both sides are NaN, so such values notify on every
// update.
bool CraftedBottomSheetShellScope::shouldNotify(const Values &before, const Values &after)
{
    const bool targetDiffers = before.targetClearance != after.targetClearance
        || std::isnan(before.targetClearance) || std::isnan(after.targetClearance);
    return targetDiffers || before.fromClearance != after.fromClearance || before.animation != after.animation
        || before.mobileChrome != after.mobileChrome;
}

void CraftedBottomSheetShellScope::setValues(const Values &values)
{
    const bool notify = shouldNotify(m_values, values);
    // Stored before the signal, so that listeners asking for bottomClearance() get the new values.
    m_values = values;
    if (notify)
        emit changed();
}

// Blends from the start to the target clearance by the animation's present value: from 80 to 20 at
// 0.25 gives 80 - 60 * 0.25 = 65. Without an animation or a start value it is the target at once.
double CraftedBottomSheetShellScope::bottomClearance() const
{
    if (!m_values.animation || !m_values.fromClearance)
        return m_values.targetClearance;
    const double t = m_values.animation->currentValue().toDouble();
    return *m_values.fromClearance + (m_values.targetClearance - *m_values.fromClearance) * t;
}

// At least one line is allowed whatever is passed. The height-for-width flag makes layouts ask
// heightForWidth(), without which wrapped lines would get no room.
ElidedText::ElidedText(const QString &text, const TextStyle &style, QRgb color, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines))
{
    setFont(style.font());
    setColor(color);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The empty style and colour 0 only satisfy the other constructor; the real look comes from the
// two functions handed to followTextLook().
ElidedText::ElidedText(const QString &text, std::function<TextStyle(const Theme &)> style,
    std::function<QRgb(const Theme &)> color, int maxLines, QWidget *parent)
    : ElidedText(text, TextStyle(), 0, maxLines, parent)
{
    followTextLook(this, std::move(style), std::move(color));
}

void ElidedText::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Kept in the palette, from which paintEvent() reads it back.
void ElidedText::setColor(QRgb color)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, qc(color));
    setPalette(p);
    update();
}

// Breaks the text at `width` into at most m_maxLines lines. Measuring and painting both go through
// here, so the reserved height matches what is drawn. Empty text or a width of 0 gives no lines.
QStringList ElidedText::linesFor(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics fm(font());
    QTextLayout layout(m_text, font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the text that is left and elides it. With a limit of
        // 2, the first line breaks normally and the second ends in an ellipsis if the rest is too
        // wide; with 1, the whole text is elided at once.
        if (lines.size() == m_maxLines - 1) {
            const QString rest = m_text.mid(line.textStart());
            // simplified() turns line breaks within the rest into spaces, so it stays on one line.
            lines.append(fm.elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The size of the text on a single line, with one pixel to spare; further lines are accounted for
// in heightForWidth().
QSize ElidedText::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 1, fm.lineSpacing()};
}

QSize ElidedText::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

// Empty text still takes the height of one line.
int ElidedText::heightForWidth(int width) const
{
    return int(std::max<qsizetype>(1, linesFor(width).size())) * QFontMetrics(font()).lineSpacing();
}

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const int step = QFontMetrics(font()).lineSpacing();
    int y = 0;
    for (const QString &line : linesFor(width())) {
        p.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

} // namespace core
