#include "core/kit/modal_input_scope.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QShortcut>

namespace core {

ModalInputScope::ModalInputScope(QWidget *scope) : QObject(scope), m_scope(scope)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocus(now); });
    keepFocus(QApplication::focusWidget());
}

ModalInputScope::~ModalInputScope()
{
    qApp->removeEventFilter(this);
}

namespace {
const char *const passesProperty = "passesModalInput";
}

void ModalInputScope::letThrough(QWidget *control)
{
    control->setProperty(passesProperty, true);
}

bool ModalInputScope::inScope(const QObject *object) const
{
    if (!m_scope)
        return true;
    for (const QObject *at = object; at; at = at->parent()) {
        if (at == m_scope || at->property(passesProperty).toBool())
            return true;
    }
    // Other windows (a popup, the file dialog a job opens) are not the window the job guards.
    if (const auto *widget = qobject_cast<const QWidget *>(object))
        return widget->window() != m_scope->window();
    return false;
}

bool ModalInputScope::blocks(QObject *receiver, const QEvent *event) const
{
    // A scope out of sight (its page hidden) would leave the user nothing to act on.
    if (!m_scope || !m_scope->isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Drop:
        return receiver->isWidgetType() && !inScope(receiver);
    case QEvent::Shortcut: {
        // Delivered to the shortcut or the action; it acts for the widget that holds it.
        if (const auto *shortcut = qobject_cast<const QShortcut *>(receiver))
            return !inScope(shortcut->parent());
        if (const auto *action = qobject_cast<const QAction *>(receiver)) {
            for (const QObject *holder : action->associatedObjects()) {
                if (inScope(holder))
                    return false;
            }
            return true;
        }
        return !inScope(receiver);
    }
    default:
        return false;
    }
}

bool ModalInputScope::eventFilter(QObject *watched, QEvent *event)
{
    if (blocks(watched, event)) {
        event->accept();
        return true;
    }
    return false;
}

void ModalInputScope::keepFocus(QWidget *now)
{
    if (!m_scope || !m_scope->isVisible() || (now && inScope(now)))
        return;
    if (now && now->window() != m_scope->window())
        return;
    // The scope's first control that takes the focus, else the scope itself.
    QWidget *target = m_scope;
    for (QWidget *child : m_scope->findChildren<QWidget *>()) {
        if (child->isVisibleTo(m_scope) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
            target = child;
            break;
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

} // namespace core
