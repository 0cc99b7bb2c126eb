#pragma once

#include "features/notifications/data/local_notification_plugin.h"
#include "features/notifications/domain/notification_schedule.h"

#include <QDateTime>
#include <QObject>

#include <memory>

namespace core {
class Clock;
}

namespace notifications {

struct NotificationReconcileResult {
    int scheduled = 0;
    int cancelled = 0;
    int unchanged = 0;
    int failed = 0;

    bool operator==(const NotificationReconcileResult &) const = default;
};

// The application's one door to the desktop's notifications: initialisation, permission, the
// reconciliation of the pending rent reminders with a plan, immediate summaries, cancellation.
// Its own pending reminders are recognised by their ids alone; others are never touched.
class NotificationService final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *appName = "Tavenor";
    static constexpr const char *appUserModelId = "com.tavenor";
    static constexpr const char *toastActivatorGuid = "5b3f9a2e-7c41-4d8e-9b6a-1f2e3d4c5b6a";
    static constexpr const char *iconFile = "app_icon.png";

    NotificationService(LocalNotificationPlugin &plugin, core::Clock &clock, QObject *parent = nullptr);
    ~NotificationService() override;

    // Concurrent callers share one initialisation; a failed one is tried again by the next call.
    QCoro::Task<> initialize();
    QCoro::Task<bool> requestPermissions();
    QCoro::Task<NotificationReconcileResult> reconcileLeaseNotifications(
        QList<NotificationScheduleData> planned);
    QCoro::Task<int> showImmediateLeaseNotifications(QList<NotificationScheduleData> notifications);
    QCoro::Task<int> cancelLeaseNotifications();

    // The device's IANA zone, or "UTC" when it cannot be resolved; "local" before initialisation.
    QString timeZoneName() const { return m_timeZoneName; }
    bool isInitialized() const { return m_initialized; }

    // Taps write their payload to the debug log and open nothing.
    static void onDidReceiveNotificationResponse(const QString &payload);
    static void onDidReceiveBackgroundNotificationResponse(const QString &payload);

private:
    class Initialization;

    QCoro::Task<> initializeInternal();
    void configureLocalTimeZone();
    QCoro::Task<bool> scheduleLeaseNotification(const NotificationScheduleData &notification);
    QDateTime wallClockInLocalZone(const core::DateTime &value) const;

    LocalNotificationPlugin &m_plugin;
    core::Clock &m_clock;
    bool m_initialized = false;
    std::shared_ptr<Initialization> m_initialization;
    QString m_timeZoneName = QStringLiteral("local");
    QByteArray m_zoneId;
};

} // namespace notifications
