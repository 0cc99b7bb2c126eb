/*
 * Drives the notification plugin: prepares it once, replaces the pending lease reminders with a
 * new plan, shows summaries at once and cancels what is pending. The public operations await
 * initialize first, which lets concurrent callers share one attempt and also fixes the time zone
 * used for scheduling. Reconciling and cancelling sort the pending ids by ownsPendingRequest and
 * leave ids it does not claim alone. Long loops return to the event loop every few plugin calls so
 * that the interface stays responsive.
 */
#include "features/notifications/data/notification_service.h"

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/logger.h"

#include <QSet>
#include <QTimeZone>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace notifications {

namespace {

// Gives way to the event loop between batches of desktop calls.
QCoro::Task<> notificationYield()
{
    // A single-shot timer of 0 ms fires once control is back in the event loop, which lets waiting
    // events run first. It lives in the coroutine frame until the wait is over.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    // The timer awaiter: QCoro's queued signal awaiter would bind QTimer's private signal tag to null.
    co_await timer;
}

void reportNotificationException(const QString &error, const QString &logMessage)
{
    core::CrashReporter::instance().captureException(error, QString(), {{"log_message", logMessage.toStdString()}});
}

LocalNotification localNotificationOf(const NotificationScheduleData &data)
{
    return {data.id, data.title, data.body, data.payload()};
}

} // namespace

// One initialisation shared by every caller that arrives while it runs.
class NotificationService::Initialization : public QObject {
    Q_OBJECT

public:
    bool done = false;
    // Kept so that callers who waited get the same exception as the one who did the work.
    std::exception_ptr error;

signals:
    void finished();
};

NotificationService::NotificationService(LocalNotificationPlugin &plugin, core::Clock &clock, QObject *parent)
    : QObject(parent), m_plugin(plugin), m_clock(clock)
{
}

NotificationService::~NotificationService() = default;

// The first caller runs initializeInternal and the others wait for its signal; all of them then
// pass the check of shared->error. Each holds its own shared pointer, so the outcome stays
// readable after m_initialization has been reset.
QCoro::Task<> NotificationService::initialize()
{
    if (m_initialized)
        co_return;
    std::shared_ptr<Initialization> shared = m_initialization;
    if (!shared) {
        shared = std::make_shared<Initialization>();
        m_initialization = shared;
        try {
            co_await initializeInternal();
        } catch (...) {
            shared->error = std::current_exception();
        }
        // done is set and the member cleared before the signal goes out. After a failure
        // m_initialized is still false and no attempt is registered, so the next call begins a new
        // one.
        shared->done = true;
        if (m_initialization == shared)
            m_initialization.reset();
        emit shared->finished();
    } else if (!shared->done) {
        co_await qCoro(shared.get(), &Initialization::finished);
    }
    if (shared->error)
        std::rethrow_exception(shared->error);
}

QCoro::Task<> NotificationService::initializeInternal()
{
    // Runs ahead of the plugin, so every attempt resolves the zone again.
    configureLocalTimeZone();
    NotificationRegistration registration {QString::fromLatin1(appName), QString::fromLatin1(appUserModelId),
        QString::fromLatin1(toastActivatorGuid), QString::fromLatin1(iconFile),
        &onDidReceiveNotificationResponse};
    // A plugin that answers false is turned into an exception, so callers have one kind of failure
    // to handle.
    m_initialized = co_await m_plugin.initialize(std::move(registration));
    if (!m_initialized)
        throw std::runtime_error("Local notification plugin initialization failed.");
}

void NotificationService::configureLocalTimeZone()
{
    // UTC goes in first, so both early returns below leave a usable zone. The id and the name are
    // always set as a pair.
    m_zoneId = QByteArrayLiteral("UTC");
    m_timeZoneName = QStringLiteral("UTC");
    const QString identifier = m_plugin.localTimeZoneId().trimmed();
    if (identifier.isEmpty())
        return;
    if (!QTimeZone::isTimeZoneIdAvailable(identifier.toUtf8())) {
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("Unable to resolve the device IANA timezone. Using timezone package fallback."));
        return;
    }
    m_zoneId = identifier.toUtf8();
    m_timeZoneName = identifier;
}

QCoro::Task<bool> NotificationService::requestPermissions()
{
    // Permission is never refused here: the answer is true once initialisation succeeds, and a
    // failed initialisation throws instead of giving false.
    co_await initialize();
    co_return true;
}

QDateTime NotificationService::wallClockInLocalZone(const core::DateTime &value) const
{
    // The local clock fields are carried over as they are and labelled with m_zoneId, not
    // converted to it: a reminder for 09:00 local time becomes 09:00 in that zone.
    const core::DateTime local = value.toLocal();
    const QTime time(local.hour(), local.minute(), local.second(), local.millisecond());
    return QDateTime(local.date(), time, QTimeZone(m_zoneId));
}

QCoro::Task<bool> NotificationService::scheduleLeaseNotification(const NotificationScheduleData &notification)
{
    // A time equal to now counts as past. False means skipped, which the reconciliation counts
    // neither as scheduled nor as failed.
    if (!notification.scheduledDate.isAfter(m_clock.now()))
        co_return false;
    co_await m_plugin.schedule(
        localNotificationOf(notification), wallClockInLocalZone(notification.scheduledDate));
    co_return true;
}

// Cancels all the pending reminders that are ours and then schedules the whole plan, without
// comparing the two, so unchanged stays 0. One failing request is reported and counted, and the
// rest go on. The plan is taken by value because the coroutine reads it across suspensions. With
// five planned, one of them past and one colliding, a smooth run gives scheduled 3 and failed 1.
QCoro::Task<NotificationReconcileResult> NotificationService::reconcileLeaseNotifications(
    QList<NotificationScheduleData> planned)
{
    co_await initialize();
    const QList<int> pending = co_await m_plugin.pendingNotificationIds();
    QSet<int> foreign;
    QList<int> owned;
    for (const int id : pending) {
        if (NotificationScheduleData::ownsPendingRequest(id))
            owned.append(id);
        else
            foreign.insert(id);
    }
    NotificationReconcileResult result;
    int attempts = 0;
    for (const int id : owned) {
        try {
            co_await m_plugin.cancel(id);
            ++result.cancelled;
        } catch (const std::exception &error) {
            ++result.failed;
            reportNotificationException(QString::fromUtf8(error.what()),
                QStringLiteral("Failed to cancel stale lease notification %1.").arg(id));
        }
        // Attempts are counted, not successes, so a row of failures gives way to the event loop as
        // well.
        if (++attempts % 4 == 0)
            co_await notificationYield();
    }
    int handled = 0;
    for (const NotificationScheduleData &notification : planned) {
        // Scheduling under an id already pending for something else could replace it, so the
        // reminder is given up and counted as failed.
        if (foreign.contains(notification.id)) {
            const QString error = QStringLiteral(
                "Lease reminder ID %1 collides with a non-lease notification. The request was not replaced.")
                                      .arg(notification.id);
            reportNotificationException(error,
                QStringLiteral("Failed to schedule lease notification %1.").arg(notification.logicalKey));
            ++result.failed;
        } else {
            try {
                const bool scheduled = co_await scheduleLeaseNotification(notification);
                if (scheduled)
                    ++result.scheduled;
            } catch (const std::exception &error) {
                ++result.failed;
                reportNotificationException(QString::fromUtf8(error.what()),
                    QStringLiteral("Failed to schedule lease notification %1.").arg(notification.logicalKey));
            }
        }
        if (++handled % 4 == 0)
            co_await notificationYield();
    }
    co_return result;
}

QCoro::Task<int> NotificationService::showImmediateLeaseNotifications(
    QList<NotificationScheduleData> notifications)
{
    // Nothing to show means the plugin is not even initialised.
    if (notifications.isEmpty())
        co_return 0;
    co_await initialize();
    int shown = 0;
    int handled = 0;
    for (const NotificationScheduleData &notification : notifications) {
        try {
            co_await m_plugin.show(localNotificationOf(notification));
            // Counts only the summaries the plugin accepted: with one of three failing, the result
            // is 2.
            ++shown;
        } catch (const std::exception &error) {
            reportNotificationException(QString::fromUtf8(error.what()),
                QStringLiteral("Failed to show immediate lease summary %1.").arg(notification.logicalKey));
        }
        if (++handled % 3 == 0)
            co_await notificationYield();
    }
    co_return shown;
}

QCoro::Task<int> NotificationService::cancelLeaseNotifications()
{
    co_await initialize();
    const QList<int> pending = co_await m_plugin.pendingNotificationIds();
    int cancelled = 0;
    for (const int id : pending) {
        if (!NotificationScheduleData::ownsPendingRequest(id))
            continue;
        // An exception here is not caught as it is in the reconciliation: it reaches the caller
        // and the ids after it stay pending.
        co_await m_plugin.cancel(id);
        if (++cancelled % 4 == 0)
            co_await notificationYield();
    }
    co_return cancelled;
}

void NotificationService::onDidReceiveNotificationResponse(const QString &payload)
{
    core::Logger::log(QStringLiteral("Notification tapped: ") + payload, core::LogLevel::debug);
}

void NotificationService::onDidReceiveBackgroundNotificationResponse(const QString &payload)
{
    core::Logger::log(QStringLiteral("Background notification tapped: ") + payload, core::LogLevel::debug);
}

} // namespace notifications

#include "notification_service.moc"
