#pragma once

#include <QDBusVariant>
#include <QVariant>

namespace core::portal {

// The freedesktop settings portal, where the desktop publishes its appearance settings.
inline constexpr auto service = "org.freedesktop.portal.Desktop";
inline constexpr auto path = "/org/freedesktop/portal/desktop";
inline constexpr auto settingsInterface = "org.freedesktop.portal.Settings";

// The portal wraps a value in one or two variants, by version.
inline QVariant unwrapped(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace core::portal
