#include "core/kit/crafted_scroll_hint.h"

#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace core {

namespace {

constexpr char32_t hintChevronLeft = 0xe5cb;
constexpr char32_t hintChevronRight = 0xe5cc;

// An edge fade: the fade colour at alpha 0.8 at the edge to nothing inward; optionally blurring what
// lies behind it. It never takes pointer events.
class EdgeFade : public QWidget {
public:
    EdgeFade(bool start, QWidget *parent) : QWidget(parent), m_start(start)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    std::function<QRgb()> color;
    std::function<QWidget *()> behind;
    double blurSigma = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (blurSigma > 0 && behind) {
            if (QWidget *under = behind()) {
                const QRect area(under->mapFrom(parentWidget(), geometry().topLeft()), size());
                const QImage shot = under->grab(area).toImage();
                if (!shot.isNull())
                    p.drawImage(
                        QRectF(rect()), KitPaint::gaussianBlur(shot, blurSigma * shot.devicePixelRatio()));
            }
        }
        const QRgb c = color ? color() : KitTheme::current().scaffoldBackground;
        QLinearGradient g(
            m_start ? QPointF(0, 0) : QPointF(width(), 0), m_start ? QPointF(width(), 0) : QPointF(0, 0));
        g.setColorAt(0, qc(colors::withAlpha(c, 0.8)));
        g.setColorAt(1, qc(colors::withAlpha(c, 0)));
        p.fillRect(rect(), g);
    }

private:
    bool m_start;
};

// The outline a strip that scrolls by keyboard draws while it has focus; it takes no pointer events.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qc(KitTheme::current().scheme.primary), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
};

class HintArrow : public QAbstractButton {
public:
    HintArrow(bool forward, QWidget *parent) : QAbstractButton(parent), m_forward(forward)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(kitText(forward ? QStringLiteral("scrollForward") : QStringLiteral("scrollBack")));
    }
    bool plain = false;
    std::function<QRgb()> color;
    std::function<QRgb()> background;
    QSize sizeHint() const override { return plain ? QSize(24, 24) : QSize(28 + 8, 28 + 12); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRgb fg = color ? color() : KitTheme::current().scheme.primary;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const char32_t icon = (m_forward != rtl) ? hintChevronRight : hintChevronLeft;
        if (plain) {
            KitPaint::icon(p, QRectF(rect()), icon, 24, fg);
            return;
        }
        // A strip lower than the button keeps the whole circle inside it.
        const double d = std::min(28.0, height() - 2.0);
        const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0 - 1, d, d);
        KitPaint::shadows(p, circle, d / 2, {{0x14000000, QPointF(0, 2), 8, 0}});
        KitPaint::roundedBox(p, circle, d / 2,
            background ? background() : colors::withAlpha(KitTheme::current().scheme.surface, 0.92));
        KitPaint::icon(p, circle, icon, std::min(24.0, d - 4), fg);
    }

private:
    bool m_forward;
};

} // namespace

ScrollHintStrip::ScrollHintStrip(ScrollHintOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_animation(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, m_options.fitContent ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    if (!m_options.fitContent)
        setFixedHeight(m_options.height);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (QScrollBar *bar = activeController())
            bar->setValue(value.toInt());
    });
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        for (QWidget *w :
            {m_startFade, m_endFade, static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_forward)})
            if (w)
                w->update();
    });
}

void ScrollHintStrip::buildRow()
{
    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(m_options.padding);
    row->setSpacing(m_options.spacing);
    for (QWidget *child : std::as_const(m_options.children))
        row->addWidget(child, 0, m_options.fitContent ? Qt::Alignment() : Qt::AlignVCenter);
    row->addStretch(1);
}

void ScrollHintStrip::wrapRowInScrollArea()
{
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setFocusPolicy(Qt::NoFocus);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(true);
    m_area->viewport()->setAutoFillBackground(false);
    m_area->setGeometry(rect());
    m_area->setWidget(m_row);
    // The scroll area fills its widget with the window colour; the row shows what lies behind it.
    m_row->setAutoFillBackground(false);
    m_area->viewport()->installEventFilter(this);
    m_area->show();
    attach(m_area->horizontalScrollBar());
}

bool ScrollHintStrip::rowOverflows() const
{
    // As the scroll area measures it: the row at least as wide as its layout's minimum.
    return m_row && m_row->minimumSizeHint().width() > width();
}

QScrollBar *ScrollHintStrip::activeController() const
{
    return m_controller;
}

void ScrollHintStrip::attach(QScrollBar *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    if (controller) {
        // Every scroll checks at once; a change of the extents after the frame.
        connect(controller, &QScrollBar::valueChanged, this, &ScrollHintStrip::updateOverflow);
        connect(controller, &QScrollBar::rangeChanged, this, &ScrollHintStrip::scheduleOverflowCheck);
    }
    scheduleOverflowCheck();
}

void ScrollHintStrip::placeOverlays()
{
    // A plain row (content that has always fitted) has nothing to mark.
    if (!m_startFade && !activeController())
        return;
    if (!m_startFade) {
        auto *start = new EdgeFade(true, this);
        auto *end = new EdgeFade(false, this);
        for (EdgeFade *fade : {start, end}) {
            fade->color
                = [this] { return m_options.fadeColor.value_or(KitTheme::current().scaffoldBackground); };
            fade->blurSigma = m_options.blurFades ? m_options.blurSigma : 0;
            fade->behind = [this]() -> QWidget * {
                if (m_area)
                    return m_area->viewport();
                auto *child = findChild<QAbstractScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
                return child ? child->viewport() : nullptr;
            };
            fade->hide();
        }
        m_startFade = start;
        m_endFade = end;
        auto *back = new HintArrow(false, this);
        auto *forward = new HintArrow(true, this);
        for (HintArrow *arrow : {back, forward}) {
            arrow->plain = m_options.plainArrows;
            arrow->color
                = [this] { return m_options.arrowColor.value_or(KitTheme::current().scheme.primary); };
            arrow->background = [this] {
                return m_options.arrowBackgroundColor.value_or(
                    colors::withAlpha(KitTheme::current().scheme.surface, 0.92));
            };
            arrow->hide();
        }
        connect(back, &QAbstractButton::clicked, this, [this] { scrollStep(false); });
        connect(forward, &QAbstractButton::clicked, this, [this] { scrollStep(true); });
        m_back = back;
        m_forward = forward;
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int fw = int(std::lround(m_options.fadeWidth));
    // In right-to-left text the start is on the right.
    m_startFade->setGeometry(rtl ? width() - fw : 0, 0, fw, height());
    m_endFade->setGeometry(rtl ? 0 : width() - fw, 0, fw, height());
    const QSize a = m_back->sizeHint().boundedTo(QSize(width(), height()));
    const int inset = int(std::lround(m_options.arrowInset));
    const int y = (height() - a.height()) / 2;
    m_back->setGeometry(rtl ? width() - inset - a.width() : inset, y, a.width(), a.height());
    m_forward->setGeometry(rtl ? inset : width() - inset - a.width(), y, a.width(), a.height());
    if (m_focusRing)
        m_focusRing->setGeometry(rect());
    m_startFade->setVisible(m_canBack);
    m_back->setVisible(m_canBack);
    m_endFade->setVisible(m_canForward);
    m_forward->setVisible(m_canForward);
    for (QWidget *w :
        {m_startFade, m_endFade, static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_forward)})
        w->raise();
    if (m_focusRing)
        m_focusRing->raise();
}

bool ScrollHintStrip::contentTakesFocus() const
{
    for (const QWidget *w : findChildren<QWidget *>()) {
        if (w == m_back || w == m_forward || w == m_area || (w->focusPolicy() & Qt::TabFocus) == 0)
            continue;
        if (m_area
            && (w == m_area->viewport() || w == m_area->horizontalScrollBar()
                || w == m_area->verticalScrollBar()))
            continue;
        if (qobject_cast<const QScrollBar *>(w))
            continue;
        return true;
    }
    return false;
}

void ScrollHintStrip::updateKeyboardPath()
{
    const bool byStrip = (m_canBack || m_canForward) && !contentTakesFocus();
    if (m_area)
        m_area->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(byStrip ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(byStrip ? kitText(m_options.accessibleName) : QString());
    setAccessibleDescription(byStrip ? kitText(QStringLiteral("scrollStripKeys")) : QString());
}

void ScrollHintStrip::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = activeController();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (!bar)
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Left:
        scrollStep((event->key() == Qt::Key_Right) != rtl);
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        m_animation->stop();
        bar->setValue(event->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ScrollHintStrip::focusInEvent(QFocusEvent *event)
{
    if (!m_focusRing)
        m_focusRing = new FocusRing(this);
    m_focusRing->setGeometry(rect());
    m_focusRing->show();
    m_focusRing->raise();
    QWidget::focusInEvent(event);
}

void ScrollHintStrip::focusOutEvent(QFocusEvent *event)
{
    if (m_focusRing)
        m_focusRing->hide();
    QWidget::focusOutEvent(event);
}

void ScrollHintStrip::scheduleOverflowCheck()
{
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_checkQueued = false;
        updateOverflow();
    });
}

void ScrollHintStrip::updateOverflow()
{
    if (!m_area && rowOverflows())
        wrapRowInScrollArea();
    QScrollBar *bar = activeController();
    if (!bar)
        return;
    // Within one pixel of an end counts as at that end.
    const bool back = bar->value() > bar->minimum() + 1;
    const bool forward = bar->value() < bar->maximum() - 1;
    if (back == m_canBack && forward == m_canForward && m_startFade)
        return;
    m_canBack = back;
    m_canForward = forward;
    placeOverlays();
    updateKeyboardPath();
}

void ScrollHintStrip::scrollStep(bool forward)
{
    QScrollBar *bar = activeController();
    if (!bar)
        return;
    const int visible = m_area ? m_area->viewport()->width() : width();
    const int distance = int(std::lround(0.7 * visible)) * (forward ? 1 : -1);
    const int target = std::clamp(scrollTarget() + distance, bar->minimum(), bar->maximum());
    m_animation->stop();
    const int duration = KitTheme::instance().duration(280);
    if (duration == 0) {
        bar->setValue(target);
        return;
    }
    m_animation->setDuration(duration);
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(target);
    m_animation->start();
}

int ScrollHintStrip::scrollTarget() const
{
    if (m_animation->state() == QAbstractAnimation::Running)
        return m_animation->endValue().toInt();
    return activeController() ? activeController()->value() : 0;
}

QSize ScrollHintStrip::sizeHint() const
{
    QWidget *content
        = m_row ? m_row : findChild<QAbstractScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    const int h = m_options.fitContent && content ? content->sizeHint().height() : m_options.height;
    return {std::min(content ? content->sizeHint().width() : 200, 600), h};
}

void ScrollHintStrip::resizeEvent(QResizeEvent *)
{
    if (m_row && !m_area) {
        m_row->setGeometry(rect());
        if (rowOverflows())
            wrapRowInScrollArea();
    }
    QWidget *content = m_area ? static_cast<QWidget *>(m_area)
        : m_row               ? nullptr
                              : findChild<QAbstractScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
    if (content)
        content->setGeometry(rect());
    placeOverlays();
    if (width() != m_lastWidth) {
        m_lastWidth = width();
        scheduleOverflowCheck();
    }
}

bool ScrollHintStrip::eventFilter(QObject *watched, QEvent *event)
{
    // The content's scroll metrics changed: its width, or the room it has.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        scheduleOverflowCheck();
    return QWidget::eventFilter(watched, event);
}

CraftedHorizontalScrollHint::CraftedHorizontalScrollHint(ScrollHintOptions options, QWidget *parent)
    : ScrollHintStrip(std::move(options), parent)
{
    buildRow();
    wrapRowInScrollArea();
    placeOverlays();
}

CraftedHorizontalScrollHint::CraftedHorizontalScrollHint(
    QAbstractScrollArea *child, ScrollHintOptions options, QWidget *parent)
    : ScrollHintStrip(std::move(options), parent)
{
    child->setParent(this);
    child->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    child->viewport()->installEventFilter(this);
    attach(child->horizontalScrollBar());
    placeOverlays();
}

void CraftedHorizontalScrollHint::setController(QScrollBar *controller)
{
    if (!controller) {
        if (m_area)
            controller = m_area->horizontalScrollBar();
        else if (auto *child = findChild<QAbstractScrollArea *>(QString(), Qt::FindDirectChildrenOnly))
            controller = child->horizontalScrollBar();
    }
    attach(controller);
}

CraftedDraggableScrollHint::CraftedDraggableScrollHint(ScrollHintOptions options, QWidget *parent)
    : ScrollHintStrip(std::move(options), parent)
{
    m_options.blurFades = false;
    m_options.arrowBackgroundColor.reset();
    // A plain row until its content is first wider than the strip; only then a scroll area, with
    // its fades and arrows.
    buildRow();
    // Drags start anywhere on the content, over its children too.
    for (QWidget *child : m_row->findChildren<QWidget *>())
        child->installEventFilter(this);
    m_row->installEventFilter(this);
    scheduleOverflowCheck();
}

bool CraftedDraggableScrollHint::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    // A drag over content that fits moves nothing, but is no click either.
    QScrollBar *bar = activeController();
    if (widget) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton) {
                m_pressAt = e->globalPosition().toPoint();
                m_pressValue = bar ? bar->value() : 0;
                m_dragging = false;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (m_pressAt && (e->buttons() & Qt::LeftButton)) {
                const int dx = e->globalPosition().toPoint().x() - m_pressAt->x();
                if (!m_dragging && std::abs(dx) >= 4) {
                    m_dragging = true;
                    emit dragStarted();
                }
                if (m_dragging) {
                    if (bar)
                        bar->setValue(m_pressValue - (layoutDirection() == Qt::RightToLeft ? -dx : dx));
                    return true;
                }
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            m_pressAt.reset();
            if (m_dragging) {
                // A drag is not a click on what lies under it.
                m_dragging = false;
                if (auto *button = qobject_cast<QAbstractButton *>(widget))
                    button->setDown(false);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return ScrollHintStrip::eventFilter(watched, event);
}

} // namespace core
