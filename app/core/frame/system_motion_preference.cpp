/*
 * Follows two desktop settings and keeps one flag for each, and motion counts as reduced while
 * either flag is set. At start it subscribes to the portal's change signal and then asks for both
 * values without blocking. Replies and later signals meet in applySetting(), which emits changed()
 * only when the combined answer flips.
 */
#include "core/frame/system_motion_preference.h"

#include "core/frame/desktop_settings_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace core {

namespace {

constexpr auto portalAppearanceGroup = "org.freedesktop.appearance";
constexpr auto reducedMotionKey = "reduced-motion";
constexpr auto gnomeInterfaceGroup = "org.gnome.desktop.interface";
constexpr auto enableAnimationsKey = "enable-animations";

} // namespace

// Allocated once and not owned by anything, so static destruction at exit does not touch it.
SystemMotionPreference &SystemMotionPreference::instance()
{
    static SystemMotionPreference *preference = new SystemMotionPreference(true);
    return *preference;
}

SystemMotionPreference::SystemMotionPreference(bool watchDesktop, QObject *parent) : QObject(parent)
{
    // Without watching, or without a session bus, both flags stay false until applySetting() is
    // called directly.
    if (!watchDesktop)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed before the first read, so a change made while the reads are under way is not
    // missed.
    bus.connect(QString::fromLatin1(portal::service), QString::fromLatin1(portal::path),
        QString::fromLatin1(portal::settingsInterface), QStringLiteral("SettingChanged"), this,
        SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    readPortal(QString::fromLatin1(portalAppearanceGroup), QString::fromLatin1(reducedMotionKey));
    readPortal(QString::fromLatin1(gnomeInterfaceGroup), QString::fromLatin1(enableAnimationsKey));
}

void SystemMotionPreference::applySetting(const QString &group, const QString &key, const QVariant &value)
{
    // Compares the combined state, not the single flag: with animations already off, a
    // reduced-motion value of 1 sets its flag but emits nothing.
    const bool before = isReduced();
    if (group == QLatin1String(portalAppearanceGroup) && key == QLatin1String(reducedMotionKey))
        m_appearanceReduced = value.toUInt() == 1; // 0 states no preference
    else if (group == QLatin1String(gnomeInterfaceGroup) && key == QLatin1String(enableAnimationsKey))
        m_animationsOff = !value.toBool();
    else
        return;
    if (isReduced() != before)
        emit changed(isReduced());
}

void SystemMotionPreference::onPortalSettingChanged(
    const QString &group, const QString &key, const QDBusVariant &value)
{
    applySetting(group, key, portal::unwrapped(value.variant()));
}

void SystemMotionPreference::readPortal(const QString &group, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portal::service),
        QString::fromLatin1(portal::path), QString::fromLatin1(portal::settingsInterface),
        QStringLiteral("Read"));
    call << group << key;
    // The call gives up after 2000 ms, and an error reply leaves the flag as it was. The watcher
    // is a child of this object, so a late reply cannot reach a destroyed one.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, group, key](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            QDBusPendingReply<QVariant> reply = *finished;
            if (!reply.isError()) // a desktop without the setting keeps motion on
                applySetting(group, key, portal::unwrapped(reply.value()));
        });
}

} // namespace core
