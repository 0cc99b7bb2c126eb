/*
 * Runs a progress value from 0 to 1 that the target's paint code applies through apply(); it
 * starts at 0, so what is painted that way stays invisible until restart() has been called.
 */
#include "core/kit/entry_animation.h"

#include "core/kit/kit_theme.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace core {

EntryAnimation::EntryAnimation(QWidget *target)
    : QObject(target), m_target(target), m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        m_target->update();
    });
}

void EntryAnimation::restart()
{
    const int ms = KitTheme::instance().duration(300);
    m_animation->stop();
    if (ms == 0) {
        m_progress = 1;
        m_target->update();
        return;
    }
    m_progress = 0;
    m_animation->setDuration(ms);
    m_animation->start();
}

void EntryAnimation::apply(QPainter &p) const
{
    // setOpacity() replaces the painter's opacity, and the transform stays on the painter
    // afterwards. At progress 0.5 the scale is 0.975.
    p.setOpacity(m_progress);
    const double scale = 0.95 + 0.05 * m_progress;
    const QPointF centre(m_target->width() / 2.0, m_target->height() / 2.0);
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
}

} // namespace core
