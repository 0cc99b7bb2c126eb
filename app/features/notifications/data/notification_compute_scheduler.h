#pragma once

#include "features/notifications/data/notification_service.h"
#include "features/notifications/domain/notification_schedule.h"

#include <qcoro/qcorotask.h>

namespace core {
class Clock;
}

namespace notifications {

// Runs the planner for the repository, on the UI thread below the policy's threshold and in a
// short-lived background worker from it on, and hands the plan to the notification service.
class NotificationComputeScheduler {
public:
    NotificationComputeScheduler(NotificationService &service, core::Clock &clock);

    QCoro::Task<NotificationSchedulePlan> buildRollingPlan(NotificationSchedulePolicy policy,
        QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar);
    QCoro::Task<NotificationReconcileResult> reconcileRollingSchedule(NotificationSchedulePolicy policy,
        QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar);
    QCoro::Task<int> showImmediateNotifications(NotificationSchedulePolicy policy,
        QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar);

    // The planning input's plan map; what the background worker runs. Throws on a malformed input.
    static TransferMap buildPlanInBackground(const TransferMap &input);

    // How the last plan was computed, for tests and logs.
    bool lastPlanRanInBackground() const { return m_lastInBackground; }

private:
    QCoro::Task<NotificationSchedulePlan> computePlan(bool immediate, NotificationSchedulePolicy policy,
        QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar);
    static QCoro::Task<TransferMap> buildInput(bool immediate, core::DateTime now,
        const NotificationSchedulePolicy &policy, const QList<LeaseNotificationSnapshot> &snapshots,
        bool useEthiopianCalendar);

    NotificationService &m_service;
    core::Clock &m_clock;
    bool m_lastInBackground = false;
};

} // namespace notifications
