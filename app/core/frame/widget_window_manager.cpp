#include "core/frame/widget_window_manager.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace core {

WidgetWindowManager::WidgetWindowManager(QWidget &window) : DesktopWindowManager(&window), m_window(&window)
{
    window.installEventFilter(this);
    qApp->installEventFilter(this);
}

WidgetWindowManager::~WidgetWindowManager()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool WidgetWindowManager::isMaximized() const
{
    return m_window && m_window->isMaximized();
}

bool WidgetWindowManager::isFocused() const
{
    return m_window && m_window->isActiveWindow();
}

bool WidgetWindowManager::isFullScreen() const
{
    return m_window && m_window->isFullScreen();
}

void WidgetWindowManager::setFullScreen(bool fullScreen)
{
    if (!m_window)
        return;
    if (fullScreen)
        m_window->showFullScreen();
    else
        m_window->showNormal();
}

void WidgetWindowManager::maximize()
{
    if (m_window)
        m_window->showMaximized();
}

void WidgetWindowManager::unmaximize()
{
    if (m_window)
        m_window->showNormal();
}

void WidgetWindowManager::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void WidgetWindowManager::close()
{
    if (m_window)
        m_window->close();
}

void WidgetWindowManager::startDragging()
{
    if (m_window && m_window->windowHandle())
        m_window->windowHandle()->startSystemMove();
}

void WidgetWindowManager::setTitleBarStyle(bool hidden, bool showSystemButtons)
{
    Q_UNUSED(showSystemButtons); // the desktop's title bar always brings its buttons
    if (!m_window || hidden == m_titleBarHidden)
        return;
    m_titleBarHidden = hidden;
    const bool wasVisible = m_window->isVisible();
    const QRect geometry = m_window->geometry();
    const Qt::WindowStates states = m_window->windowState();
    m_window->setWindowFlag(Qt::FramelessWindowHint, hidden);
    // Changing the decoration re-creates the native window; put it back where it was.
    if (wasVisible) {
        m_window->setGeometry(geometry);
        m_window->setWindowState(states);
        m_window->show();
    }
}

void WidgetWindowManager::setMinimumSize(QSize size)
{
    if (m_window)
        m_window->setMinimumSize(size);
}

void WidgetWindowManager::setTitle(const QString &title)
{
    if (m_window)
        m_window->setWindowTitle(title);
}

Qt::Edges WidgetWindowManager::edgesAt(QPoint position) const
{
    Qt::Edges edges;
    if (!m_window || !m_titleBarHidden || m_window->isMaximized() || m_window->isFullScreen())
        return edges;
    const QRect r = m_window->rect();
    if (position.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (position.x() >= r.width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (position.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (position.y() >= r.height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

bool WidgetWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window)
        return false;
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowStateChange: {
            auto *change = static_cast<QWindowStateChangeEvent *>(event);
            const bool wasMaximized = change->oldState().testFlag(Qt::WindowMaximized);
            if (wasMaximized != m_window->isMaximized())
                emit maximizedChanged(m_window->isMaximized());
            if (m_wasFullScreen && !m_window->isFullScreen())
                emit leftFullScreen();
            m_wasFullScreen = m_window->isFullScreen();
            break;
        }
        case QEvent::WindowActivate:
            emit focusChanged(true);
            break;
        case QEvent::WindowDeactivate:
            emit focusChanged(false);
            break;
        case QEvent::Resize:
            emit resized();
            break;
        default:
            break;
        }
        return false;
    }
    // An undecorated window resizes from its edges: the press reaches whichever child lies there.
    if (event->type() == QEvent::MouseButtonPress && m_titleBarHidden) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (widget && widget->window() == m_window && mouse->button() == Qt::LeftButton) {
            const Qt::Edges edges = edgesAt(m_window->mapFromGlobal(mouse->globalPosition().toPoint()));
            if (edges && m_window->windowHandle() && m_window->windowHandle()->startSystemResize(edges))
                return true;
        }
    }
    return false;
}

} // namespace core
