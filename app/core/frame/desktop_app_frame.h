#pragma once

#include "config/theme/app_theme.h"
#include "core/appearance.h"
#include "core/service/desktop_header_controller.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QVBoxLayout;

namespace core {

class DesktopChromeController;
class DesktopHeaderAnchor;
class DesktopWindowManager;
class FrameRouter;
class LocalMessenger;
class MethodChannel;
class ThemeRevealController;

// Which backup sheet a File menu entry opens.
enum class FrameBackupAction { exportBackup, replace, merge, excel };

// The window chrome around everything the router shows. From 600 logical pixels wide it draws its
// own 52-pixel title bar (history buttons, sidebar toggle, menus, the page's header slot, caption
// buttons) and the desktop's title bar goes away; narrower, the desktop's comes back. It keeps a
// back/forward history over the shell's top-level routes.
class DesktopAppFrame final : public QWidget {
    Q_OBJECT

public:
    static constexpr int titleBarHeight = 52;
    static constexpr int wideFrom = 600;
    static constexpr int fullMenuFrom = 800;

    // The settings the Language and Theme menus read and change.
    struct Settings {
        std::function<ThemeMode()> themeMode;
        std::function<QString()> preferredLanguage;
        std::function<void(ThemeMode)> changeThemeMode;
        std::function<void(const QString &)> changeLanguage;
    };
    struct Options {
        FrameRouter *router = nullptr; // none: no history buttons, toggle or menus
        std::optional<Settings> settings; // none: no Language and Theme menus
        std::function<void(FrameBackupAction)> openBackupSheet;
        std::function<void()> showAbout;
        DesktopChromeController *chrome = nullptr; // the process-wide one when none
        ThemeRevealController *reveal = nullptr; // the process-wide one when none
        // The window to talk to; the prepared one (DesktopWindowService) when none.
        DesktopWindowManager *window = nullptr;
        // Where the host's window-snap channel is reached; the process-wide messenger when none.
        LocalMessenger *messenger = nullptr;
    };
    // The maximize button's edges in physical pixels of the window: left, top, right, bottom.
    using MaximizeBounds = std::array<double, 4>;
    static constexpr char windowSnapChannel[] = "tavenor/window_snap";

    DesktopAppFrame(QWidget *child, Options options, const Theme &theme, QWidget *parent = nullptr);
    ~DesktopAppFrame() override;

    static int mountedFrames();

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    void setTheme(const Theme &theme);
    const Theme &theme() const { return m_theme; }
    // Rebuilds the menus after a change of the settings they show, and of the language.
    void refreshMenus();
    // Swaps the router: the history starts again.
    void setRouter(FrameRouter *router);

    DesktopHeaderController &headerController() { return *m_header; }
    const QStringList &history() const { return m_history; }
    int historyIndex() const { return m_historyIndex; }
    bool isTitleBarShown() const;
    bool isCompactMenu() const { return m_compactMenu; }
    bool canGoBack() const;
    bool canGoForward() const;

    void back();
    void forward();
    // The Theme menu's action: a reveal to the mode unless it is the mode already.
    void changeTheme(ThemeMode mode);

    static const QStringList &routesWithoutFileMenu();

    // The window-snap channel: the rectangle last sent to the host, and the pointer state it reported.
    const std::optional<MaximizeBounds> &lastMaximizeBounds() const { return m_lastMaximizeBounds; }
    bool maximizeHovered() const { return m_maximizeHovered; }
    bool maximizePressed() const { return m_maximizePressed; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ToolbarButton;
    class CaptionButton;
    class DragRegion;

    QString currentPath() const;
    void routeChanged();
    void recordRoute();
    void goHistory(int index);
    void updateButtons();
    void updateHeader();
    void applyWidth();
    void rebuildMenus();
    QMenu *addMenu(QMenuBar *bar, QMenu *into, const QString &key, const QString &label);
    void requestReport(DesktopReportAction action);
    void retranslate();
    void connectWindow();
    void openSnapChannel();
    void closeSnapChannel();
    QWidget *maximizeButton() const;
    void applyWindowState();
    void queueMaximizeBounds();
    void invalidateMaximizeBounds();
    std::optional<MaximizeBounds> measureMaximizeBounds() const;
    void publishMaximizeBounds(const std::optional<MaximizeBounds> &bounds);

    Options m_options;
    Theme m_theme;
    QPointer<FrameRouter> m_router;
    DesktopChromeController *m_chrome;
    ThemeRevealController *m_reveal;
    QPointer<DesktopWindowManager> m_window;
    DesktopHeaderController *m_header;

    QVBoxLayout *m_layout = nullptr;
    QWidget *m_titleBar = nullptr;
    ToolbarButton *m_back = nullptr;
    ToolbarButton *m_forward = nullptr;
    ToolbarButton *m_sidebar = nullptr;
    QMenuBar *m_menuBar = nullptr;
    DesktopHeaderAnchor *m_anchor = nullptr;
    DragRegion *m_dragRegion = nullptr;
    CaptionButton *m_minimize = nullptr;
    CaptionButton *m_maximize = nullptr;
    CaptionButton *m_close = nullptr;
    QWidget *m_child = nullptr;
    QList<QAction *> m_shortcuts;

    QStringList m_history;
    int m_historyIndex = -1;
    std::optional<QString> m_lastSeenPath;
    std::optional<QString> m_pendingHistoryTarget;
    bool m_isMaximized = false;
    bool m_isFocused = true;
    std::optional<bool> m_titleBarWide;
    bool m_compactMenu = false;
    QString m_menuShape;
    bool m_forceMenus = false;

    std::unique_ptr<MethodChannel> m_snapChannel;
    bool m_maximizeHovered = false;
    bool m_maximizePressed = false;
    bool m_maximizeBoundsQueued = false;
    bool m_forceMaximizeBounds = true;
    std::optional<MaximizeBounds> m_lastMaximizeBounds;
};

} // namespace core
