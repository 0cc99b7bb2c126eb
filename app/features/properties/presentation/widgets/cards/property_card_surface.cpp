/*
 * Paints a rounded card background, holds one child over its full area and turns a left press and
 * release inside it into a tap. The ink widget lies above the child and reads the press point and
 * spread straight from the surface, which repaints it whenever they change. setPressed is the
 * single place where a press begins or ends, whether by release, by leaving the surface or by
 * cancelPress. place must run after each change of size or child, to refit the mask and keep the
 * ink on top.
 */
#include "features/properties/presentation/widgets/cards/property_card_surface.h"

#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace properties {

// The press's highlight and splash, above the child and cut to the surface's shape.
class PropertyCardInk final : public QWidget {
public:
    explicit PropertyCardInk(PropertyCardSurface *surface) : QWidget(surface), m_surface(surface)
    {
        // The ink covers the whole surface, so without this it would take the presses meant for
        // the child and the surface.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_surface->m_pressed)
            return;
        const QRgb primary = core::KitTheme::current().scheme.primary;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double radius = m_surface->m_options.borderRadius;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(shape, core::qc(withAlpha(primary, 0.035)));
        p.setClipPath(shape);
        const QPointF at = m_surface->m_pressAt;
        // The distance from the press to the farthest corner, so a spread of 1 covers the whole
        // shape. On a 300 by 200 surface pressed at (100, 50), it is hypot(200, 150) = 250.
        const double reach
            = std::hypot(std::max(at.x(), width() - at.x()), std::max(at.y(), height() - at.y()));
        const double r = reach * m_surface->m_spread;
        p.setPen(Qt::NoPen);
        p.setBrush(core::qc(withAlpha(primary, 0.08)));
        p.drawEllipse(at, r, r);
    }

private:
    PropertyCardSurface *m_surface;
};

PropertyCardSurface::PropertyCardSurface(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Created here because place and setPressed use the ink without testing it.
    m_ink = new PropertyCardInk(this);
    m_splash = new QVariantAnimation(this);
    m_splash->setStartValue(0.0);
    m_splash->setEndValue(1.0);
    m_splash->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_splash, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_spread = value.toDouble();
        m_ink->update();
    });
}

void PropertyCardSurface::setChild(QWidget *child)
{
    // Deletes the previous child at once, so this must not be called from inside one of that
    // child's own handlers. Passing the same child again keeps it and just refits it.
    if (m_child && m_child != child)
        delete m_child;
    m_child = child;
    if (child) {
        // Reparenting hides a widget, so it has to be shown again afterwards.
        child->setParent(this);
        child->show();
    }
    place();
}

QRgb PropertyCardSurface::fillColor() const
{
    return m_options.backgroundColor.value_or(core::KitTheme::current().scheme.surfaceContainerLow);
}

void PropertyCardSurface::place()
{
    if (m_child) {
        m_child->setGeometry(rect());
        if (m_options.clip) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), m_options.borderRadius, m_options.borderRadius);
            // A mask cuts in whole pixels, and also keeps the mouse from hitting the child in the
            // cut corners.
            m_child->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        } else {
            m_child->clearMask();
        }
    }
    m_ink->setGeometry(rect());
    // A child added later would otherwise stack above the ink and hide the splash.
    m_ink->raise();
}

void PropertyCardSurface::paintEvent(QPaintEvent *)
{
    const QRgb fill = fillColor();
    if (qAlpha(fill) == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_options.borderRadius, m_options.borderRadius);
    p.fillPath(shape, core::qc(fill));
}

void PropertyCardSurface::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void PropertyCardSurface::setPressed(bool pressed, QPointF at)
{
    // Repeated calls with the same state do nothing, so a release after cancelPress is harmless.
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    m_splash->stop();
    if (pressed) {
        m_pressAt = at;
        m_spread = 0;
        m_splash->setDuration(core::KitTheme::instance().duration(280));
        m_splash->start();
        // With a duration of 0 there is no growth to show, so the highlight goes straight to its
        // full spread.
        if (m_splash->duration() == 0)
            m_spread = 1;
    }
    m_ink->update();
}

void PropertyCardSurface::mousePressEvent(QMouseEvent *event)
{
    // Without a tap action the event goes to the base class, which ignores it, so a parent can
    // still handle the press.
    if (!m_options.onTap || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setPressed(true, event->position());
    event->accept();
}

void PropertyCardSurface::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the surface ends the press for good: coming back with the button still held does not
    // arm it again.
    if (m_pressed && !rect().contains(event->position().toPoint()))
        setPressed(false);
    QWidget::mouseMoveEvent(event);
}

void PropertyCardSurface::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_options.onTap || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Read before setPressed clears the flag, as a press cancelled by a drag must not count as a
    // tap.
    const bool tapped = m_pressed && rect().contains(event->position().toPoint());
    setPressed(false);
    event->accept();
    if (tapped) {
        // The action may rebuild the card that holds this surface.
        const std::function<void()> tap = m_options.onTap;
        // The local copy stays alive even if the call destroys this surface and its options.
        // Nothing after the call may touch a member.
        tap();
    }
}

} // namespace properties
