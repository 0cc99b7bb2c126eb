#pragma once

#include "core/service/desktop_window_service.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QScreen;
class QTimer;
class QWindow;

namespace core {

// The desktop frame's window operations on a top-level widget. While the frame draws its own title
// bar the window has no decoration, so the window's edges resize it here.
class WidgetWindowManager final : public DesktopWindowManager {
    Q_OBJECT

public:
    static constexpr int resizeMargin = 6;
    // How long a shown window's size rests before its decoration changes.
    static constexpr int styleRestMs = 400;

    explicit WidgetWindowManager(QWidget &window);
    ~WidgetWindowManager() override;

    bool isMaximized() const override;
    bool isFocused() const override;
    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    void maximize() override;
    void unmaximize() override;
    void minimize() override;
    void close() override;
    void startDragging() override;
    void setTitleBarStyle(bool hidden, bool showSystemButtons) override;
    void setMinimumSize(QSize size) override;
    void setTitle(const QString &title) override;

    bool titleBarHidden() const { return m_titleBarHidden; }
    bool hasPendingTitleBarStyle() const { return m_pendingTitleBarHidden.has_value(); }
    // The window edges under a point of the window, for a resize of an undecorated window.
    Qt::Edges edgesAt(QPoint position) const;
    static Qt::CursorShape cursorFor(Qt::Edges edges);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showResizeCursor(Qt::Edges edges);
    void applyTitleBarStyle();
    void watchScreen();
    void checkPixelRatio();

    QPointer<QWidget> m_window;
    Qt::Edges m_cursorEdges;
    QTimer *m_styleTimer;
    std::optional<bool> m_pendingTitleBarHidden;
    bool m_titleBarHidden = false;
    bool m_wasFullScreen = false;
    QPointer<QWindow> m_handle;
    QPointer<QScreen> m_screen;
    QList<QMetaObject::Connection> m_screenConnections;
    qreal m_pixelRatio;
};

} // namespace core
