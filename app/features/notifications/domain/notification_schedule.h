#pragma once

#include "core/date_time.h"
#include "features/lease/domain/lease_action.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace notifications {

// Transfer maps cross to background workers as JSON values; readers throw on a missing entry or
// one of the wrong kind.
using TransferMap = nlohmann::ordered_json;

// The index orders the groups of one day and goes into the ids.
enum class LeaseNotificationKind { overdue = 0, dueToday = 1, dueSoon = 2 };

// "overdue", "dueToday", "dueSoon".
QString leaseNotificationKindName(LeaseNotificationKind kind);
// "LeaseNotificationKind.overdue" and so on.
QString leaseNotificationKindText(LeaseNotificationKind kind);
std::optional<LeaseNotificationKind> leaseNotificationKindFromName(const QString &name);

// The ISO text of a local date-time as notifications carry it: milliseconds always, microseconds
// only when not zero, no zone ("2025-01-15T09:00:00.000").
QString notificationIsoText(const core::DateTime &value);

struct NotificationSchedulePolicy {
    int horizonDays = 7;
    int dueSoonDays = 3;
    int reminderHour = 9;
    int reminderMinute = 0;
    int maxPendingNotifications = 96;
    int previewNameCount = 2;
    int isolateThreshold = 250;
    QString timeZoneName;

    TransferMap toTransferMap() const;
    static NotificationSchedulePolicy fromTransferMap(const TransferMap &map);
    bool operator==(const NotificationSchedulePolicy &) const = default;
};

struct LeaseNotificationSnapshot {
    QString contractId;
    core::DateTime contractStartDate;
    int paidCycles = 0;
    QString tenantName; // never empty
    std::optional<core::DateTime> nextDueDate;

    TransferMap toTransferMap() const;
    static LeaseNotificationSnapshot fromTransferMap(const TransferMap &map);
    bool operator==(const LeaseNotificationSnapshot &) const = default;
};

struct NotificationScheduleData {
    static constexpr const char *owner = "tavenor.lease-reminders.v3";
    static constexpr int rollingIdBase = 1'400'000'000;
    static constexpr int rollingIdEnd = 1'500'000'000;
    static constexpr int immediateIdBase = 1'800'000'000;

    int id = 0;
    QString logicalKey;
    QString title;
    QString body;
    LeaseNotificationKind kind = LeaseNotificationKind::overdue;
    core::DateTime scheduledDate;
    QString scheduledTimeZone;
    int itemCount = 0;
    QString contentFingerprint;

    ReminderViewType viewType() const;
    // The compact JSON text that travels with the notification.
    QString payload() const;
    // The pending ids of this feature: rolling ids whose remainder modulo 4 is 0, 1 or 2.
    static bool ownsPendingRequest(qint64 id);

    TransferMap toTransferMap() const;
    static NotificationScheduleData fromTransferMap(const TransferMap &map);
    bool operator==(const NotificationScheduleData &) const = default;
};

struct NotificationSchedulePlan {
    QList<NotificationScheduleData> notifications;
    int sourceLeaseCount = 0;
    int skippedGroupCount = 0;

    TransferMap toTransferMap() const;
    static NotificationSchedulePlan fromTransferMap(const TransferMap &map);
    bool operator==(const NotificationSchedulePlan &) const = default;
};

} // namespace notifications
