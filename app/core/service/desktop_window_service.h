#pragma once

#include <QObject>
#include <QSize>
#include <QString>

namespace core {

// The operations the desktop frame needs of the top-level window, and the window's events.
class DesktopWindowManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isMaximized() const = 0;
    virtual bool isFocused() const = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void minimize() = 0;
    virtual void close() = 0;
    // Moves the window with the pointer that is pressed now.
    virtual void startDragging() = 0;
    // Hidden: the frame draws its own title bar; normal: the desktop's, with its buttons or without.
    virtual void setTitleBarStyle(bool hidden, bool showSystemButtons) = 0;
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setTitle(const QString &title) = 0;

signals:
    void focusChanged(bool focused);
    void maximizedChanged(bool maximized);
    void resized();
    void leftFullScreen();
    // The window's device pixel ratio changed: another monitor, or the monitor's scale changed.
    void pixelRatioChanged();
};

// Prepares the main window once at start-up: its own title bar, the smallest size the pages fit,
// the title. Frames talk to the window only once this is done.
class DesktopWindowService final {
public:
    DesktopWindowService() = delete;

    static constexpr QSize minimumSize {320, 480};

    static void initialize(DesktopWindowManager &window);
    static bool isReady();
    // The window prepared by initialize, or nullptr before.
    static DesktopWindowManager *window();
    // Forgets the window (when it goes away, and between tests).
    static void reset();
};

} // namespace core
