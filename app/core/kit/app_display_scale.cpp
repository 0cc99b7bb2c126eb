/*
 * A wrapper that sizes one child to its own area divided by a zoom factor, and a fixed-height
 * holder that divides its height by the same factor. The holder finds that factor by walking up
 * its parents through factorOf.
 */
#include "core/kit/app_display_scale.h"

#include <QResizeEvent>

#include <cmath>

namespace core {

AppDisplayScale::AppDisplayScale(AppDisplaySize size, QWidget *parent) : QWidget(parent), m_size(size) { }

void AppDisplayScale::setChild(QWidget *child)
{
    m_child = child;
    if (child) {
        child->setParent(this);
        child->setGeometry(rect());
        // Reparenting hides a widget, so it has to be shown again.
        child->show();
    }
}

void AppDisplayScale::setDisplaySize(AppDisplaySize size)
{
    // The desktop keeps the factor at 1.0, so a new size notifies no dependant.
    m_size = size;
}

double AppDisplayScale::factorOf(const QWidget *widget)
{
    // The walk starts at the widget itself, so a wrapper passed in answers with its own factor,
    // and null gives 1.0.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *scale = qobject_cast<const AppDisplayScale *>(w))
            return scale->factor();
    }
    return 1.0;
}

void AppDisplayScale::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_child) {
        const double f = m_factor;
        m_child->setGeometry(0, 0, int(std::lround(width() / f)), int(std::lround(height() / f)));
    }
}

UnscaledDisplayContent::UnscaledDisplayContent(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child)
{
    // The child is used without a check here and later, so it must not be null.
    child->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(int(std::lround(contentHeight / AppDisplayScale::factorOf(parent))));
}

QSize UnscaledDisplayContent::sizeHint() const
{
    return {m_child->sizeHint().width(), int(std::lround(contentHeight / AppDisplayScale::factorOf(this)))};
}

void UnscaledDisplayContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
}

} // namespace core
