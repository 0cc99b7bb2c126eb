/*
 * Carries out window operations on a top-level widget and turns the events it filters into signals
 * about focus, size, maximizing, full screen and pixel ratio. Calls do nothing once the widget is
 * gone. A title bar change on a shown window waits in m_pendingTitleBarHidden until the style
 * timer runs out. While the decoration is hidden, the same event filter shows resize cursors at
 * the edges and hands presses there to the platform.
 */
#include "core/frame/widget_window_manager.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace core {

WidgetWindowManager::WidgetWindowManager(QWidget &window)
    : DesktopWindowManager(&window), m_window(&window), m_styleTimer(new QTimer(this)),
      m_pixelRatio(window.devicePixelRatioF())
{
    m_styleTimer->setSingleShot(true);
    m_styleTimer->setInterval(styleRestMs);
    connect(m_styleTimer, &QTimer::timeout, this, &WidgetWindowManager::applyTitleBarStyle);
    window.installEventFilter(this);
    // Mouse moves arrive at the native window and presses at child widgets, neither of which the
    // filter on the widget itself would see.
    qApp->installEventFilter(this);
    watchScreen();
}

WidgetWindowManager::~WidgetWindowManager()
{
    // The override cursor belongs to the whole application and would outlive this object.
    showResizeCursor({});
    // The application object may already be gone at exit.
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
    if (!m_window)
        return;
    // A hidden window changes at once; a shown one when its size has rested, since a new decoration
    // makes a new native window and would end a resize the user is dragging.
    m_pendingTitleBarHidden = hidden;
    if (!m_window->isVisible()) {
        applyTitleBarStyle();
        return;
    }
    // Each call restarts the wait and replaces the pending value, so of several quick changes only
    // the last is applied.
    m_styleTimer->start();
}

void WidgetWindowManager::applyTitleBarStyle()
{
    // The timer can find nothing pending when the window was hidden in the meantime and a later
    // call applied the style directly.
    if (!m_window || !m_pendingTitleBarHidden)
        return;
    const bool hidden = *std::exchange(m_pendingTitleBarHidden, std::nullopt);
    // Hiding the title bar and showing it again within the wait ends here, without a new native
    // window.
    if (hidden == m_titleBarHidden)
        return;
    m_titleBarHidden = hidden;
    showResizeCursor({});
    // Read before the flag changes, because setWindowFlag() hides a shown widget.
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

Qt::CursorShape WidgetWindowManager::cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top-left and bottom-right fall from left to right; the other two corners rise.
        const bool falling = bool(edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

void WidgetWindowManager::showResizeCursor(Qt::Edges edges)
{
    // Override cursors form a stack. At most one entry is held here: the old one is popped before
    // another is pushed, and unchanged edges do nothing, so pushes and pops stay paired.
    if (edges == m_cursorEdges)
        return;
    if (m_cursorEdges)
        QGuiApplication::restoreOverrideCursor();
    m_cursorEdges = edges;
    if (edges)
        QGuiApplication::setOverrideCursor(cursorFor(edges));
}

Qt::Edges WidgetWindowManager::edgesAt(QPoint position) const
{
    Qt::Edges edges;
    // A decorated, maximized or full-screen window has no edges to drag here.
    if (!m_window || !m_titleBarHidden || m_window->isMaximized() || m_window->isFullScreen())
        return edges;
    const QRect r = m_window->rect();
    // With the margin of 6, a window 800 wide has its left edge at x 0 to 5 and its right edge at
    // 794 to 799. Near a corner two edges are set together.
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

void WidgetWindowManager::watchScreen()
{
    if (!m_window)
        return;
    QWindow *handle = m_window->windowHandle();
    // The widget has no native window until one is created, and a change of decoration brings a
    // new one, so the handle is compared on each call and connected once.
    if (handle && handle != m_handle) {
        m_handle = handle;
        connect(handle, &QWindow::screenChanged, this, &WidgetWindowManager::watchScreen);
    }
    QScreen *screen = m_window->screen();
    if (screen != m_screen) {
        // Connections to the previous screen are dropped; otherwise its changes would still
        // trigger checks, and returning to it would connect twice.
        for (const QMetaObject::Connection &connection : std::as_const(m_screenConnections))
            disconnect(connection);
        m_screenConnections.clear();
        m_screen = screen;
        // A screen's scale changes with its dots per inch; the ratio is read once Qt has applied it.
        if (screen)
            for (auto signal : {&QScreen::logicalDotsPerInchChanged, &QScreen::physicalDotsPerInchChanged})
                m_screenConnections.append(connect(
                    screen, signal, this, &WidgetWindowManager::checkPixelRatio, Qt::QueuedConnection));
    }
    checkPixelRatio();
}

void WidgetWindowManager::checkPixelRatio()
{
    if (!m_window)
        return;
    const qreal ratio = m_window->devicePixelRatioF();
    // Screen changes that keep the ratio end here without a signal.
    if (qFuzzyCompare(ratio, m_pixelRatio))
        return;
    m_pixelRatio = ratio;
    emit pixelRatioChanged();
}

bool WidgetWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_window)
        return false;
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::WindowStateChange: {
            // The event carries only the old state; the new one is read from the window.
            auto *change = static_cast<QWindowStateChangeEvent *>(event);
            const bool wasMaximized = change->oldState().testFlag(Qt::WindowMaximized);
            if (wasMaximized != m_window->isMaximized())
                emit maximizedChanged(m_window->isMaximized());
            // Compares with the state kept from the last change, so leaving full screen is
            // reported whether it came from setFullScreen() or from the desktop.
            if (m_wasFullScreen && !m_window->isFullScreen())
                emit leftFullScreen();
            m_wasFullScreen = m_window->isFullScreen();
            break;
        }
        case QEvent::Show:
        case QEvent::WinIdChange:
        case QEvent::ScreenChangeInternal:
            // These are the moments when the native window or its screen may have become another.
            watchScreen();
            break;
        case QEvent::WindowActivate:
            emit focusChanged(true);
            break;
        case QEvent::WindowDeactivate:
            emit focusChanged(false);
            break;
        case QEvent::Resize:
            // A resize prolongs a wait already running but does not start one.
            if (m_styleTimer->isActive())
                m_styleTimer->start();
            emit resized();
            break;
        default:
            break;
        }
        return false;
    }
    // Over an undecorated window's edge the pointer shows the resize it would start.
    if (event->type() == QEvent::MouseMove && watched == m_window->windowHandle()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // While a button is held the current cursor stays, so dragging across an edge does not
        // change it.
        showResizeCursor(
            mouse->buttons() == Qt::NoButton ? edgesAt(mouse->position().toPoint()) : m_cursorEdges);
    } else if (event->type() == QEvent::Leave && watched == m_window) {
        showResizeCursor({});
    }
    // An undecorated window resizes from its edges: the press reaches whichever child lies there.
    if (event->type() == QEvent::MouseButtonPress && m_titleBarHidden) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (widget && widget->window() == m_window && mouse->button() == Qt::LeftButton) {
            const Qt::Edges edges = edgesAt(m_window->mapFromGlobal(mouse->globalPosition().toPoint()));
            // The press is swallowed only if the platform took over the resize; otherwise the
            // child receives it as usual.
            if (edges && m_window->windowHandle() && m_window->windowHandle()->startSystemResize(edges))
                return true;
        }
    }
    return false;
}

} // namespace core
