/*
 * Merges window activation and the screen lock into one stream of lifecycle states. Both slots
 * record what they learn and pass the result to deliver(), which drops repeats and tells the
 * observers. While the screen is locked, activation changes are only remembered, and unlocking
 * uses the last one.
 */
#include "core/frame/desktop_lifecycle_source.h"

#include <QDBusConnection>
#include <QGuiApplication>

#include <algorithm>

namespace core {

DesktopLifecycleSource::DesktopLifecycleSource(bool watchDesktop, QObject *parent) : QObject(parent)
{
    if (!watchDesktop || !qGuiApp)
        return;
    // Recorded but not delivered: observers hear nothing until the first change.
    m_appState = QGuiApplication::applicationState();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
        &DesktopLifecycleSource::onApplicationStateChanged);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The freedesktop name under both paths desktops use, and GNOME's own.
    struct Saver {
        const char *path;
        const char *interface;
    };
    for (const Saver saver : {Saver {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
             Saver {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
             Saver {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"}}) {
        // The empty service name accepts the signal from any sender. One lock may arrive through
        // several of these connections; the slot ignores the repeats.
        bus.connect(QString(), QString::fromLatin1(saver.path), QString::fromLatin1(saver.interface),
            QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    }
}

// Adding an observer twice has no effect. The pointers are not owned, so an observer must be
// removed before it is destroyed.
void DesktopLifecycleSource::addObserver(AppLifecycleObserver *observer)
{
    if (std::ranges::find(m_observers, observer) == m_observers.end())
        m_observers.push_back(observer);
}

void DesktopLifecycleSource::removeObserver(AppLifecycleObserver *observer)
{
    std::erase(m_observers, observer);
}

void DesktopLifecycleSource::onApplicationStateChanged(Qt::ApplicationState state)
{
    m_appState = state;
    if (m_locked)
        return; // the unlock decides
    switch (state) {
    case Qt::ApplicationActive:
        deliver(AppLifecycleState::resumed);
        break;
    case Qt::ApplicationInactive:
        deliver(AppLifecycleState::inactive);
        break;
    case Qt::ApplicationHidden:
        deliver(AppLifecycleState::hidden);
        break;
    case Qt::ApplicationSuspended:
        deliver(AppLifecycleState::paused);
        break;
    }
}

// Locking an active window delivers paused. If it turns inactive and active again meanwhile,
// nothing is sent; unlocking then delivers resumed. A window in any other state, hidden included,
// comes back as inactive.
void DesktopLifecycleSource::onScreenSaverActiveChanged(bool active)
{
    if (active == m_locked)
        return;
    m_locked = active;
    if (active) {
        deliver(AppLifecycleState::paused);
        return;
    }
    // Unlocked: back to what the window is.
    if (m_appState == Qt::ApplicationActive)
        deliver(AppLifecycleState::resumed);
    else
        deliver(AppLifecycleState::inactive);
}

void DesktopLifecycleSource::deliver(AppLifecycleState state)
{
    if (m_last == state)
        return;
    // Set before the calls, so an observer that causes another state change is compared with this
    // state.
    m_last = state;
    // Observers may add or remove others during the call, so the loop runs over a copy. The check
    // skips those removed meanwhile; those added wait for the next state.
    const std::vector<AppLifecycleObserver *> observers = m_observers;
    for (AppLifecycleObserver *observer : observers) {
        if (std::ranges::find(m_observers, observer) != m_observers.end())
            observer->didChangeAppLifecycleState(state);
    }
}

} // namespace core
