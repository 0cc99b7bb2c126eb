/*
 * Keeps a notification plugin's state in plain containers that tests read and change directly.
 * Calls that touch notifications throw until initialize has answered true or a test sets the
 * initialized flag by hand. Times are compared with the injected clock, and no timer runs: a
 * scheduled entry stays in the pending map until it is cancelled.
 */
#pragma once

#include "core/clock.h"
#include "features/notifications/data/local_notification_plugin.h"

#include <QMap>
#include <QSet>
#include <QTimeZone>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace notificationtest {

// The desktop's notifications as a map of pending ones and a list of shown ones.
class FakeNotificationPlugin final : public notifications::LocalNotificationPlugin {
public:
    explicit FakeNotificationPlugin(core::Clock &clock) : m_clock(clock) { }

    QCoro::Task<bool> initialize(notifications::NotificationRegistration registration) override
    {
        ++initializations;
        this->registration = std::move(registration);
        initialized = initializeAnswer;
        co_return initializeAnswer;
    }
    QCoro::Task<QList<int>> pendingNotificationIds() override
    {
        require();
        co_return pending.keys();
    }
    QCoro::Task<> cancel(int id) override
    {
        require();
        // Checked before the removal, so a refused id stays pending and is not counted in cancels.
        if (failCancel.contains(id))
            throw std::runtime_error("cancel refused");
        pending.remove(id);
        ++cancels;
        co_return;
    }
    // Answers from the event loop, as the desktop's notification service does.
    QCoro::Task<> schedule(notifications::LocalNotification notification, QDateTime fireAt) override
    {
        // Both parameters are taken by value because they are read after this suspension, when a
        // caller's temporaries could be gone.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        require();
        // Milliseconds are scaled to the clock's microseconds. A time equal to now counts as past:
        // 5 ms becomes 5000 and is refused at 5000, while 6 ms is accepted.
        if (fireAt.toMSecsSinceEpoch() * 1000 <= m_clock.nowMicrosecondsSinceEpoch())
            throw std::invalid_argument("past");
        fireTimes.insert(notification.id, fireAt);
        pending.insert(notification.id, notification);
        co_return;
    }
    QCoro::Task<> show(notifications::LocalNotification notification) override
    {
        require();
        shown.append(notification);
        co_return;
    }
    QString localTimeZoneId() const override { return zoneId; }

    void require() const
    {
        if (!initialized)
            throw std::logic_error("not initialised");
    }

    QMap<int, notifications::LocalNotification> pending;
    QMap<int, QDateTime> fireTimes;
    QList<notifications::LocalNotification> shown;
    QSet<int> failCancel;
    notifications::NotificationRegistration registration;
    // The process's own zone, as on a desktop.
    QString zoneId = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    bool initializeAnswer = true;
    bool initialized = false;
    int initializations = 0;
    int cancels = 0;

private:
    core::Clock &m_clock;
};

} // namespace notificationtest
