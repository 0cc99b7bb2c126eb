/*
 * Reads the reminder settings through the real settings repository over an in-memory store, with
 * defaults, after a change, and when the store refuses writes.
 */
#include "features/notifications/data/settings_notification_source.h"

#include "core/preferences_store.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsNotificationSourceTest, ReadsTheReminderSettingsFromTheSettingsDocument)
{
    core::InMemoryPreferencesStore preferences;
    settings::SettingsLocalDataSourceImpl local(preferences);
    settings::SettingsRepositoryImpl repository(local);
    notifications::SettingsNotificationSource source(repository);
    // Nothing is stored yet, so the settings document's defaults must match a default-constructed
    // NotificationSettings.
    EXPECT_EQ(runTask(source.getSettings()), notifications::NotificationSettings {});

    // Starts from the current settings so that only the three reminder fields differ when the
    // document is written back.
    settings::AppSettings changed = runTask(repository.getSettings());
    changed.notificationsEnabled = false;
    changed.dueSoonDays = 7;
    changed.useEthiopianCalendar = true;
    runTask(repository.updateSettings(changed));
    EXPECT_EQ(runTask(source.getSettings()), (notifications::NotificationSettings {false, 7, true}));
}

TEST(SettingsNotificationSourceTest, AStoreThatCannotBeReadFailsTheRead)
{
    core::InMemoryPreferencesStore preferences;
    // No document and no way to write the defaults.
    preferences.failWrites(QStringLiteral("disk full"));
    settings::SettingsLocalDataSourceImpl local(preferences);
    settings::SettingsRepositoryImpl repository(local);
    notifications::SettingsNotificationSource source(repository);
    // The first read also has to store the defaults, so a refused write must surface as an
    // exception instead of defaults that look like a successful read.
    EXPECT_ANY_THROW(runTask(source.getSettings()));
}

} // namespace
