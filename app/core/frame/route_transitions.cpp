/*
 * Switches a stacked widget to another page and plays the change as a moving picture. showPage
 * takes still pictures of the old and new pages, makes the new page current at once, and lays a
 * PageTransitionOverlay over the stack. The overlay owns an animation whose progress runs from 0
 * to 1, repaints itself from the two pictures at each step, and deletes itself when the animation
 * finishes.
 */
#include "core/frame/route_transitions.h"

#include <QEasingCurve>
#include <QPainter>
#include <QStackedWidget>
#include <QVariantAnimation>

namespace core {

namespace RouteTransitions {

TransitionTiming timing(TransitionType type)
{
    switch (type) {
    case TransitionType::fadeIn:
        return {500, 300};
    case TransitionType::none:
        return {0, 0};
    default:
        return {300, 300};
    }
}

void showPage(QStackedWidget &stack, QWidget *page, TransitionType type, bool reverse, bool reducedMotion)
{
    if (stack.indexOf(page) < 0)
        stack.addWidget(page);
    // Adding a page to an empty stack makes it current, so a first page arrives here as its own
    // `previous` and is shown without motion.
    QWidget *previous = stack.currentWidget();
    const TransitionTiming t = timing(type);
    const int duration = reverse ? t.reverseMs : t.forwardMs;
    // A stack that is hidden or has no area gives nothing to picture, and type none has a duration
    // of 0; such cases switch plainly.
    const bool animate = !reducedMotion && duration > 0 && previous && previous != page && stack.isVisible()
        && stack.width() > 0 && stack.height() > 0;
    if (!animate) {
        stack.setCurrentWidget(page);
        return;
    }
    // A transition still running is dropped when the next begins. deleteLater leaves the old
    // overlay until the event loop runs again, and raise() below puts the new one above it.
    for (auto *running : stack.findChildren<PageTransitionOverlay *>(Qt::FindDirectChildrenOnly))
        running->deleteLater();
    const QPixmap from = previous->grab();
    // Sized before it is pictured, so that both pictures cover the same area.
    page->resize(stack.size());
    stack.setCurrentWidget(page);
    const QPixmap to = page->grab();
    auto *overlay = new PageTransitionOverlay(&stack, from, to, type, reverse, duration);
    overlay->setGeometry(stack.rect());
    overlay->show();
    overlay->raise();
}

} // namespace RouteTransitions

PageTransitionOverlay::PageTransitionOverlay(
    QWidget *parent, QPixmap from, QPixmap to, TransitionType type, bool reverse, int durationMs)
    : QWidget(parent), m_from(std::move(from)), m_to(std::move(to)), m_type(type), m_reverse(reverse),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("pageTransition"));
    // The new page is already current underneath, so clicks must pass through the overlay to reach
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(durationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    m_animation->start();
}

void PageTransitionOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    // Entering: the new page over the old one at progress a; leaving: the old page over the new one
    // running the same way backwards.
    const double a = m_reverse ? 1.0 - m_progress : m_progress;
    const QPixmap &under = m_reverse ? m_to : m_from;
    const QPixmap &moving = m_reverse ? m_from : m_to;
    // Drawn before any transform, opacity or clip is set, so this picture stays still and opaque.
    // The source rectangle counts the pixmap's own pixels, which lets a high-DPI picture fit the
    // logical box.
    p.drawPixmap(box, under, QRectF(under.rect()));
    const double w = box.width(), h = box.height();
    switch (m_type) {
    case TransitionType::slideFromLeft:
        p.translate(-w * (1 - a), 0);
        break;
    case TransitionType::slideFromRight:
    case TransitionType::cupertino:
        // With w = 800 and a = 0.25 the page sits 600 pixels to the right; at a = 1 the shift is
        // 0.
        p.translate(w * (1 - a), 0);
        break;
    case TransitionType::slideFromBottom:
        p.translate(0, h * (1 - a));
        break;
    case TransitionType::slideFromTop:
        p.translate(0, -h * (1 - a));
        break;
    case TransitionType::fade:
    case TransitionType::material:
        p.setOpacity(a);
        break;
    case TransitionType::fadeIn:
        p.setOpacity(QEasingCurve(QEasingCurve::InQuad).valueForProgress(a));
        break;
    case TransitionType::scale: {
        p.setOpacity(a);
        // Grows from 0.8 to 1: at a = 0.5 OutCubic gives 0.875, so s = 0.975. The translations
        // around it keep the centre fixed.
        const double s = 0.8 + 0.2 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(a);
        p.translate(w / 2, h / 2);
        p.scale(s, s);
        p.translate(-w / 2, -h / 2);
        break;
    }
    case TransitionType::rotation: {
        p.setOpacity(a);
        // Turns from 180 to 360 degrees; OutBack passes 1 before settling, so the page swings a
        // little beyond upright and returns.
        const double turns = 0.5 + 0.5 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(a);
        p.translate(w / 2, h / 2);
        p.rotate(turns * 360);
        p.translate(-w / 2, -h / 2);
        break;
    }
    case TransitionType::size: {
        const double visible = h * a;
        // Opens from the middle line: with h = 400 and a = 0.25, 100 pixels show, from y = 150 to
        // 250.
        p.setClipRect(QRectF(0, (h - visible) / 2, w, visible));
        break;
    }
    case TransitionType::none:
        break;
    }
    p.drawPixmap(box, moving, QRectF(moving.rect()));
}

} // namespace core
