#pragma once

#include "features/notifications/data/local_notification_plugin.h"

#include <QHash>
#include <QObject>

#include <memory>

namespace core {
class Clock;
class ClockTimer;
}

namespace notifications {

// Local notifications on a Linux desktop: the program keeps the scheduled ones and, while it runs,
// shows each at its time through org.freedesktop.Notifications on the session bus. Without a
// notification service it says so once and goes on; scheduling still works.
class FreedesktopNotificationPlugin final : public QObject, public LocalNotificationPlugin {
    Q_OBJECT

public:
    static constexpr const char *service = "org.freedesktop.Notifications";
    static constexpr const char *path = "/org/freedesktop/Notifications";
    // Scheduled reminders are checked at least this often, so a suspended machine catches up.
    static constexpr int maximumWaitMs = 60'000;

    explicit FreedesktopNotificationPlugin(core::Clock &clock, QObject *parent = nullptr);
    ~FreedesktopNotificationPlugin() override;

    QCoro::Task<bool> initialize(NotificationRegistration registration) override;
    QCoro::Task<QList<int>> pendingNotificationIds() override;
    QCoro::Task<> cancel(int id) override;
    QCoro::Task<> schedule(LocalNotification notification, QDateTime fireAt) override;
    QCoro::Task<> show(LocalNotification notification) override;
    QString localTimeZoneId() const override;

    bool notificationServiceAvailable() const { return m_serviceAvailable; }

private:
    struct Scheduled {
        LocalNotification notification;
        qint64 fireAtMicros = 0;
    };

    void requireInitialized() const;
    void rearm();
    void fireDue();
    void sendToDesktop(const LocalNotification &notification);
    void reportUnavailableOnce(const QString &reason);

private slots:
    void onActionInvoked(uint desktopId, const QString &actionKey);

private:
    core::Clock &m_clock;
    bool m_initialized = false;
    bool m_serviceAvailable = false;
    bool m_unavailableReported = false;
    NotificationRegistration m_registration;
    bool m_desktop = false; // the notification service was found
    QHash<int, Scheduled> m_scheduled;
    QHash<uint, QString> m_shownPayloads; // desktop id → payload, for clicks
    std::unique_ptr<core::ClockTimer> m_timer;
};

} // namespace notifications
