#pragma once

#include "features/notifications/domain/notification_schedule.h"

#include <qcoro/qcorotask.h>

namespace notifications {

// Delivers one snapshot per open lease of the signed-in workspace. Throws (a state error) without
// a signed-in user or without the workspace's owner id.
class LeaseNotificationSource {
public:
    virtual ~LeaseNotificationSource() = default;
    virtual QCoro::Task<QList<LeaseNotificationSnapshot>> loadOpenLeaseSnapshots() = 0;
};

// The settings the reminder runs read; a failure to read them throws.
struct NotificationSettings {
    bool notificationsEnabled = true;
    int dueSoonDays = 3;
    bool useEthiopianCalendar = false;

    bool operator==(const NotificationSettings &) const = default;
};

class NotificationSettingsSource {
public:
    virtual ~NotificationSettingsSource() = default;
    virtual QCoro::Task<NotificationSettings> getSettings() = 0;
};

} // namespace notifications
