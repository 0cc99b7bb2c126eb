/*
 * Drives the repository, and the event handler on top of it, through the real notification service
 * with a fake plugin, a fake clock and data sources that tests control. The lease source can be
 * held at a gate, which freezes a run halfway while further requests or a sign-out arrive.
 * Outcomes are read from load and run counters, from the plugin's pending and shown lists and from
 * the breadcrumbs and events of a local crash reporter. The fixture installs that reporter before
 * each test and takes it out afterwards.
 */
#include "core/app_lifecycle_handler.h"
#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/local_crash_reporter.h"
#include "core/service_registry.h"
#include "features/notifications/data/notification_repository_impl.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "notifications/fake_notification_plugin.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

using namespace notifications;
using namespace notificationtest;
using namespace std::chrono_literals;

namespace {

// Opens when a test says so.
class SourceGate : public QObject {
    Q_OBJECT
public:
    // The signal is not remembered: a waiter that comes after it would wait for the next one.
    // Tests therefore open the gate once loads shows that the source has been entered.
    void open() { emit opened(); }
signals:
    void opened();
};

class FakeLeaseSource final : public LeaseNotificationSource {
public:
    QCoro::Task<QList<LeaseNotificationSnapshot>> loadOpenLeaseSnapshots() override
    {
        // Counted before the hold and the failure, so a test can tell that a run has reached its
        // data even while it is stuck there.
        ++loads;
        if (holdNext) {
            // Cleared before waiting, so one hold stops one load and the run that follows goes
            // straight through.
            holdNext = false;
            co_await qCoro(&gate, &SourceGate::opened);
        }
        if (fail)
            throw std::logic_error("Cannot schedule lease notifications without a user.");
        // A copy: the member must survive the return.
        QList<LeaseNotificationSnapshot> copy = snapshots;
        co_return copy;
    }

    QList<LeaseNotificationSnapshot> snapshots;
    SourceGate gate;
    bool holdNext = false;
    bool fail = false;
    int loads = 0;
};

class FakeSettingsSource final : public NotificationSettingsSource {
public:
    QCoro::Task<NotificationSettings> getSettings() override
    {
        NotificationSettings copy = settings;
        co_return copy;
    }
    NotificationSettings settings;
};

class NotificationRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::CrashReporter::install(m_reporter);
        // One lease due tomorrow: a due-soon summary now, reminders on the following days.
        m_source->snapshots = {{QStringLiteral("c1"), core::DateTime::local(2024, 1, 1), 0, QStringLiteral("Almaz"),
            core::DateTime::local(2025, 1, 16)}};
    }
    void TearDown() override { core::CrashReporter::install(nullptr); }

    // Counts events, not occurrences: message, first exception and extra data are joined into one
    // text, so an event that mentions the text twice still counts once.
    int reportsWith(const QString &text) const
    {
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
    QStringList breadcrumbsStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const core::Breadcrumb &crumb : m_reporter->breadcrumbTrail()) {
            if (crumb.message.startsWith(prefix))
                found.append(crumb.message);
        }
        return found;
    }

    // The order of these members matters. The plugin, service and repository are built from those
    // declared before them and keep using them, and destruction runs in reverse, so the repository
    // goes before the clock. Eight o'clock is an hour before the daily reminder time, so today
    // still gets a reminder.
    core::FakeClock m_clock {core::DateTime::local(2025, 1, 15, 8)};
    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
    FakeNotificationPlugin m_plugin {m_clock};
    NotificationService m_service {m_plugin, m_clock};
    std::shared_ptr<FakeLeaseSource> m_source = std::make_shared<FakeLeaseSource>();
    std::shared_ptr<FakeSettingsSource> m_settings = std::make_shared<FakeSettingsSource>();
    std::shared_ptr<NotificationRepositoryImpl> m_repository
        = std::make_shared<NotificationRepositoryImpl>(m_service, m_source, m_settings, m_clock);
};

TEST_F(NotificationRepositoryTest, CoalescesRequestsMadeDuringARunIntoOneMore)
{
    m_source->holdNext = true;
    int finished = 0;
    // The inner lambda captures nothing and takes its data as parameters. The lambda object is
    // gone when the statement ends, so captures would dangle after the first suspension, while
    // parameters live in the coroutine's own frame. A QCoro task starts at once and continues
    // after its Task object is dropped.
    const auto request = [&](bool immediate) {
        [](NotificationRepositoryImpl &repository, bool immediate, int &finished) -> QCoro::Task<> {
            co_await repository.scheduleAllDueNotifications(immediate);
            ++finished;
        }(*m_repository, immediate, finished);
    };
    request(false);
    ASSERT_TRUE(waitUntil([&] { return m_source->loads == 1; }));
    request(false);
    // The immediate request stands between two plain ones, so the merged run has to keep the flag
    // even though a later request does not ask for it.
    request(true);
    request(false);
    drainEvents();
    // Requests that joined the held run must not complete early; all four finish only after the
    // gate opens.
    EXPECT_EQ(finished, 0);
    m_source->gate.open();
    ASSERT_TRUE(waitUntil([&] { return finished == 4; }));
    EXPECT_EQ(m_repository->completedRuns(), 2);
    EXPECT_EQ(m_source->loads, 2);
    // Only the second run showed the immediate summary.
    ASSERT_EQ(m_plugin.shown.size(), 1);
    EXPECT_EQ(m_plugin.shown[0].title, QStringLiteral("Payment due soon"));
    EXPECT_EQ(breadcrumbsStartingWith(QStringLiteral("Displayed ")),
        QStringList {QStringLiteral("Displayed 1 grouped lease notification summaries.")});
    const QStringList reconciled = breadcrumbsStartingWith(QStringLiteral("Lease reminders reconciled: "));
    // Scheduled=8 comes from the one lease due tomorrow: due soon on day 0, due today on day 1 and
    // overdue on days 2 to 7. The second run replaces that whole set, hence eight cancelled and
    // eight scheduled again.
    ASSERT_EQ(reconciled.size(), 2);
    EXPECT_TRUE(
        reconciled[0].startsWith(QStringLiteral("Lease reminders reconciled: scheduled=8, cancelled=0, "
                                                "unchanged=0, failed=0, snapshots=1, source_ms=")))
        << reconciled[0].toStdString();
    EXPECT_TRUE(reconciled[1].contains(QStringLiteral("scheduled=8, cancelled=8")));
}

TEST_F(NotificationRepositoryTest, SwitchedOffNotificationsCancelEveryOwnedReminder)
{
    runTask(m_repository->scheduleAllDueNotifications(false));
    EXPECT_FALSE(m_plugin.pending.isEmpty());
    // An id outside the reminders' own range. It has to survive, because switching reminders off
    // may not remove anyone else's notifications.
    m_plugin.pending.insert(42, {});
    m_settings->settings.notificationsEnabled = false;
    const int loads = m_source->loads;
    runTask(m_repository->scheduleAllDueNotifications(true));
    EXPECT_EQ(m_plugin.pending.keys(), QList<int> {42});
    // With notifications off the run stops short of the lease data, and even an immediate request
    // shows nothing.
    EXPECT_EQ(m_source->loads, loads);
    EXPECT_TRUE(m_plugin.shown.isEmpty());
}

TEST_F(NotificationRepositoryTest, BuildsThePolicyFromTheDueSoonWindow)
{
    // The horizon follows the window but stays at seven days or more: 3 gives 7, while 10 and 15
    // are kept. A horizon shorter than the window would leave part of it unplanned.
    for (const auto &[window, horizon] : {std::pair {3, 7}, {10, 10}, {15, 15}}) {
        const NotificationSchedulePolicy policy
            = NotificationRepositoryImpl::policyFor(window, QStringLiteral("UTC"));
        EXPECT_EQ(policy.horizonDays, horizon);
        EXPECT_EQ(policy.dueSoonDays, window);
        EXPECT_EQ(policy.reminderHour, 9);
        EXPECT_EQ(policy.maxPendingNotifications, 96);
        EXPECT_EQ(policy.previewNameCount, 2);
        EXPECT_EQ(policy.isolateThreshold, 250);
    }
}

TEST_F(NotificationRepositoryTest, AFailedRunIsReportedOnceAndTheCallerStillCompletes)
{
    m_source->fail = true;
    // The source throws inside the run. The caller's task still ends normally, and the failure
    // shows up as a single reported event.
    EXPECT_NO_THROW(runTask(m_repository->scheduleAllDueNotifications(false)));
    EXPECT_EQ(reportsWith(QStringLiteral("Lease notification reconciliation failed.")), 1);
    m_source->fail = false;
    m_plugin.initialized = true;
    m_plugin.pending.insert(1'400'000'000, {});
    // The plugin refuses to cancel this owned reminder. The run carries on, counts it as failed=1
    // and reports that as a message event, not as an exception.
    m_plugin.failCancel.insert(1'400'000'000);
    runTask(m_repository->scheduleAllDueNotifications(false));
    bool warned = false;
    for (const core::CrashEvent &event : m_reporter->events())
        warned = warned
            || (event.kind == core::CrashEventKind::message && event.message->contains(QStringLiteral("failed=1")));
    EXPECT_TRUE(warned);
}

// If the cancellation ran at once, the held run would schedule its reminders afterwards and leave
// them behind for a user who asked for none.
TEST_F(NotificationRepositoryTest, CancellingWaitsForTheRunInFlightSoNothingIsLeftScheduled)
{
    m_source->holdNext = true;
    bool scheduled = false;
    [](NotificationRepositoryImpl &repository, bool &done) -> QCoro::Task<> {
        co_await repository.scheduleAllDueNotifications(false);
        done = true;
    }(*m_repository, scheduled);
    ASSERT_TRUE(waitUntil([&] { return m_source->loads == 1; }));
    bool cancelled = false;
    [](NotificationRepositoryImpl &repository, bool &done) -> QCoro::Task<> {
        co_await repository.cancelAllNotifications();
        done = true;
    }(*m_repository, cancelled);
    drainEvents();
    EXPECT_FALSE(cancelled);
    m_source->gate.open();
    ASSERT_TRUE(waitUntil([&] { return scheduled && cancelled; }));
    EXPECT_TRUE(m_plugin.pending.isEmpty());
}

class NotificationEventHandlerTest : public NotificationRepositoryTest {
protected:
    // The handler is built on first use, so each test calls this before it publishes; an event
    // sent earlier would have no handler to receive it.
    NotificationEventHandler &handler()
    {
        if (!m_handler)
            m_handler = std::make_unique<NotificationEventHandler>(
                std::make_shared<ScheduleDueNotificationsUseCase>(m_repository),
                std::make_shared<CancelAllNotificationsUseCase>(m_repository), m_bus, m_changes, m_clock);
        return *m_handler;
    }

    core::EventBus m_bus;
    core::DataChangeNotifier m_changes {m_clock};
    // Declared last so that it is destroyed first, while the bus, notifier and clock it was given
    // still exist.
    std::unique_ptr<NotificationEventHandler> m_handler;
};

TEST_F(NotificationEventHandlerTest, DebouncesDataChangesIntoOneRePlan)
{
    handler();
    // Batches arrive at 0, 300 and 600 ms, each restarting the 750 ms wait. The loop leaves the
    // clock at 900, so adding 449 gives 1349, just short of 600 + 750 = 1350. Events are drained
    // before each advance so that a batch is handled at its own time.
    for (int i = 0; i < 3; ++i) {
        m_changes.notifyBatch({core::DataType::lease});
        drainEvents();
        m_clock.advance(300ms);
    }
    // 750 ms after the third batch, not before.
    m_clock.advance(449ms);
    drainEvents();
    EXPECT_EQ(m_source->loads, 0);
    m_clock.advance(1ms);
    // Waiting for idle as well as the load lets the whole run finish before the next part begins.
    ASSERT_TRUE(waitUntil([&] { return m_source->loads == 1 && handler().isIdle(); }));

    // A log change does not affect reminders, so a full second, longer than the debounce, must
    // pass without a load.
    m_changes.notifyBatch({core::DataType::log});
    drainEvents();
    m_clock.advance(1s);
    drainEvents();
    EXPECT_EQ(m_source->loads, 1);
}

TEST_F(NotificationEventHandlerTest, ASignOutCancelsAWaitingRePlanAndRunsAfterAQueuedOne)
{
    handler();
    m_bus.publish(core::UserLoggedInEvent {});
    drainEvents();
    m_clock.advance(100ms);
    m_bus.publish(core::UserLoggedOutEvent {});
    drainEvents();
    // The login's re-plan had 650 ms left at sign-out. A second goes well past that, so no load
    // proves that it was dropped and not merely late.
    m_clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return handler().isIdle(); }));
    EXPECT_EQ(m_source->loads, 0);
    EXPECT_EQ(breadcrumbsStartingWith(QStringLiteral("Lease reminders cleared")).size(), 1);

    // The re-plan already fired and waits on its data; the cancellation follows it.
    m_source->holdNext = true;
    m_bus.publish(core::SessionRefreshedEvent {});
    drainEvents();
    m_clock.advance(750ms);
    ASSERT_TRUE(waitUntil([&] { return m_source->loads == 1; }));
    m_bus.publish(core::UserLoggedOutEvent {});
    drainEvents();
    // Still the one from the first sign-out: the new cancellation waits behind the held re-plan.
    // Had it gone first, the re-plan would have filled the pending list again.
    EXPECT_EQ(breadcrumbsStartingWith(QStringLiteral("Lease reminders cleared")).size(), 1);
    m_source->gate.open();
    ASSERT_TRUE(waitUntil([&] { return handler().isIdle(); }));
    EXPECT_EQ(breadcrumbsStartingWith(QStringLiteral("Lease reminders cleared")).size(), 2);
    EXPECT_TRUE(m_plugin.pending.isEmpty());
}

TEST_F(NotificationEventHandlerTest, StartsTheServicesOnceAndCancelsWithoutAUser)
{
    class NoUser final : public core::SessionUserSource {
    public:
        QString currentUserId() const override { return userId; }
        QString userId;
    } session;
    core::ServiceRegistry registry;
    // The fixture's unique_ptr owns the handler, so this shared_ptr gets a deleter that does
    // nothing; the usual one would delete the handler twice.
    registry.registerLazySingleton<NotificationEventHandler>([this] {
        return std::shared_ptr<NotificationEventHandler>(&handler(), [](NotificationEventHandler *) {});
    });
    registry.registerLazySingleton<InitializeNotificationsUseCase>(
        [this] { return std::make_shared<InitializeNotificationsUseCase>(m_repository); });
    registry.registerLazySingleton<ScheduleDueNotificationsUseCase>(
        [this] { return std::make_shared<ScheduleDueNotificationsUseCase>(m_repository); });
    registry.registerLazySingleton<CancelAllNotificationsUseCase>(
        [this] { return std::make_shared<CancelAllNotificationsUseCase>(m_repository); });

    m_plugin.initialized = true;
    // A reminder left from an earlier session, with an owned id. Starting without a user must
    // clear it and must not read any lease data.
    m_plugin.pending.insert(1'400'000'004, {});
    AppInitializer initializer(registry, session);
    initializer.startServices();
    initializer.startServices();
    ASSERT_TRUE(waitUntil([&] { return m_plugin.pending.isEmpty(); }));
    EXPECT_EQ(m_plugin.initializations, 1);
    EXPECT_EQ(m_source->loads, 0);

    session.userId = QStringLiteral("u1");
    AppInitializer signedIn(registry, session);
    signedIn.startServices();
    ASSERT_TRUE(waitUntil([&] { return m_source->loads == 1; }));
    // The run finishes before the fixture goes.
    ASSERT_TRUE(waitUntil([&] { return m_repository->completedRuns() == 1; }));
    drainEvents();
}

} // namespace

#include "notification_repository_test.moc"
