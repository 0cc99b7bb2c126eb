#pragma once

#include "core/app_lifecycle_handler.h"

#include <QObject>

#include <optional>
#include <vector>

namespace core {

// The application's lifecycle on the desktop: the window's activation (Qt's application state) and
// the session's screen lock (the desktop's screensaver ActiveChanged signal over D-Bus, where there
// is one). A locked screen pauses the application, unlocking resumes it; each state is passed on
// once, so an unlock that also re-activates the window resumes once.
class DesktopLifecycleSource final : public QObject, public AppLifecycleSource {
    Q_OBJECT

public:
    // watchDesktop: follow the running application and the session bus; off in tests.
    explicit DesktopLifecycleSource(bool watchDesktop, QObject *parent = nullptr);

    void addObserver(AppLifecycleObserver *observer) override;
    void removeObserver(AppLifecycleObserver *observer) override;

    std::optional<AppLifecycleState> lastState() const { return m_last; }
    bool screenLocked() const { return m_locked; }

public slots:
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The screensaver's ActiveChanged: true while the screen is locked or blanked.
    void onScreenSaverActiveChanged(bool active);

private:
    void deliver(AppLifecycleState state);

    std::vector<AppLifecycleObserver *> m_observers;
    std::optional<AppLifecycleState> m_last;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;
    bool m_locked = false;
};

} // namespace core
