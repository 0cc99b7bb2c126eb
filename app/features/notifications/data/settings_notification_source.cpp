/*
 * Copies the three reminder settings out of the stored application settings. Nothing is kept
 * between calls, so each call asks the repository again.
 */
#include "features/notifications/data/settings_notification_source.h"

#include "features/settings/domain/settings_repository.h"

namespace notifications {

QCoro::Task<NotificationSettings> SettingsNotificationSource::getSettings()
{
    const settings::AppSettings stored = co_await m_repository.getSettings();
    NotificationSettings result;
    result.notificationsEnabled = stored.notificationsEnabled;
    result.dueSoonDays = stored.dueSoonDays;
    result.useEthiopianCalendar = stored.useEthiopianCalendar;
    co_return result;
}

} // namespace notifications
