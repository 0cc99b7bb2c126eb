/*
 * Checks the plans built for fixed dates: which days get a notification, how leases are grouped,
 * and the titles, ids, fingerprints and payloads that result. The planner is called statically
 * with a time, a policy and snapshots, so the tests need no plugin or event loop and compare its
 * return value directly. Small helpers build policies and leases and turn a plan into short lines
 * of day offset and title. One test changes the thread's calendar setting, which outlives the
 * test, and therefore puts it back. The last one covers the maps that carry snapshots, policies
 * and plans.
 */
#include "core/ethiopian_calendar_service.h"
#include "features/notifications/data/notification_compute_scheduler.h"
#include "features/notifications/domain/notification_schedule_planner.h"

#include <gtest/gtest.h>

using namespace notifications;

namespace {

// The zone name is carried into each notification's scheduledTimeZone and into the fingerprint
// text. Fields not set here keep the policy's defaults.
NotificationSchedulePolicy testPolicy(int dueSoonDays = 3, int horizonDays = 7)
{
    NotificationSchedulePolicy policy;
    policy.horizonDays = horizonDays;
    policy.dueSoonDays = dueSoonDays;
    policy.timeZoneName = QStringLiteral("Africa/Addis_Ababa");
    return policy;
}

// A lease due on the given day (already computed by the source).
LeaseNotificationSnapshot dueOn(const QString &id, QDate day, const QString &tenant = QStringLiteral("Abebe"))
{
    // The due date is given, so the start date and the zero paid months do not decide when this
    // lease falls due.
    return {id, core::DateTime::local(2024, 1, 1), 0, tenant, core::DateTime::localMidnight(day)};
}

// "day offset:title" for each notification, in plan order.
QStringList planOutline(const NotificationSchedulePlan &plan, QDate today)
{
    QStringList lines;
    for (const NotificationScheduleData &n : plan.notifications)
        lines.append(QStringLiteral("%1:%2").arg(today.daysTo(n.scheduledDate.date())).arg(n.title));
    return lines;
}

// A fixed day keeps the offsets, ids and date keys below the same whenever the tests run.
const QDate today(2025, 1, 15);

TEST(NotificationSchedulePlanner, RollingPlanAnnouncesEachLeaseWhenItEntersTheWindow)
{
    // The hour is when the plan is made, window is the due-soon window in days and dueIn counts
    // days from today to the due date.
    struct Case {
        const char *name;
        int hour;
        int window;
        int dueIn;
        QStringList expected;
    };
    const QString today9 = QStringLiteral("Payment due today"), soon = QStringLiteral("Payment due soon"),
                  late = QStringLiteral("Overdue payment");
    // Due soon is said once, on the day the lease enters the window; due today on the day itself;
    // overdue on each later day up to the horizon of seven. Due in 5 with window 3: 5 - 3 = 2, so
    // soon on day 2, nothing on 3 and 4, today on 5, overdue on 6 and 7. A lease already inside
    // the window is announced at the next nine o'clock: day 0 when planned at eight, day 1 when
    // planned at ten. A window of 40 becomes 15, so 16 - 15 = 1.
    const Case cases[] = {
        {"due today, planned before nine", 8, 3, 0,
            {"0:" + today9, "1:" + late, "2:" + late, "3:" + late, "4:" + late, "5:" + late, "6:" + late,
                "7:" + late}},
        {"due today, planned after nine", 10, 3, 0,
            {"1:" + late, "2:" + late, "3:" + late, "4:" + late, "5:" + late, "6:" + late, "7:" + late}},
        {"due in five days", 8, 3, 5, {"2:" + soon, "5:" + today9, "6:" + late, "7:" + late}},
        {"due in two days", 8, 3, 2,
            {"0:" + soon, "2:" + today9, "3:" + late, "4:" + late, "5:" + late, "6:" + late, "7:" + late}},
        {"due in two days, planned after nine", 10, 3, 2,
            {"1:" + soon, "2:" + today9, "3:" + late, "4:" + late, "5:" + late, "6:" + late, "7:" + late}},
        {"window zero never says soon", 8, 0, 2,
            {"2:" + today9, "3:" + late, "4:" + late, "5:" + late, "6:" + late, "7:" + late}},
        {"window beyond fifteen is clamped", 8, 40, 16, {"1:" + soon}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const core::DateTime now = core::DateTime::local(today.year(), today.month(), today.day(), c.hour);
        const NotificationSchedulePlan plan = NotificationSchedulePlanner::buildRollingPlan(
            now, testPolicy(c.window), {dueOn(QStringLiteral("c1"), today.addDays(c.dueIn))}, false);
        EXPECT_EQ(planOutline(plan, today), c.expected);
        for (const NotificationScheduleData &n : plan.notifications) {
            EXPECT_EQ(n.scheduledDate.hour(), 9);
            EXPECT_TRUE(NotificationScheduleData::ownsPendingRequest(n.id));
        }
        // This counts leases, not notifications: it stays 1 even where one lease yields eight
        // entries.
        EXPECT_EQ(plan.sourceLeaseCount, 1);
    }
}

TEST(NotificationSchedulePlanner, GroupsTheLeasesOfADayWithTitlesBodiesAndStableIds)
{
    const core::DateTime now = core::DateTime::local(2025, 1, 15, 8);
    // The names cover the awkward cases: one with spaces around it that equals another once
    // trimmed, and one that is blank. The order given is not the planned order, so sorting is
    // checked too.
    const QList<LeaseNotificationSnapshot> snapshots {dueOn(QStringLiteral("c3"), today, QStringLiteral("B")),
        dueOn(QStringLiteral("c1"), today, QStringLiteral(" A ")),
        dueOn(QStringLiteral("c2"), today, QStringLiteral("A")),
        dueOn(QStringLiteral("c4"), today.addDays(-3), QStringLiteral("  "))};
    // A horizon of 0 plans today alone, which leaves one overdue group and one due-today group.
    const NotificationSchedulePlan plan
        = NotificationSchedulePlanner::buildRollingPlan(now, testPolicy(3, 0), snapshots, false);
    ASSERT_EQ(plan.notifications.size(), 2);
    const NotificationScheduleData &overdue = plan.notifications[0];
    EXPECT_EQ(overdue.kind, LeaseNotificationKind::overdue);
    EXPECT_EQ(overdue.title, QStringLiteral("Overdue payment"));
    // The blank tenant name adds nothing to the body, so the sentence about names is left out.
    EXPECT_EQ(overdue.body, QStringLiteral("A rent payment is overdue."));
    EXPECT_EQ(overdue.id, 1'400'080'412);
    EXPECT_EQ(overdue.logicalKey, QStringLiteral("tavenor.lease-reminders.v3:overdue:20250115"));

    const NotificationScheduleData &dueToday = plan.notifications[1];
    EXPECT_EQ(dueToday.title, QStringLiteral("3 payments due today"));
    // Names are trimmed and repeats are merged, so both A leases show as one name. The rest is
    // counted in leases: 3 leases - 2 names shown = 1 more.
    EXPECT_EQ(dueToday.body, QStringLiteral("Rent payments are due today. A, B and 1 more."));
    // One higher than the overdue id of the same day. The kind is part of the id, so both groups
    // can be pending together without one replacing the other.
    EXPECT_EQ(dueToday.id, 1'400'080'413);
    EXPECT_EQ(dueToday.itemCount, 3);
    EXPECT_EQ(dueToday.viewType(), ReminderViewType::dueToday);
    EXPECT_EQ(dueToday.scheduledTimeZone, QStringLiteral("Africa/Addis_Ababa"));
    // Sorted by due date, then tenant name code unit by code unit: " A " (c1) before "A" (c2).
    const QString fingerprintText
        = QStringLiteral("dueToday\nAfrica/Addis_Ababa\n2025-01-15T09:00:00.000\nc1|2025-01-15T00:00:00.000\n"
                         "c2|2025-01-15T00:00:00.000\nc3|2025-01-15T00:00:00.000");
    // The text holds the kind, zone, time and each lease's id and due date. Tenant names enter
    // only through the order of the lines, so a new lease or a moved due date changes the
    // fingerprint directly.
    EXPECT_EQ(dueToday.contentFingerprint, NotificationSchedulePlanner::stableHashHex(fingerprintText));
    // Compared as text, so the order of the keys and the compact form without spaces are part of
    // what is checked.
    EXPECT_EQ(dueToday.payload(),
        QStringLiteral(
            R"({"owner":"tavenor.lease-reminders.v3","version":3,"logicalKey":"tavenor.lease-reminders.v3:)"
            R"(dueToday:20250115","viewType":"dueToday","kind":"dueToday","count":3,"fingerprint":")")
            + dueToday.contentFingerprint
            + QStringLiteral(
                R"(","scheduledAt":"2025-01-15T09:00:00.000","timeZone":"Africa/Addis_Ababa"})"));

    // Re-planning the same day gives the same ids and texts.
    EXPECT_EQ(NotificationSchedulePlanner::buildRollingPlan(now, testPolicy(3, 0), snapshots, false), plan);
}

TEST(NotificationSchedulePlanner, KeepsTheEarliestNotificationsUpToTheCap)
{
    NotificationSchedulePolicy policy = testPolicy(3, 7);
    policy.maxPendingNotifications = 5;
    const NotificationSchedulePlan plan
        = NotificationSchedulePlanner::buildRollingPlan(core::DateTime::local(2025, 1, 15, 8), policy,
            {dueOn(QStringLiteral("a"), today), dueOn(QStringLiteral("b"), today.addDays(-1))}, false);
    // Day 0 has overdue and due today, every later day one overdue group: 2 + 7 = 9.
    ASSERT_EQ(plan.notifications.size(), 5);
    // Nine groups less the five kept. What is cut is the far end of the plan, so the nearest days
    // keep their reminders.
    EXPECT_EQ(plan.skippedGroupCount, 4);
    EXPECT_EQ(plan.notifications[0].kind, LeaseNotificationKind::overdue);
    EXPECT_EQ(plan.notifications[1].kind, LeaseNotificationKind::dueToday);
    EXPECT_EQ(plan.notifications[1].title, QStringLiteral("Payment due today"));
    // Index 4 is day 3: day 0 fills 0 and 1, days 1 and 2 fill 2 and 3. By then both leases are
    // late and share one group.
    EXPECT_EQ(plan.notifications[4].title, QStringLiteral("2 overdue payments"));
}

TEST(NotificationSchedulePlanner, ImmediatePlanSummarisesNowByPriority)
{
    const core::DateTime now = core::DateTime::local(2025, 1, 15, 14, 30);
    EXPECT_TRUE(NotificationSchedulePlanner::buildImmediatePlan(now, testPolicy(), {}, false)
                    .notifications.isEmpty());
    // With a window of three days the lease due in 2 is soon and the one 40 days back is overdue.
    // The one due in 9 belongs to no group, so it is not counted as skipped either.
    const NotificationSchedulePlan plan = NotificationSchedulePlanner::buildImmediatePlan(now, testPolicy(),
        {dueOn(QStringLiteral("s"), today.addDays(2)), dueOn(QStringLiteral("o"), today.addDays(-40)),
            dueOn(QStringLiteral("far"), today.addDays(9))},
        false);
    ASSERT_EQ(plan.notifications.size(), 2);
    EXPECT_EQ(plan.notifications[0].kind, LeaseNotificationKind::overdue);
    // The overdue id of the same day in the rolling plan is 1'400'080'412. This one lies 400
    // million higher, outside the range that ownsPendingRequest accepts, so a summary is not
    // mistaken for a pending reminder.
    EXPECT_EQ(plan.notifications[0].id, 1'800'080'412);
    EXPECT_EQ(plan.notifications[1].kind, LeaseNotificationKind::dueSoon);
    for (const NotificationScheduleData &n : plan.notifications) {
        EXPECT_TRUE(n.logicalKey.endsWith(QStringLiteral(":immediate")));
        EXPECT_FALSE(NotificationScheduleData::ownsPendingRequest(n.id));
        // Half past two is later than the nine o'clock reminder, yet nothing moves to tomorrow: an
        // immediate plan is dated now.
        EXPECT_EQ(n.scheduledDate, now);
    }
    EXPECT_EQ(plan.skippedGroupCount, 0);
}

TEST(NotificationSchedulePlanner, CountsPaidMonthsFromTheStartInTheChosenCalendar)
{
    const core::DateTime now = core::DateTime::local(2025, 5, 10, 8);
    // No due date is given here, so the planner counts from the start: 10 March plus two paid
    // months is 10 May, the day on which the plan is made.
    const LeaseNotificationSnapshot fromStart {
        QStringLiteral("c"), core::DateTime::local(2025, 3, 10), 2, QStringLiteral("T"), {}};
    const NotificationSchedulePlan plan
        = NotificationSchedulePlanner::buildImmediatePlan(now, testPolicy(), {fromStart}, false);
    ASSERT_EQ(plan.notifications.size(), 1);
    EXPECT_EQ(plan.notifications[0].kind, LeaseNotificationKind::dueToday);
    // With the Ethiopian calendar two months from 10 March (Megabit 1) end on Genbot 1, 9 May.
    const NotificationSchedulePlan ethiopian = NotificationSchedulePlanner::buildImmediatePlan(
        core::DateTime::local(2025, 5, 9, 8), testPolicy(), {fromStart}, true);
    // Those Ethiopian months have thirty days each, so two make sixty: 21 to the end of March, 30
    // in April and 9 in May. That is a day earlier than in the Gregorian calendar.
    ASSERT_EQ(ethiopian.notifications.size(), 1);
    EXPECT_EQ(ethiopian.notifications[0].kind, LeaseNotificationKind::dueToday);
}

// A plan is computed in its own calendar and leaves the calling thread's as it was: planned on the
// interface thread with the calendar read before a switch, it would put the old calendar back
// under every page.
TEST(NotificationSchedulePlanner, LeavesTheCallersCalendarAsItWas)
{
    const LeaseNotificationSnapshot lease = dueOn(QStringLiteral("a"), today.addDays(2));
    const core::DateTime now = core::DateTime::local(today.year(), today.month(), today.day(), 8);
    // The pairs in which the caller's calendar and the plan's differ are the ones that would
    // reveal a setting left behind.
    for (const bool callers : {false, true})
        for (const bool plans : {false, true}) {
            // Set afresh in each round, so a leak in one combination cannot decide the result of
            // the next.
            core::EthiopianCalendarService::setCalendarType(callers);
            NotificationSchedulePlanner::buildRollingPlan(now, testPolicy(), {lease}, plans);
            EXPECT_EQ(core::EthiopianCalendarService::isEthiopianCalendar(), callers) << "rolling, " << plans;
            NotificationSchedulePlanner::buildImmediatePlan(now, testPolicy(), {lease}, plans);
            EXPECT_EQ(core::EthiopianCalendarService::isEthiopianCalendar(), callers)
                << "immediate, " << plans;
        }
    // The setting belongs to the thread, not to the test, and would otherwise stay Ethiopian for
    // the tests that follow.
    core::EthiopianCalendarService::setCalendarType(false);
}

// Around a daylight-saving change a day is 23 or 25 hours long; days are stepped by the calendar.
TEST(NotificationSchedulePlanner, StepsCalendarDaysAcrossADaylightSavingChange)
{
    // New York springs forward on 9 March 2025 and falls back on 2 November 2025.
    for (const QDate change : {QDate(2025, 3, 9), QDate(2025, 11, 2)}) {
        SCOPED_TRACE(change.toString(Qt::ISODate).toStdString());
        // Planned the day before the change with the lease due the day after it. A window of 1
        // puts due soon on the day of the change, so the three entries fall on, and on either side
        // of, the due date: offsets 1, 2 and 3.
        const QDate planned = change.addDays(-1);
        const NotificationSchedulePlan plan = NotificationSchedulePlanner::buildRollingPlan(
            core::DateTime::local(planned.year(), planned.month(), planned.day(), 8), testPolicy(1, 3),
            {dueOn(QStringLiteral("c"), change.addDays(1))}, false);
        EXPECT_EQ(planOutline(plan, planned),
            (QStringList {QStringLiteral("1:Payment due soon"), QStringLiteral("2:Payment due today"),
                QStringLiteral("3:Overdue payment")}));
        // Adding 24 hours to nine o'clock across the change would give ten in March and eight in
        // November.
        for (const NotificationScheduleData &n : plan.notifications)
            EXPECT_EQ(n.scheduledDate.hour(), 9);
    }
}

TEST(NotificationSchedulePlanner, HashesAndOwnsIdsAsTheDesktopExpects)
{
    // These are 32-bit FNV-1a values, which do not vary between runs. A different hash would give
    // unchanged reminders a new fingerprint.
    EXPECT_EQ(NotificationSchedulePlanner::stableHashHex(QStringLiteral("abc")), QStringLiteral("1a47e90b"));
    EXPECT_EQ(NotificationSchedulePlanner::stableHashHex(QString()), QStringLiteral("811c9dc5"));
    // Ids just below the base are refused, and of the four from the base on, only the first three
    // are owned. The last entry is the immediate overdue id from the test of immediate plans.
    const std::pair<qint64, bool> ids[]
        = {{1'399'999'999, false}, {1'400'000'000, true}, {1'400'000'001, true}, {1'400'000'002, true},
            {1'400'000'003, false}, {1'500'000'000, false}, {1'800'080'412, false}};
    for (const auto &[id, owned] : ids)
        EXPECT_EQ(NotificationScheduleData::ownsPendingRequest(id), owned) << id;
}

TEST(NotificationTransferMaps, RoundTripAndRefuseUnknownKinds)
{
    // The time has 2 ms and 3 µs, so the round trip fails if the map keeps whole seconds or
    // milliseconds only.
    const LeaseNotificationSnapshot without {QStringLiteral("c"),
        core::DateTime::local(2025, 3, 10, 7, 5, 1, 2, 3), 2, QStringLiteral("T"), std::nullopt};
    // A missing due date is written as an explicit null, so the key is still present in the map.
    EXPECT_TRUE(without.toTransferMap()["nextDueDate"].is_null());
    EXPECT_EQ(LeaseNotificationSnapshot::fromTransferMap(without.toTransferMap()), without);
    LeaseNotificationSnapshot with = without;
    with.nextDueDate = core::DateTime::local(2025, 4, 1);
    EXPECT_EQ(LeaseNotificationSnapshot::fromTransferMap(with.toTransferMap()), with);
    EXPECT_EQ(NotificationSchedulePolicy::fromTransferMap(testPolicy().toTransferMap()), testPolicy());

    const NotificationSchedulePlan plan = NotificationSchedulePlanner::buildRollingPlan(
        core::DateTime::local(2025, 1, 15, 8), testPolicy(), {dueOn(QStringLiteral("a"), today)}, false);
    EXPECT_EQ(NotificationSchedulePlan::fromTransferMap(plan.toTransferMap()), plan);
    TransferMap broken = plan.toTransferMap();
    // An unknown kind has to throw and must not fall back to one of the known ones.
    broken["notifications"][0]["kind"] = "later";
    EXPECT_THROW(NotificationSchedulePlan::fromTransferMap(broken), std::exception);
    TransferMap missing = plan.toTransferMap();
    // A missing count is an error as well; reading it as zero would hide a damaged map.
    missing.erase("sourceLeaseCount");
    EXPECT_THROW(NotificationSchedulePlan::fromTransferMap(missing), std::exception);
}

} // namespace
