/*
 * Runs the notification service against a fake plugin and a fake clock set to 08:00 on 15 January
 * 2025, then reads back from the plugin what was scheduled, cancelled or shown. The reminders
 * mostly come from the real schedule planner, so planner and service are exercised together.
 * Failures that the service counts instead of throwing are looked up in a local crash reporter,
 * which the fixture installs for the length of a test. The last test plans the same leases inline
 * and through the background path and requires equal results.
 */
#include "core/local_crash_reporter.h"
#include "features/notifications/data/notification_compute_scheduler.h"
#include "features/notifications/data/notification_service.h"
#include "features/notifications/domain/notification_schedule_planner.h"
#include "notifications/fake_notification_plugin.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace notifications;
using namespace notificationtest;

namespace {

// The member order matters: the plugin is built from the clock and the service from both, and
// members are initialised in the order they are declared.
class NotificationServiceTest : public ::testing::Test {
protected:
    // The reporter is installed for the whole process, so TearDown has to remove it again or later
    // code would report into this fixture's instance.
    void SetUp() override { core::CrashReporter::install(m_reporter); }
    void TearDown() override { core::CrashReporter::install(nullptr); }

    // Three reminders on the next three days at 09:00.
    QList<NotificationScheduleData> threeDays()
    {
        // A horizon of 2 gives three reminders, not two. The clock stands at 08:00, so the 09:00
        // slot of its own day is still ahead.
        NotificationSchedulePolicy policy;
        policy.horizonDays = 2;
        // Before the service has initialised, this name is "local".
        policy.timeZoneName = m_service.timeZoneName();
        // The lease fell due on 1 January 2025, fourteen days before the clock's date, and has no
        // paid cycles, so it stays overdue through the whole horizon.
        LeaseNotificationSnapshot lease {QStringLiteral("c"), core::DateTime::local(2024, 1, 1), 0,
            QStringLiteral("T"), core::DateTime::local(2025, 1, 1)};
        return NotificationSchedulePlanner::buildRollingPlan(m_clock.now(), policy, {lease}, false)
            .notifications;
    }

    int reportsWith(const QString &text) const
    {
        // Message, first exception and extra data are joined before the search, so an event counts
        // once even if the text occurs in several of them. Exceptions after the first are not
        // searched.
        int count = 0;
        for (const core::CrashEvent &event : m_reporter->events()) {
            const QString all = event.message.value_or(QString())
                + (event.exceptions.isEmpty() ? QString() : event.exceptions.first().value)
                + QString::fromStdString(event.extra.dump());
            if (all.contains(text))
                ++count;
        }
        return count;
    }

    core::FakeClock m_clock {core::DateTime::local(2025, 1, 15, 8)};
    FakeNotificationPlugin m_plugin {m_clock};
    NotificationService m_service {m_plugin, m_clock};
    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
};

TEST_F(NotificationServiceTest, ReconcilingReplacesOwnedRemindersAndLeavesOthersAlone)
{
    // These ids must survive: one just below 1'400'000'000, one at 1'500'000'000, and one inside
    // that range whose offset of 3 is not a multiple of 4 like the owned ids in the cancellation
    // test.
    for (const int foreign : {1'399'999'999, 1'400'000'003, 1'500'000'000})
        m_plugin.pending.insert(foreign, {foreign, QStringLiteral("other"), {}, {}});
    m_plugin.initialized = true;

    const QList<NotificationScheduleData> plan = threeDays();
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(
        runTask(m_service.reconcileLeaseNotifications(plan)), (NotificationReconcileResult {3, 0, 0, 0}));
    // Running the same plan again cancels the three reminders of the first run and schedules them
    // anew, so nothing piles up.
    EXPECT_EQ(
        runTask(m_service.reconcileLeaseNotifications(plan)), (NotificationReconcileResult {3, 3, 0, 0}));
    // Three foreign entries plus three reminders. Duplicates from the second run would make it
    // nine.
    EXPECT_EQ(m_plugin.pending.size(), 6);
    EXPECT_EQ(m_plugin.registration.appName, QStringLiteral("Tavenor"));
    EXPECT_EQ(m_plugin.registration.appUserModelId, QStringLiteral("com.tavenor"));
    // 09:00 of the device's zone.
    const QDateTime fire = m_plugin.fireTimes.value(plan[0].id);
    // Compared as an instant: a machine in Etc/UTC may name its zone "UTC" in one call and "Etc/UTC"
    // in another.
    EXPECT_EQ(fire.toMSecsSinceEpoch(), plan[0].scheduledDate.millisecondsSinceEpoch());
    EXPECT_EQ(fire.time(), QTime(9, 0));
    EXPECT_EQ(m_plugin.pending.value(plan[0].id).payload, plan[0].payload());

    // A reminder whose time passed meanwhile is neither scheduled nor failed; a colliding id fails.
    QList<NotificationScheduleData> late = plan;
    // One microsecond before the clock is enough to count as passed.
    late[0].scheduledDate = m_clock.now().addMicroseconds(-1);
    late[1].id = 1'500'000'000;
    // All three earlier reminders are cancelled first. Then the passed one is skipped, the
    // colliding one fails and the third is scheduled, which gives 1 scheduled, 3 cancelled and 1
    // failed.
    EXPECT_EQ(
        runTask(m_service.reconcileLeaseNotifications(late)), (NotificationReconcileResult {1, 3, 0, 1}));
    EXPECT_EQ(reportsWith(QStringLiteral("collides with a non-lease notification")), 1);
    EXPECT_EQ(m_plugin.pending.value(1'500'000'000).title, QStringLiteral("other"));
}

TEST_F(NotificationServiceTest, CancelsOnlyOwnedRemindersAndCountsFailures)
{
    // Ten owned ids, from 1'400'000'000 to 1'400'000'036 in steps of 4.
    for (int i = 0; i < 10; ++i)
        m_plugin.pending.insert(1'400'000'000 + 4 * i, {});
    m_plugin.pending.insert(7, {});
    m_plugin.pending.insert(1'400'000'003, {});
    EXPECT_EQ(runTask(m_service.cancelLeaseNotifications()), 10);
    EXPECT_EQ(m_plugin.pending.keys(), (QList<int> {7, 1'400'000'003}));

    m_plugin.pending.insert(1'400'000'000, {});
    // The same refused cancellation is handled in two ways: reconciling counts and reports it and
    // still returns, while cancelling everything throws.
    m_plugin.failCancel.insert(1'400'000'000);
    const NotificationReconcileResult result = runTask(m_service.reconcileLeaseNotifications({}));
    EXPECT_EQ(result, (NotificationReconcileResult {0, 0, 0, 1}));
    EXPECT_EQ(reportsWith(QStringLiteral("Failed to cancel stale lease notification 1400000000.")), 1);
    EXPECT_THROW(runTask(m_service.cancelLeaseNotifications()), std::exception);
}

TEST_F(NotificationServiceTest, SharesOneInitialisationAndRetriesAFailedOne)
{
    m_plugin.initializeAnswer = false;
    // An empty list returns before the plugin is touched, so the failing answer set above does no
    // harm yet.
    EXPECT_EQ(runTask(m_service.showImmediateLeaseNotifications({})), 0);
    EXPECT_EQ(m_plugin.initializations, 0);
    try {
        runTask(m_service.initialize());
        FAIL() << "initialisation should fail";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Local notification plugin initialization failed.");
    }
    m_plugin.initializeAnswer = true;
    runTask([](NotificationService &service) -> QCoro::Task<> {
        // Both calls are made before either is awaited, so the second has to join the
        // initialisation already begun. The service is a parameter because the coroutine frame
        // keeps parameters, while captures live in the lambda object.
        auto first = service.initialize();
        auto second = service.initialize();
        co_await std::move(first);
        co_await std::move(second);
    }(m_service));
    // One failed attempt plus one shared by both callers. A remembered failure would leave this at
    // 1, and separate attempts would make it 3.
    EXPECT_EQ(m_plugin.initializations, 2);
    EXPECT_TRUE(runTask(m_service.requestPermissions()));
    EXPECT_EQ(m_plugin.initializations, 2);
}

TEST_F(NotificationServiceTest, FallsBackToUtcWhenTheDeviceZoneIsUnknown)
{
    struct Case {
        const char *zone;
        const char *expected;
        int reports;
    };
    // An empty zone falls back to UTC silently, surrounding blanks are trimmed, and only a name
    // that cannot be resolved is reported.
    const Case cases[]
        = {{"", "UTC", 0}, {"  Africa/Addis_Ababa ", "Africa/Addis_Ababa", 0}, {"Mars/Olympus", "UTC", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        // The cases share the fixture's reporter, so it is emptied to make each count cover one
        // case.
        m_reporter->clear();
        // A new plugin and service for each case, since a service that has initialised
        // successfully does not ask the plugin again.
        FakeNotificationPlugin plugin(m_clock);
        plugin.zoneId = QString::fromLatin1(c.zone);
        NotificationService service(plugin, m_clock);
        EXPECT_EQ(service.timeZoneName(), QStringLiteral("local"));
        runTask(service.initialize());
        EXPECT_EQ(service.timeZoneName(), QString::fromLatin1(c.expected));
        EXPECT_EQ(reportsWith(QStringLiteral("Unable to resolve the device IANA timezone")), c.reports);
    }
}

TEST_F(NotificationServiceTest, ShowsImmediateSummariesAndLogsTaps)
{
    NotificationSchedulePolicy policy;
    // Lease "a" is fourteen days overdue and "b" is due on the clock's own date, which gives two
    // summaries with the overdue one first.
    const QList<NotificationScheduleData> summaries
        = NotificationSchedulePlanner::buildImmediatePlan(m_clock.now(), policy,
            {{QStringLiteral("a"), core::DateTime::local(2024, 1, 1), 0, QStringLiteral("A"),
                 core::DateTime::local(2025, 1, 1)},
                {QStringLiteral("b"), core::DateTime::local(2024, 1, 1), 0, QStringLiteral("B"),
                    core::DateTime::local(2025, 1, 15)}},
            false)
              .notifications;
    EXPECT_EQ(runTask(m_service.showImmediateLeaseNotifications(summaries)), 2);
    ASSERT_EQ(m_plugin.shown.size(), 2);
    EXPECT_EQ(m_plugin.shown[0].title, QStringLiteral("Overdue payment"));
    EXPECT_TRUE(m_plugin.pending.isEmpty());

    // Calls the registered callback as a tap would. It is available because showing the summaries
    // initialised the plugin, so this step cannot come first.
    m_plugin.registration.onResponse(QStringLiteral("{\"kind\":\"overdue\"}"));
    const QList<core::Breadcrumb> trail = m_reporter->breadcrumbTrail();
    ASSERT_FALSE(trail.isEmpty());
    EXPECT_EQ(trail.last().message, QStringLiteral("Notification tapped: {\"kind\":\"overdue\"}"));
}

TEST_F(NotificationServiceTest, PlansFromTheThresholdOnInABackgroundWorkerWithTheSameResult)
{
    NotificationComputeScheduler compute(m_service, m_clock);
    NotificationSchedulePolicy policy;
    QList<LeaseNotificationSnapshot> snapshots;
    // The modulo keeps the start day between 1 and 28, valid in November, and varies paid cycles
    // and tenant names. No due date is given.
    for (int i = 0; i < 250; ++i)
        snapshots.append(
            {QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), core::DateTime::local(2024, 11, 1 + i % 28),
                i % 3, QStringLiteral("Tenant %1").arg(i % 7), std::nullopt});
    // One lease short of the 250 at which planning moves to the worker.
    const QList<LeaseNotificationSnapshot> below = snapshots.mid(0, 249);

    const NotificationSchedulePlan inline249 = runTask(compute.buildRollingPlan(policy, below, false));
    EXPECT_FALSE(compute.lastPlanRanInBackground());
    // Hands the worker function the same 249 leases directly, in transfer form, to show that
    // converting input and plan there and back changes nothing.
    TransferMap input {{"snapshots", TransferMap::array()}, {"useEthiopianCalendar", false},
        {"now", notificationIsoText(m_clock.now()).toStdString()}, {"policy", policy.toTransferMap()},
        {"immediate", false}};
    for (const LeaseNotificationSnapshot &snapshot : below)
        input["snapshots"].push_back(snapshot.toTransferMap());
    const NotificationSchedulePlan background249 = NotificationSchedulePlan::fromTransferMap(
        NotificationComputeScheduler::buildPlanInBackground(input));
    EXPECT_EQ(background249, inline249);

    const NotificationSchedulePlan worker250 = runTask(compute.buildRollingPlan(policy, snapshots, false));
    EXPECT_TRUE(compute.lastPlanRanInBackground());
    EXPECT_EQ(worker250.sourceLeaseCount, 250);
    EXPECT_EQ(
        worker250, NotificationSchedulePlanner::buildRollingPlan(m_clock.now(), policy, snapshots, false));

    const NotificationSchedulePlan empty = runTask(compute.buildRollingPlan(policy, {}, false));
    EXPECT_TRUE(empty.notifications.isEmpty());
    EXPECT_EQ(runTask(compute.showImmediateNotifications(policy, {}, false)), 0);
    // An object without the expected keys must throw and not pass for an empty plan.
    EXPECT_THROW(NotificationComputeScheduler::buildPlanInBackground(TransferMap::object()), std::exception);
}

} // namespace
