#pragma once

#include "features/notifications/domain/lease_notification_source.h"

namespace settings {
class SettingsRepository;
}

namespace notifications {

// The reminder settings read from the settings document; a failure to read it reaches the caller.
class SettingsNotificationSource final : public NotificationSettingsSource {
public:
    explicit SettingsNotificationSource(settings::SettingsRepository &repository) : m_repository(repository) { }

    QCoro::Task<NotificationSettings> getSettings() override;

private:
    settings::SettingsRepository &m_repository;
};

} // namespace notifications
