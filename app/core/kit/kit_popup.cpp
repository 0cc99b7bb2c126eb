/*
 * Shows a floating panel as two sibling widgets in the window: the panel itself and, beneath it, a
 * barrier that paints the shadow and catches presses outside. A caller gets a clearance from
 * clearanceFor and hands it to present, which sizes, places, stacks and fades in the panel. The
 * opacity effect is shared: the opening animation writes it and the barrier reads it. An outside
 * press, Escape and a window resize all end in dismiss, which acts once and schedules the
 * deletion.
 */
#include "core/kit/kit_popup.h"

#include "core/kit/dropdown_clearance_theme.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_theme.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace core {

// Lies over the whole window under the panel: a press on it closes the panel; it also draws the
// panel's shadow, which the panel cannot draw outside itself.
class KitPopup::Barrier : public QWidget {
public:
    Barrier(QWidget *overlay, KitPopup *popup) : QWidget(overlay), m_popup(popup)
    {
        setObjectName("kitPopupBarrier");
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(overlay->rect());
        overlay->installEventFilter(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_popup || !m_popup->isVisible())
            return;
        const KitPopup::Look &look = m_popup->m_look;
        QPainter p(this);
        const double opacity = m_popup->m_fade->opacity();
        // The opacity effect covers the panel alone, so the shadow's alpha is scaled by hand: 0.18
        // at half fade is drawn as 0.09.
        KitPaint::shadows(p, QRectF(m_popup->geometry()), look.radius,
            {{colors::withAlpha(look.shadow, qAlpha(look.shadow) / 255.0 * opacity),
                QPointF(0, look.shadowOffset), look.shadowBlur, 0}});
    }
    void mousePressEvent(QMouseEvent *) override
    {
        if (m_popup)
            m_popup->dismiss();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window changing size closes the panel, as a moved trigger would leave it stranded.
        if (watched == parentWidget() && event->type() == QEvent::Resize && m_popup)
            m_popup->dismiss();
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<KitPopup> m_popup;
};

KitPopup::KitPopup(QWidget *anchor, QWidget *parent)
    : QWidget(parent ? parent : anchor->window()), m_anchor(anchor),
      m_barrier(new Barrier(parent ? parent : anchor->window(), this)),
      m_opening(new QVariantAnimation(this)), m_fade(new QGraphicsOpacityEffect(this))
{
    setObjectName("kitPopup");
    setFocusPolicy(Qt::StrongFocus);
    setGraphicsEffect(m_fade);
    m_fade->setOpacity(0);
    const ColorScheme &s = KitTheme::current().scheme;
    m_look = {16, s.surfaceContainerLow, colors::withAlpha(s.outlineVariant, 0.5),
        colors::withAlpha(s.shadow, 0.18)};
    // The panel fades in over the second quarter of the opening.
    m_opening->setStartValue(0.0);
    m_opening->setEndValue(1.0);
    m_opening->setDuration(KitTheme::instance().duration(300));
    connect(m_opening, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // At 0.375 the opacity is (0.375 - 0.25) / 0.25 = 0.5; the clamp holds it at 0 before 0.25
        // and at 1 from 0.5 on.
        m_fade->setOpacity(std::clamp((v.toDouble() - 0.25) / 0.25, 0.0, 1.0));
        if (m_barrier)
            m_barrier->update();
    });
    hide();
}

KitPopup::~KitPopup()
{
    // The barrier is the window's child, not the panel's, so it would outlive the panel. If the
    // window deleted it first, the guarded pointer is null and this does nothing.
    delete m_barrier.data();
}

QWidget *KitPopup::overlay() const
{
    return parentWidget();
}

QRectF KitPopup::anchorRect() const
{
    // A null rectangle tells clearanceFor to leave the anchor unset.
    if (!m_anchor || !m_anchor->isVisible())
        return {};
    return QRectF(QPointF(m_anchor->mapTo(overlay(), QPoint(0, 0))), QSizeF(m_anchor->size()));
}

void KitPopup::setLook(const Look &look)
{
    m_look = look;
    update();
}

PopupClearance KitPopup::clearanceFor(std::optional<double> gap) const
{
    // A panel opened inside a clearance scope (a dropdown's) is wrapped by it.
    if (auto *scope = CraftedDropdownPopupClearanceTheme::maybeOf(m_anchor))
        return scope->wrap(overlay());
    PopupClearance c;
    c.viewportWidth = overlay()->width();
    c.viewportHeight = overlay()->height();
    if (QInputMethod *im = QGuiApplication::inputMethod(); im && im->isVisible())
        c.keyboardInset = im->keyboardRectangle().height();
    if (const QRectF r = anchorRect(); !r.isNull())
        c.anchorRect = r;
    c.gap = gap;
    return c;
}

void KitPopup::present(QPointF proposed, QSizeF size, PopupClearance clearance)
{
    // The size is limited before placing, so the position is worked out for the size really shown.
    const QSizeF limited = size.boundedTo(clearance.limit(size));
    const QPointF at = clearance.place(proposed, limited);
    setGeometry(QRectF(at, limited).toAlignedRect());
    if (!m_barrier)
        return;
    // The barrier is raised first and the panel after it; the other way round the barrier would
    // cover the panel and take its presses.
    m_barrier->show();
    m_barrier->raise();
    show();
    raise();
    // With no duration there is no fade to wait for. Presenting again during the opening moves the
    // panel without restarting the fade.
    if (m_opening->duration() == 0)
        m_fade->setOpacity(1);
    else if (m_opening->state() != QAbstractAnimation::Running)
        m_opening->start();
    m_barrier->update();
}

void KitPopup::dismiss()
{
    if (m_dismissed)
        return;
    // Set before the signal, so a listener that calls dismiss again returns at once.
    m_dismissed = true;
    hide();
    if (m_barrier)
        m_barrier->hide();
    emit dismissed();
    // Deletion waits for the event loop, because the call may come from an event handler of the
    // panel or the barrier that is still running.
    deleteLater();
}

void KitPopup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    KitPaint::roundedBox(p, QRectF(rect()), m_look.radius, m_look.background, m_look.border, 1);
}

void KitPopup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace core
