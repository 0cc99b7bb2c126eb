/*
 * Turns requests to plan lease reminders into runs that never overlap. A request raises a counter
 * and joins the drain in flight or starts one; the drain calls scheduleOnce until it has caught up
 * with the counter, then wakes the waiters through its finished signal. A run reads the settings,
 * asks for permission, loads the lease snapshots and passes them to the compute scheduler. A
 * cancellation raises an epoch that the run compares after loading and after showing summaries,
 * then waits for the drain before it clears the pending reminders.
 */
#include "features/notifications/data/notification_repository_impl.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"

#include <QElapsedTimer>

#include <qcoro/qcorosignal.h>

namespace notifications {

// The drain in flight: every request made while it runs waits for the same end.
class NotificationRepositoryImpl::Drain : public QObject {
    Q_OBJECT

public:
    bool done = false;

signals:
    void finished();
};

// The service and the clock are held by reference, here and for building m_compute, so both must
// outlive this object.
NotificationRepositoryImpl::NotificationRepositoryImpl(NotificationService &service,
    std::shared_ptr<LeaseNotificationSource> source, std::shared_ptr<NotificationSettingsSource> settings,
    core::Clock &clock, QObject *parent)
    : QObject(parent), m_service(service), m_source(std::move(source)), m_settings(std::move(settings)),
      m_clock(clock), m_compute(service, clock)
{
}

NotificationRepositoryImpl::~NotificationRepositoryImpl() = default;

NotificationSchedulePolicy NotificationRepositoryImpl::policyFor(int dueSoonDays, const QString &timeZoneName)
{
    NotificationSchedulePolicy policy;
    // The horizon is never shorter than 7 days: dueSoonDays 3 gives 7, dueSoonDays 14 gives 14.
    policy.horizonDays = dueSoonDays > 7 ? dueSoonDays : 7;
    policy.dueSoonDays = dueSoonDays;
    policy.reminderHour = 9;
    policy.reminderMinute = 0;
    policy.maxPendingNotifications = 96;
    policy.previewNameCount = 2;
    policy.isolateThreshold = 250;
    policy.timeZoneName = timeZoneName;
    return policy;
}

QCoro::Task<> NotificationRepositoryImpl::initializeNotifications()
{
    return m_service.initialize();
}

QCoro::Task<> NotificationRepositoryImpl::scheduleAllDueNotifications(bool showImmediate)
{
    ++m_requestCounter;
    // The flag is only ever raised here, so a later request without summaries does not take back
    // an earlier one that asked for them.
    if (showImmediate)
        m_pendingShowImmediate = true;
    std::shared_ptr<Drain> drain = m_drain;
    if (!drain) {
        drain = std::make_shared<Drain>();
        m_drain = drain;
        // The task is not awaited: a QCoro task starts at once and goes on by itself after its
        // handle is dropped. It may even end before this call returns, hence the test of done
        // below; waiting then would be for a signal already sent.
        drainRequests(drain);
    }
    if (!drain->done)
        co_await qCoro(drain.get(), &Drain::finished);
}

QCoro::Task<> NotificationRepositoryImpl::drainRequests(std::shared_ptr<Drain> drain)
{
    quint64 handled = 0;
    while (handled != m_requestCounter) {
        // The target is read before the run, so requests made during it leave the counter ahead.
        // With the counter at 1, two requests during the first run raise it to 3; handled becomes
        // 1, and one more run with target 3 serves both.
        const quint64 target = m_requestCounter;
        const bool showImmediate = std::exchange(m_pendingShowImmediate, false);
        try {
            co_await scheduleOnce(showImmediate, m_cancelEpoch);
        } catch (const std::exception &error) {
            core::CrashReporter::instance().captureException(QString::fromUtf8(error.what()), QString(),
                {{"log_message", "Lease notification reconciliation failed."}});
        }
        ++m_completedRuns;
        // A run that threw counts as handled too; it is reported and not repeated until another
        // request comes.
        handled = target;
    }
    // done is set and m_drain released before the signal, so a waiter that resumes and asks again
    // starts a new drain instead of joining this ended one. The parameter keeps the object alive
    // through the emit.
    drain->done = true;
    if (m_drain == drain)
        m_drain.reset();
    emit drain->finished();
}

QCoro::Task<> NotificationRepositoryImpl::scheduleOnce(bool showImmediate, quint64 cancelEpoch)
{
    co_await m_service.initialize();
    const NotificationSettings settings = co_await m_settings->getSettings();
    bool permitted = false;
    if (settings.notificationsEnabled) {
        permitted = co_await m_service.requestPermissions();
        // A refusal is asked about a second time only when the caller wants summaries shown now.
        if (!permitted && showImmediate)
            permitted = co_await m_service.requestPermissions();
    }
    if (!settings.notificationsEnabled || !permitted) {
        // Switching notifications off or refusing them also removes the reminders left pending by
        // earlier runs.
        co_await m_service.cancelLeaseNotifications();
        co_return;
    }
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QList<LeaseNotificationSnapshot> snapshots = co_await m_source->loadOpenLeaseSnapshots();
    const qint64 sourceMs = stopwatch.elapsed();
    // A cancellation asked for meanwhile (a sign-out) wins: nothing of this run is shown or scheduled.
    if (cancelEpoch != m_cancelEpoch)
        co_return;
    const NotificationSchedulePolicy policy = policyFor(settings.dueSoonDays, m_service.timeZoneName());
    if (showImmediate) {
        const int shown
            = co_await m_compute.showImmediateNotifications(policy, snapshots, settings.useEthiopianCalendar);
        core::Logger::log(QStringLiteral("Displayed %1 grouped lease notification summaries.").arg(shown));
        if (cancelEpoch != m_cancelEpoch)
            co_return;
    }
    const NotificationReconcileResult result
        = co_await m_compute.reconcileRollingSchedule(policy, snapshots, settings.useEthiopianCalendar);
    // Includes the time spent showing immediate summaries. With the source done at 120 ms and this
    // point reached at 200 ms, it is 80 ms; settings and permission come before the stopwatch
    // starts and are not measured.
    const qint64 reconcileMs = stopwatch.elapsed() - sourceMs;
    const qint64 totalMs = stopwatch.elapsed();
    core::Logger::log(
        QStringLiteral("Lease reminders reconciled: scheduled=%1, cancelled=%2, unchanged=%3, failed=%4, "
                       "snapshots=%5, source_ms=%6 reconcile_ms=%7 total_ms=%8.")
            .arg(result.scheduled)
            .arg(result.cancelled)
            .arg(result.unchanged)
            .arg(result.failed)
            .arg(snapshots.size())
            .arg(sourceMs)
            .arg(reconcileMs)
            .arg(totalMs),
        result.failed != 0 ? core::LogLevel::warning : core::LogLevel::info);
}

QCoro::Task<> NotificationRepositoryImpl::cancelAllNotifications()
{
    // A run in flight must not schedule the previous user's reminders after this cancellation.
    ++m_cancelEpoch;
    // The epoch does not stop a reconciliation that has already begun, so the cancel below has to
    // come after the drain's end, or that run could still add reminders behind it.
    if (std::shared_ptr<Drain> drain = m_drain; drain && !drain->done)
        co_await qCoro(drain.get(), &Drain::finished);
    co_await m_service.cancelLeaseNotifications();
}

} // namespace notifications

#include "notification_repository_impl.moc"
