/*
 * Converts the reminder policy, lease snapshots, planned notifications and whole plans to transfer
 * maps and back, and builds the texts that go with them. Reading goes through the small helpers at
 * the top, which throw std::invalid_argument on a missing key or a wrong type instead of filling
 * in a default. Dates travel as local ISO text and kinds as names. The keys are repeated as
 * literals in the writing and reading methods, so both sides must change together.
 */
#include "features/notifications/domain/notification_schedule.h"

#include "core/json_utils.h"

#include <stdexcept>

namespace notifications {

namespace {

[[noreturn]] void failTransferMap(const char *key)
{
    throw std::invalid_argument(std::string("Malformed transfer map entry: ") + key);
}

// The reference points into the map, which must outlive it. A key holding null counts as present,
// which is what lets an optional date be written as null.
const TransferMap &transferEntry(const TransferMap &map, const char *key)
{
    if (!map.is_object())
        throw std::invalid_argument("A transfer map is not a map");
    const auto it = map.find(key);
    if (it == map.end())
        failTransferMap(key);
    return *it;
}

int transferInt(const TransferMap &map, const char *key)
{
    const TransferMap &value = transferEntry(map, key);
    // Refuses 3.0 and "3" as well as null; only a JSON integer passes.
    if (!value.is_number_integer())
        failTransferMap(key);
    return value.get<int>();
}

QString transferText(const TransferMap &map, const char *key)
{
    const TransferMap &value = transferEntry(map, key);
    if (!value.is_string())
        failTransferMap(key);
    return core::fromStdString(value.get<std::string>());
}

core::DateTime transferDate(const TransferMap &map, const char *key)
{
    // Text that isn't a date fails under the same key as a value that isn't text.
    const std::optional<core::DateTime> parsed = core::DateTime::parseIso(transferText(map, key));
    if (!parsed)
        failTransferMap(key);
    return parsed->toLocal();
}

} // namespace

// These names go into the payload and the transfer maps and are matched by
// leaseNotificationKindFromName, so renaming one makes maps written earlier unreadable.
QString leaseNotificationKindName(LeaseNotificationKind kind)
{
    switch (kind) {
    case LeaseNotificationKind::overdue:
        return QStringLiteral("overdue");
    case LeaseNotificationKind::dueToday:
        return QStringLiteral("dueToday");
    case LeaseNotificationKind::dueSoon:
        return QStringLiteral("dueSoon");
    }
    return {};
}

QString leaseNotificationKindText(LeaseNotificationKind kind)
{
    return QStringLiteral("LeaseNotificationKind.") + leaseNotificationKindName(kind);
}

std::optional<LeaseNotificationKind> leaseNotificationKindFromName(const QString &name)
{
    // A new kind must be added to this list too, or it could be written but not read back. The
    // match is exact, so "Overdue" gives none.
    for (const LeaseNotificationKind kind :
        {LeaseNotificationKind::overdue, LeaseNotificationKind::dueToday, LeaseNotificationKind::dueSoon}) {
        if (leaseNotificationKindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// Local time without an offset: 7 March 2025, 09:05:03 and 40 ms gives "2025-03-07T09:05:03.040".
QString notificationIsoText(const core::DateTime &value)
{
    const core::DateTime local = value.toLocal();
    const QDate date = local.date();
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'))
                       .arg(local.hour(), 2, 10, QLatin1Char('0'))
                       .arg(local.minute(), 2, 10, QLatin1Char('0'))
                       .arg(local.second(), 2, 10, QLatin1Char('0'))
                       .arg(local.millisecond(), 3, 10, QLatin1Char('0'));
    // Padded to three digits because they extend the fraction: 40 ms and 7 µs must read ".040007",
    // while an unpadded 7 would read ".0407". Whole milliseconds keep the shorter form.
    if (local.microsecond() != 0)
        text += QStringLiteral("%1").arg(local.microsecond(), 3, 10, QLatin1Char('0'));
    return text;
}

TransferMap NotificationSchedulePolicy::toTransferMap() const
{
    return {{"horizonDays", horizonDays}, {"dueSoonDays", dueSoonDays}, {"reminderHour", reminderHour},
        {"reminderMinute", reminderMinute}, {"maxPendingNotifications", maxPendingNotifications},
        {"previewNameCount", previewNameCount}, {"isolateThreshold", isolateThreshold},
        {"timeZoneName", core::toStdString(timeZoneName)}};
}

NotificationSchedulePolicy NotificationSchedulePolicy::fromTransferMap(const TransferMap &map)
{
    // The values are matched by position, not by key. Swapping two of the integers would still
    // compile and silently exchange settings, so keep this order in step with the struct's
    // members.
    return {transferInt(map, "horizonDays"), transferInt(map, "dueSoonDays"),
        transferInt(map, "reminderHour"), transferInt(map, "reminderMinute"),
        transferInt(map, "maxPendingNotifications"), transferInt(map, "previewNameCount"),
        transferInt(map, "isolateThreshold"), transferText(map, "timeZoneName")};
}

TransferMap LeaseNotificationSnapshot::toTransferMap() const
{
    // A lease without a next due date still gets the key, with null as its value, because the
    // reader requires the key to exist. Both branches are wrapped in TransferMap to give the
    // conditional one type.
    return {{"contractId", core::toStdString(contractId)},
        {"contractStartDate", core::toStdString(notificationIsoText(contractStartDate))},
        {"paidCycles", paidCycles}, {"tenantName", core::toStdString(tenantName)},
        {"nextDueDate",
            nextDueDate ? TransferMap(core::toStdString(notificationIsoText(*nextDueDate))) : TransferMap()}};
}

LeaseNotificationSnapshot LeaseNotificationSnapshot::fromTransferMap(const TransferMap &map)
{
    LeaseNotificationSnapshot snapshot;
    snapshot.contractId = transferText(map, "contractId");
    snapshot.contractStartDate = transferDate(map, "contractStartDate");
    snapshot.paidCycles = transferInt(map, "paidCycles");
    snapshot.tenantName = transferText(map, "tenantName");
    // Null leaves the date unset; a missing key throws, as does any other value that isn't a date
    // text.
    if (!transferEntry(map, "nextDueDate").is_null())
        snapshot.nextDueDate = transferDate(map, "nextDueDate");
    return snapshot;
}

ReminderViewType NotificationScheduleData::viewType() const
{
    switch (kind) {
    case LeaseNotificationKind::overdue:
        return ReminderViewType::overdue;
    case LeaseNotificationKind::dueToday:
        return ReminderViewType::dueToday;
    case LeaseNotificationKind::dueSoon:
        return ReminderViewType::dueSoon;
    }
    // Reached only by a value outside the cases above, which is then shown as overdue.
    return ReminderViewType::overdue;
}

// Compact JSON that identifies a planned reminder by its logical key, fingerprint and time; the
// id, title and body are left out. The kind's name is written under both "viewType" and "kind",
// and the ordered type keeps the keys in the sequence given here.
QString NotificationScheduleData::payload() const
{
    const std::string kindName = core::toStdString(leaseNotificationKindName(kind));
    const core::OrderedJson value
        = {{"owner", owner}, {"version", 3}, {"logicalKey", core::toStdString(logicalKey)}, {"viewType", kindName},
            {"kind", kindName}, {"count", itemCount}, {"fingerprint", core::toStdString(contentFingerprint)},
            {"scheduledAt", core::toStdString(notificationIsoText(scheduledDate))},
            {"timeZone", core::toStdString(scheduledTimeZone)}};
    return core::dumpCompact(value);
}

bool NotificationScheduleData::ownsPendingRequest(qint64 id)
{
    // The range includes its base and excludes its end. Inside it, one id in every four is not
    // owned: remainders 0, 1 and 2 pass, while an id such as 4n + 3 is refused.
    return id >= rollingIdBase && id < rollingIdEnd && id % 4 != 3;
}

TransferMap NotificationScheduleData::toTransferMap() const
{
    return {{"id", id}, {"logicalKey", core::toStdString(logicalKey)}, {"title", core::toStdString(title)},
        {"body", core::toStdString(body)}, {"kind", core::toStdString(leaseNotificationKindName(kind))},
        {"scheduledDate", core::toStdString(notificationIsoText(scheduledDate))},
        {"scheduledTimeZone", core::toStdString(scheduledTimeZone)}, {"itemCount", itemCount},
        {"contentFingerprint", core::toStdString(contentFingerprint)}};
}

NotificationScheduleData NotificationScheduleData::fromTransferMap(const TransferMap &map)
{
    NotificationScheduleData data;
    data.id = transferInt(map, "id");
    data.logicalKey = transferText(map, "logicalKey");
    data.title = transferText(map, "title");
    data.body = transferText(map, "body");
    const std::optional<LeaseNotificationKind> kind
        = leaseNotificationKindFromName(transferText(map, "kind"));
    // An unknown kind rejects the whole entry rather than falling back to one of the known kinds.
    if (!kind)
        failTransferMap("kind");
    data.kind = *kind;
    data.scheduledDate = transferDate(map, "scheduledDate");
    data.scheduledTimeZone = transferText(map, "scheduledTimeZone");
    data.itemCount = transferInt(map, "itemCount");
    data.contentFingerprint = transferText(map, "contentFingerprint");
    return data;
}

TransferMap NotificationSchedulePlan::toTransferMap() const
{
    // Made an array explicitly so that a plan without notifications is written as [] and not as
    // null, which fromTransferMap refuses.
    TransferMap list = TransferMap::array();
    for (const NotificationScheduleData &notification : notifications)
        list.push_back(notification.toTransferMap());
    return {{"notifications", list}, {"sourceLeaseCount", sourceLeaseCount},
        {"skippedGroupCount", skippedGroupCount}};
}

NotificationSchedulePlan NotificationSchedulePlan::fromTransferMap(const TransferMap &map)
{
    const TransferMap &list = transferEntry(map, "notifications");
    // Without this check null would loop zero times and pass for an empty plan, and an object
    // would have its values read as entries.
    if (!list.is_array())
        failTransferMap("notifications");
    NotificationSchedulePlan plan;
    // Keeps the list's order. One malformed entry throws out of the loop, so the caller gets no
    // partial plan.
    for (const TransferMap &entry : list)
        plan.notifications.append(NotificationScheduleData::fromTransferMap(entry));
    // Both counts are taken as written and aren't compared with the number of entries read.
    plan.sourceLeaseCount = transferInt(map, "sourceLeaseCount");
    plan.skippedGroupCount = transferInt(map, "skippedGroupCount");
    return plan;
}

} // namespace notifications
