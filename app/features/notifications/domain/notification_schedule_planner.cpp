/*
 * Sorts leases by their due day into overdue, due today and due soon, and writes one grouped
 * reminder for each group that holds a lease. Both plan builders open a calendar scope, turn the
 * snapshots into due dates and pass them to appendGroups, which sorts each group and has
 * buildGroupedNotification write its text, id and fingerprint. The rolling plan repeats this for
 * the days of the horizon whose reminder time is still ahead, then sorts and caps the result; the
 * immediate plan does it once, for now. Nothing is kept between calls, so equal arguments give
 * equal ids and fingerprints.
 */
#include "features/notifications/domain/notification_schedule_planner.h"

#include "core/ethiopian_calendar_service.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace notifications {

namespace {

// Listed in the order of the enum's values, which also index the groups in appendGroups; a new
// kind needs a place here, in that array's size and in the id scheme.
constexpr std::array<LeaseNotificationKind, 3> plannedKinds
    = {LeaseNotificationKind::overdue, LeaseNotificationKind::dueToday, LeaseNotificationKind::dueSoon};

// Whole calendar days from one local day to another; a daylight-saving change never moves it.
qint64 calendarDaysBetween(const QDate &from, const QDate &to)
{
    // Negative when the second day is earlier: from the 10th to the 8th gives -2, which
    // appendGroups reads as overdue.
    return core::daysSinceEpoch(to) - core::daysSinceEpoch(from);
}

} // namespace

core::DateTime NotificationSchedulePlanner::dateOnly(const core::DateTime &time)
{
    return core::DateTime::localMidnight(time.toLocal().date());
}

// The local day as eight digits, zero-padded so that 5 March 2025 gives "20250305" and the logical
// keys keep a fixed width.
QString NotificationSchedulePlanner::compactDate(const core::DateTime &time)
{
    const QDate date = time.toLocal().date();
    return QStringLiteral("%1%2%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString NotificationSchedulePlanner::stableHashHex(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const char byte : text.toUtf8()) {
        // Without the cast a byte above 127 would be sign-extended where char is signed, and the
        // hash would differ between platforms.
        hash ^= quint8(byte);
        // The product is meant to wrap modulo 2^32; a wider or signed type would change the stored
        // fingerprints.
        hash *= 16777619u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

// Each day takes four consecutive numbers, of which the kinds use the first three. Both bases are
// multiples of 4, so the remainder modulo 4 is the kind, which ownsPendingRequest relies on. Day
// number 20000 and dueToday give 4 * 20000 + 1400000000 + 1 = 1400080001. The time of day plays no
// part: two plans made for the same day and kind get the same id.
int NotificationSchedulePlanner::stableNotificationId(
    bool immediate, LeaseNotificationKind kind, const core::DateTime &time)
{
    const qint64 days = core::daysSinceEpoch(time.toLocal().date());
    const qint64 base
        = immediate ? NotificationScheduleData::immediateIdBase : NotificationScheduleData::rollingIdBase;
    return int(4 * days + base + int(kind));
}

// Earlier due dates come first, then names. Leases equal in both count as equivalent, so the
// stable sort leaves them in snapshot order.
bool NotificationSchedulePlanner::compareCalculatedLeases(const CalculatedLease &a, const CalculatedLease &b)
{
    if (a.dueDate != b.dueDate)
        return a.dueDate.isBefore(b.dueDate);
    // Code unit by code unit.
    return QStringView(a.tenantName).compare(QStringView(b.tenantName), Qt::CaseSensitive) < 0;
}

QList<NotificationSchedulePlanner::CalculatedLease> NotificationSchedulePlanner::calculateLeases(
    const QList<LeaseNotificationSnapshot> &snapshots)
{
    QList<CalculatedLease> leases;
    leases.reserve(snapshots.size());
    for (const LeaseNotificationSnapshot &snapshot : snapshots) {
        // A stored due date wins. Otherwise one month is added per paid cycle, so three paid
        // cycles put the due date three months after the start. The callers must have opened their
        // CalendarScope by now, as the month step depends on the calendar choice.
        const core::DateTime due = snapshot.nextDueDate
            ? *snapshot.nextDueDate
            : core::EthiopianCalendarService::addMonths(snapshot.contractStartDate, snapshot.paidCycles);
        // The value's own calendar day, as a local midnight.
        leases.append({snapshot.contractId, snapshot.tenantName, core::DateTime::localMidnight(due.date())});
    }
    return leases;
}

// Expects a non-empty group already sorted by compareCalculatedLeases: the order decides which
// names are previewed and what the fingerprint is.
NotificationScheduleData NotificationSchedulePlanner::buildGroupedNotification(LeaseNotificationKind kind,
    const QList<CalculatedLease> &leases, int nameCount, const core::DateTime &time,
    const QString &timeZoneName, bool immediate)
{
    const int count = int(leases.size());
    NotificationScheduleData data;
    data.kind = kind;
    // Reads as owner, kind and day, for example "…:dueToday:20250115". The suffix keeps an
    // immediate summary apart from the rolling reminder of the same day and kind.
    data.logicalKey = QString::fromLatin1(NotificationScheduleData::owner) + u':'
        + leaseNotificationKindName(kind) + u':' + compactDate(time)
        + (immediate ? QStringLiteral(":immediate") : QString());

    const bool single = count == 1;
    switch (kind) {
    case LeaseNotificationKind::overdue:
        data.title
            = single ? QStringLiteral("Overdue payment") : QStringLiteral("%1 overdue payments").arg(count);
        data.body = single ? QStringLiteral("A rent payment is overdue.")
                           : QStringLiteral("Rent payments are overdue.");
        break;
    case LeaseNotificationKind::dueToday:
        data.title = single ? QStringLiteral("Payment due today")
                            : QStringLiteral("%1 payments due today").arg(count);
        data.body = single ? QStringLiteral("A rent payment is due today.")
                           : QStringLiteral("Rent payments are due today.");
        break;
    case LeaseNotificationKind::dueSoon:
        data.title
            = single ? QStringLiteral("Payment due soon") : QStringLiteral("%1 payments due soon").arg(count);
        data.body = single ? QStringLiteral("A rent payment is due within the next few days.")
                           : QStringLiteral("Rent payments are due within the next few days.");
        break;
    }

    // Blank names are passed over and a tenant with several leases is named once, before the list
    // is cut to the preview length.
    QStringList names;
    QSet<QString> seen;
    for (const CalculatedLease &lease : leases) {
        const QString name = lease.tenantName.trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    // The lower bound matters because mid takes a negative length as "all the rest".
    names = names.mid(0, qMax(0, nameCount));
    // Counts leases, not tenants: five leases with two names shown read "A, B and 3 more", and two
    // leases of the same tenant read "A and 1 more".
    const int remainder = count - int(names.size());
    QString nameText;
    if (!names.isEmpty())
        nameText = remainder <= 0
            ? names.join(QStringLiteral(", "))
            : QStringLiteral("%1 and %2 more").arg(names.join(QStringLiteral(", "))).arg(remainder);
    if (!nameText.isEmpty())
        data.body += u' ' + nameText + u'.';

    // The fingerprint covers the kind, the zone and each lease's id and due date. The time is
    // added for rolling reminders only, so immediate summaries of the same leases made at
    // different moments of a day share one fingerprint.
    QStringList lines {leaseNotificationKindName(kind), timeZoneName};
    if (!immediate)
        lines.append(notificationIsoText(time));
    for (const CalculatedLease &lease : leases)
        lines.append(lease.contractId + u'|' + notificationIsoText(lease.dueDate));
    data.contentFingerprint = stableHashHex(lines.join(u'\n'));
    data.id = stableNotificationId(immediate, kind, time);
    data.scheduledDate = time;
    data.scheduledTimeZone = timeZoneName;
    data.itemCount = count;
    return data;
}

void NotificationSchedulePlanner::appendGroups(QList<NotificationScheduleData> &notifications,
    const QList<CalculatedLease> &leases, const QDate &day, int window, bool onlyEnteringWindow,
    const NotificationSchedulePolicy &policy, const core::DateTime &time, bool immediate)
{
    std::array<QList<CalculatedLease>, 3> groups;
    for (const CalculatedLease &lease : leases) {
        // With day the 10th and window 3, a lease due on the 8th is overdue, on the 10th due
        // today, on the 12th due soon, and on the 14th left out. With onlyEnteringWindow set, only
        // the 13th is due soon. Overdue leases ignore that flag and so come back on each planned
        // day.
        const qint64 days = calendarDaysBetween(day, lease.dueDate.date());
        if (days < 0)
            groups[std::size_t(LeaseNotificationKind::overdue)].append(lease);
        else if (days == 0)
            groups[std::size_t(LeaseNotificationKind::dueToday)].append(lease);
        else if (days <= window && (!onlyEnteringWindow || days == window))
            groups[std::size_t(LeaseNotificationKind::dueSoon)].append(lease);
    }
    for (const LeaseNotificationKind kind : plannedKinds) {
        QList<CalculatedLease> &group = groups[std::size_t(kind)];
        if (group.isEmpty())
            continue;
        std::stable_sort(group.begin(), group.end(), compareCalculatedLeases);
        notifications.append(buildGroupedNotification(
            kind, group, policy.previewNameCount, time, policy.timeZoneName, immediate));
    }
}

NotificationSchedulePlan NotificationSchedulePlanner::buildRollingPlan(const core::DateTime &now,
    const NotificationSchedulePolicy &policy, const QList<LeaseNotificationSnapshot> &snapshots,
    bool useEthiopianCalendar)
{
    // Has to stay a named object opened before calculateLeases; an unnamed temporary would end at
    // the semicolon.
    const core::CalendarScope calendar(useEthiopianCalendar);
    // A negative setting becomes 0, which leaves the due soon group empty, and 20 becomes 15.
    const int window = std::clamp(policy.dueSoonDays, 0, 15);
    const QList<CalculatedLease> leases = calculateLeases(snapshots);
    const QDate today = now.toLocal().date();

    QList<NotificationScheduleData> notifications;
    bool firstPlannedDay = true;
    // Both ends count: a horizon of 7 looks at eight days, today included.
    for (int offset = 0; offset <= policy.horizonDays; ++offset) {
        // Calendar days are stepped, never 24-hour spans, so a daylight-saving change keeps each
        // day's reminder on its own day.
        const QDate day = today.addDays(offset);
        const core::DateTime fire = core::DateTime::local(
            day.year(), day.month(), day.day(), policy.reminderHour, policy.reminderMinute);
        // A reminder time equal to now is already past. At 09:00 sharp with a 09:00 reminder,
        // today is skipped and tomorrow becomes the first planned day.
        if (!now.isBefore(fire))
            continue;
        // The first planned day announces every lease due within the window, later days only the
        // leases that have just entered it.
        appendGroups(notifications, leases, day, window, !firstPlannedDay, policy, fire, false);
        // Cleared only once a day was really planned. If today is skipped on the 10th and the
        // window is 3, the 11th announces leases due from the 12th to the 14th, and the 12th adds
        // only those due on the 15th.
        firstPlannedDay = false;
    }
    // The cap below cuts from the end, so this order makes the latest reminders go first and,
    // within a day, due soon before overdue.
    std::stable_sort(notifications.begin(), notifications.end(),
        [](const NotificationScheduleData &a, const NotificationScheduleData &b) {
            if (a.scheduledDate != b.scheduledDate)
                return a.scheduledDate.isBefore(b.scheduledDate);
            return int(a.kind) < int(b.kind);
        });
    NotificationSchedulePlan plan;
    // With 100 groups and a cap of 96, 96 are kept and 4 counted as skipped; a negative cap keeps
    // none.
    const int kept = qMax(0, qMin(int(notifications.size()), policy.maxPendingNotifications));
    plan.skippedGroupCount = int(notifications.size()) - kept;
    plan.notifications = notifications.mid(0, kept);
    plan.sourceLeaseCount = int(snapshots.size());
    return plan;
}

NotificationSchedulePlan NotificationSchedulePlanner::buildImmediatePlan(const core::DateTime &now,
    const NotificationSchedulePolicy &policy, const QList<LeaseNotificationSnapshot> &snapshots,
    bool useEthiopianCalendar)
{
    const core::CalendarScope calendar(useEthiopianCalendar);
    const int window = std::clamp(policy.dueSoonDays, 0, 15);
    const QList<CalculatedLease> leases = calculateLeases(snapshots);
    NotificationSchedulePlan plan;
    // Uses the whole window, as there is no earlier day that could have announced a lease. At most
    // three groups arise, so the cap is not applied and skippedGroupCount stays 0.
    appendGroups(plan.notifications, leases, now.toLocal().date(), window, false, policy, now, true);
    plan.sourceLeaseCount = int(snapshots.size());
    return plan;
}

} // namespace notifications
