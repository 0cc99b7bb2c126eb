/*
 * Runs the desktop plugin and the notification service over a real D-Bus session bus, first with
 * no owner for the notification name, then with a listener that claims it. A reminder goes from
 * the service through the plugin and over the bus to the listener's Notify slot, which records it
 * for the test to compare. Both tests skip themselves unless an environment variable is set and
 * the session bus is connected. Their order counts: the first needs the name free, and the second
 * takes it without releasing it.
 */
#include "core/clock.h"
#include "features/notifications/data/freedesktop_notification_plugin.h"
#include "features/notifications/data/notification_service.h"
#include "features/notifications/domain/notification_schedule_planner.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>

using namespace notifications;
using namespace std::chrono_literals;

namespace {

// A small notification server on its own bus connection: it records what it is asked to show.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        qint64 atMs = 0;
    };

    explicit NotificationListener(QDBusConnection connection) : m_connection(std::move(connection)) { }

    // The object is exported before the name is claimed, so a client that sees the name finds
    // something to call. If the export fails, the name is not requested.
    bool start()
    {
        return m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QList<Shown> shown;

public slots:
    // QtDBus derives the D-Bus signature from these parameter types, so the ones the listener
    // ignores have to stay, or a client's call would find no matching slot.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(replacesId);
        Q_UNUSED(appIcon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(expireTimeout);
        shown.append({appName, summary, body, QDateTime::currentMSecsSinceEpoch()});
        // The size is read after the append, so ids start at 1; the desktop notification
        // specification does not allow 0.
        return uint(shown.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    void CloseNotification(uint id) { Q_UNUSED(id); }
    // QtDBus sends the return value first and the non-const reference parameters after it, which
    // makes the reply four strings.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("tavenor-tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("listener");
    }

private:
    QDBusConnection m_connection;
};

bool onPrivateSessionBus()
{
    return qEnvironmentVariableIsSet("TAVENOR_DBUS_TEST") && QDBusConnection::sessionBus().isConnected();
}

TEST(DesktopNotifications, WithoutANotificationServiceTheProgramSaysSoOnceAndGoesOn)
{
    if (!onPrivateSessionBus())
        GTEST_SKIP() << "runs on a private session bus (dbus-run-session)";
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications")));
    FreedesktopNotificationPlugin plugin(core::Clock::system());
    NotificationService service(plugin, core::Clock::system());
    runTask(service.initialize());
    EXPECT_FALSE(plugin.notificationServiceAvailable());
    // Scheduling still works; the reminder simply has nowhere to appear.
    runTask(plugin.schedule({1'400'000'000, QStringLiteral("t"), QStringLiteral("b"), {}},
        QDateTime::currentDateTime().addSecs(60)));
    EXPECT_EQ(runTask(plugin.pendingNotificationIds()), QList<int> {1'400'000'000});
    // The id scheduled above is one that ownsPendingRequest accepts, so it counts as a lease
    // reminder and one cancellation is reported.
    EXPECT_EQ(runTask(service.cancelLeaseNotifications()), 1);
}

TEST(DesktopNotifications, AReminderScheduledTwoSecondsAheadArrivesOnTime)
{
    if (!onPrivateSessionBus())
        GTEST_SKIP() << "runs on a private session bus (dbus-run-session)";
    // A named connection is separate from the shared sessionBus() one, so the listener has its own
    // address on the bus.
    QDBusConnection listenerBus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("listener"));
    ASSERT_TRUE(listenerBus.isConnected());
    NotificationListener listener(listenerBus);
    ASSERT_TRUE(listener.start());

    FreedesktopNotificationPlugin plugin(core::Clock::system());
    NotificationService service(plugin, core::Clock::system());
    runTask(service.initialize());
    ASSERT_TRUE(plugin.notificationServiceAvailable());

    // A reminder of the rolling plan, moved to two seconds from now.
    const core::DateTime now = core::Clock::system().now();
    NotificationSchedulePolicy policy;
    policy.horizonDays = 1;
    policy.timeZoneName = service.timeZoneName();
    // Due today with a horizon of one day, so the plan has an entry whatever the hour: before nine
    // the first is today's, after nine it is tomorrow's overdue one.
    const LeaseNotificationSnapshot lease {QStringLiteral("c1"), core::DateTime::local(2024, 1, 1), 0,
        QStringLiteral("Almaz"), core::DateTime::localMidnight(now.date())};
    QList<NotificationScheduleData> plan
        = NotificationSchedulePlanner::buildRollingPlan(now, policy, {lease}, false).notifications.mid(0, 1);
    ASSERT_EQ(plan.size(), 1);
    plan[0].scheduledDate = now.addMicroseconds(2 * core::DateTime::microsPerSecond);
    const NotificationReconcileResult result = runTask(service.reconcileLeaseNotifications(plan));
    EXPECT_EQ(result.scheduled, 1);

    // The clock starts after reconciling, when part of the two seconds may already be gone; the
    // lower bound of 1500 ms leaves half a second for that.
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(waitUntil([&] { return !listener.shown.isEmpty(); }, 10s));
    EXPECT_GE(elapsed.elapsed(), 1500);
    EXPECT_LE(elapsed.elapsed(), 10000);
    EXPECT_EQ(listener.shown[0].appName, QStringLiteral("Tavenor"));
    EXPECT_EQ(listener.shown[0].summary, plan[0].title);
    EXPECT_EQ(listener.shown[0].body, plan[0].body);
    EXPECT_TRUE(listener.shown[0].body.endsWith(QStringLiteral(" Almaz.")));
    EXPECT_TRUE(runTask(plugin.pendingNotificationIds()).isEmpty());
}

} // namespace

#include "desktop_notifications_test.moc"
