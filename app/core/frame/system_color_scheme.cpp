/*
 * Tracks whether the desktop prefers a dark look and emits changed() when the answer flips. It
 * starts from the application palette, then asks the desktop settings portal over D-Bus. Portal
 * signals and the application's theme or palette events bring later updates, and these paths meet
 * in applyPortalValue() and setDark().
 */
#include "core/frame/system_color_scheme.h"

#include "core/frame/desktop_settings_portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace core {

namespace {

constexpr auto appearanceGroup = "org.freedesktop.appearance";
constexpr auto colorSchemeKey = "color-scheme";

// A value that isn't a number becomes 0, which counts as no preference.
uint unwrap(const QVariant &value)
{
    return portal::unwrapped(value).toUInt();
}

bool paletteIsDark()
{
    // Lightness runs from 0 to 255, so the darker half counts as dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

SystemColorScheme &SystemColorScheme::instance()
{
    // Created on first use and never deleted, so no destructor runs during static teardown. The
    // application object should exist before the first call, or watching never starts.
    static SystemColorScheme *scheme = new SystemColorScheme(true);
    return *scheme;
}

SystemColorScheme::SystemColorScheme(bool watchDesktop, QObject *parent)
    : QObject(parent), m_paletteDark(qGuiApp && paletteIsDark()), m_dark(m_paletteDark)
{
    if (!watchDesktop || !qGuiApp)
        return;
    m_watching = true;
    qGuiApp->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Subscribing before the first read means a change made in between still arrives. The SLOT
        // string must match the parameter types of onPortalSettingChanged(), as it is resolved at
        // run time.
        bus.connect(QString::fromLatin1(portal::service), QString::fromLatin1(portal::path),
            QString::fromLatin1(portal::settingsInterface), QStringLiteral("SettingChanged"), this,
            SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
        readPortal();
    }
}

std::optional<bool> SystemColorScheme::darkFromPortalValue(uint value)
{
    if (value == 1)
        return true;
    if (value == 2)
        return false;
    return std::nullopt;
}

void SystemColorScheme::applyPortalValue(uint value)
{
    // With no preference, such as value 0, the palette's answer from construction applies.
    setDark(darkFromPortalValue(value).value_or(m_paletteDark));
}

void SystemColorScheme::onPortalSettingChanged(
    const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == QLatin1String(appearanceGroup) && key == QLatin1String(colorSchemeKey))
        applyPortalValue(unwrap(value.variant()));
}

// A filter on the application object sees the events of its other objects too, hence the check on
// `watched`.
bool SystemColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    // The platform tells of a new look; the portal says whether it is dark.
    if (watched == qGuiApp
        && (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange))
        readPortal();
    return QObject::eventFilter(watched, event);
}

void SystemColorScheme::readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portal::service),
        QString::fromLatin1(portal::path), QString::fromLatin1(portal::settingsInterface),
        QStringLiteral("Read"));
    call << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
    // The call doesn't block; after 2000 ms without a reply it ends as an error. The watcher is a
    // child of this object, so it can't outlive it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        QDBusPendingReply<QVariant> reply = *finished;
        if (reply.isError())
            return; // no portal: the palette's answer stays
        applyPortalValue(unwrap(reply.value()));
    });
}

void SystemColorScheme::setDark(bool dark)
{
    // Repeated reads with the same answer stay silent. m_dark is set before the signal, so
    // receivers already see the new state.
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit changed(dark);
}

} // namespace core
