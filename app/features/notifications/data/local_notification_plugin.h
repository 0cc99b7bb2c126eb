#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace notifications {

// What the application registers with the desktop's notification system.
struct NotificationRegistration {
    QString appName;
    QString appUserModelId;
    QString toastActivatorGuid;
    QString iconFile;
    // Called with the payload of a notification the user clicked.
    std::function<void(const QString &payload)> onResponse;
};

struct LocalNotification {
    int id = 0;
    QString title;
    QString body;
    QString payload;
};

// The desktop's local notifications: scheduled and immediate ones, listed and cancelled by id.
// Every operation but initialize fails (throws) before a successful initialisation.
class LocalNotificationPlugin {
public:
    virtual ~LocalNotificationPlugin() = default;

    virtual QCoro::Task<bool> initialize(NotificationRegistration registration) = 0;
    virtual QCoro::Task<QList<int>> pendingNotificationIds() = 0;
    virtual QCoro::Task<> cancel(int id) = 0;
    // Fails for a fire time that is not in the future.
    virtual QCoro::Task<> schedule(LocalNotification notification, QDateTime fireAt) = 0;
    virtual QCoro::Task<> show(LocalNotification notification) = 0;
    // The device's IANA time-zone identifier; may be empty.
    virtual QString localTimeZoneId() const = 0;
};

} // namespace notifications
