/*
 * Fakes that let shell tests steer and watch the router, the window and the shell's services
 * through plain members. FakeFrameRouter changes its state before it emits locationChanged, so a
 * listener that asks for the path in its slot gets the new one. FakeWindow stores or counts
 * requests and touches no real window. StillShell bundles its own set of controllers and hands out
 * options that point at them.
 */
#pragma once

#include "core/broadcast.h"
#include "core/frame/frame_router.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/desktop_window_service.h"
#include "core/service/scroll_chrome_controller.h"
#include "features/home/presentation/pages/bottom_nav_view.h"
#include "shared/navigation_service.h"

#include <QStringList>

// A router that keeps a path and a stack of pages pushed over it.
class FakeFrameRouter final : public core::FrameRouter {
public:
    explicit FakeFrameRouter(QString path = QStringLiteral("/home")) : m_path(std::move(path)) { }
    // The newest pushed page hides the base path: /home with /tenant-details pushed answers
    // /tenant-details.
    QString currentPath() const override { return m_pushed.isEmpty() ? m_path : m_pushed.last(); }
    bool canPop() const override { return !m_pushed.isEmpty(); }
    // Needs a pushed page, since removeLast() must not run on an empty list; ask canPop() first.
    void pop() override
    {
        m_pushed.removeLast();
        emit locationChanged();
    }
    // Going somewhere drops the pushed pages, so canPop() is false afterwards. A call without
    // extra also clears the one kept from before.
    void go(const QString &path, const QVariant &extra = {}) override
    {
        m_pushed.clear();
        m_path = path;
        lastExtra = extra;
        emit locationChanged();
    }
    // Not part of the FrameRouter overrides: tests call it on the fake itself.
    void push(const QString &path)
    {
        m_pushed.append(path);
        emit locationChanged();
    }
    QVariant lastExtra;

private:
    QString m_path;
    QStringList m_pushed;
};

// A window that records what the frame asked of it.
class FakeWindow final : public core::DesktopWindowManager {
public:
    bool isMaximized() const override { return maximized; }
    bool isFocused() const override { return focused; }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreen(bool on) override { fullScreen = on; }
    // Emits even when the window is already maximized, unlike setFullScreen, which emits nothing.
    void maximize() override
    {
        maximized = true;
        emit maximizedChanged(true);
    }
    void unmaximize() override
    {
        maximized = false;
        emit maximizedChanged(false);
    }
    void minimize() override { ++minimized; }
    void close() override { ++closed; }
    void startDragging() override { ++drags; }
    void setTitleBarStyle(bool hidden, bool buttons) override { styles.append({hidden, buttons}); }
    void setMinimumSize(QSize size) override { minimum = size; }
    void setTitle(const QString &t) override { title = t; }

    bool maximized = false, focused = true, fullScreen = false;
    int minimized = 0, closed = 0, drags = 0;
    // The title bar styles in the order they were asked for, as pairs of hidden and buttons.
    QList<std::pair<bool, bool>> styles;
    QSize minimum;
    QString title;
};

// A shell standing on the dashboard with process-wide services of its own.
struct StillShell {
    core::DesktopChromeController chrome;
    core::ScrollChromeController scroll;
    NavigationService navigation;
    core::Broadcast<bool> overlay;

    // The options keep pointers to the members above, so the StillShell must outlive any view
    // built from them. The branch stays 0 and the path /home, because goBranch and push do
    // nothing.
    home::BottomNavView::Options options(std::function<QString(const QString &)> text)
    {
        home::BottomNavView::Options o;
        o.shell.currentBranch = [] { return 0; };
        o.shell.goBranch = [](int, bool) {};
        o.shell.path = [] { return QStringLiteral("/home"); };
        o.shell.push = [](const QString &) {};
        o.text = std::move(text);
        o.reducedMotion = true;
        o.overlayVisibility = &overlay;
        o.chrome = &chrome;
        o.scrollChrome = &scroll;
        o.navigation = &navigation;
        return o;
    }
};
