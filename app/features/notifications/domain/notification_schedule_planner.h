#pragma once

#include "features/notifications/domain/notification_schedule.h"

namespace notifications {

// Turns the open leases into the rent reminders to show: pure functions of their arguments and the
// calling thread's calendar choice, which they set first.
class NotificationSchedulePlanner {
public:
    NotificationSchedulePlanner() = delete;

    // Today and the following days up to the horizon: per day up to three grouped reminders
    // (overdue, due today, due soon) at the reminder time.
    static NotificationSchedulePlan buildRollingPlan(const core::DateTime &now,
        const NotificationSchedulePolicy &policy, const QList<LeaseNotificationSnapshot> &snapshots,
        bool useEthiopianCalendar);
    // Up to three grouped summaries of the situation now, to show at once.
    static NotificationSchedulePlan buildImmediatePlan(const core::DateTime &now,
        const NotificationSchedulePolicy &policy, const QList<LeaseNotificationSnapshot> &snapshots,
        bool useEthiopianCalendar);

    // The 32-bit FNV-1a hash of the text's UTF-8 bytes, eight lowercase hexadecimal digits.
    static QString stableHashHex(const QString &text);

private:
    struct CalculatedLease {
        QString contractId;
        QString tenantName;
        core::DateTime dueDate; // local midnight
    };

    // Groups the leases by their days from the given day and appends one notification per kind.
    static void appendGroups(QList<NotificationScheduleData> &notifications,
        const QList<CalculatedLease> &leases, const QDate &day, int window, bool onlyEnteringWindow,
        const NotificationSchedulePolicy &policy, const core::DateTime &time, bool immediate);
    static QList<CalculatedLease> calculateLeases(const QList<LeaseNotificationSnapshot> &snapshots);
    static NotificationScheduleData buildGroupedNotification(LeaseNotificationKind kind,
        const QList<CalculatedLease> &leases, int nameCount, const core::DateTime &time,
        const QString &timeZoneName, bool immediate = false);
    static int stableNotificationId(bool immediate, LeaseNotificationKind kind, const core::DateTime &time);
    static QString compactDate(const core::DateTime &time);
    static core::DateTime dateOnly(const core::DateTime &time);
    static bool compareCalculatedLeases(const CalculatedLease &a, const CalculatedLease &b);
};

} // namespace notifications
