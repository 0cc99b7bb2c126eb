/*
 * Shows notifications through the session bus and keeps future ones in memory until they are due.
 * Scheduling and cancelling change one table and then rearm a single timer for its earliest entry;
 * when the timer fires, due entries leave the table, go to the desktop, and the timer is set
 * again. The desktop's reply gives an id under which the payload is kept, so that a later click
 * can be matched to it. Initialization has to come first, because it stores the registration and
 * finds the service.
 */
#include "features/notifications/data/freedesktop_notification_plugin.h"

#include "core/clock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace notifications {

namespace {

constexpr const char *desktopNotificationInterface = "org.freedesktop.Notifications";
// How long a reminder stays on screen.
constexpr int desktopLongDisplayMs = 25'000;

} // namespace

FreedesktopNotificationPlugin::FreedesktopNotificationPlugin(core::Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
}

FreedesktopNotificationPlugin::~FreedesktopNotificationPlugin() = default;

QCoro::Task<bool> FreedesktopNotificationPlugin::initialize(NotificationRegistration registration)
{
    // Stored before the click signal is connected, as the click handler reads the callback from
    // it.
    m_registration = std::move(registration);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportUnavailableOnce(QStringLiteral("no session bus"));
    } else {
        QDBusConnectionInterface *names = bus.interface();
        const QString name = QString::fromLatin1(service);
        const bool registered = names && names->isServiceRegistered(name).value();
        // An activatable service need not be running yet: the bus starts it on the first call, so
        // it counts as available.
        const bool activatable = names && names->activatableServiceNames().value().contains(name);
        m_serviceAvailable = registered || activatable;
        if (m_serviceAvailable) {
            m_desktop = true;
            // The connection is made by text, so the slot's signature has to stay in step with the
            // signal's arguments, an unsigned id and a string.
            bus.connect(name, QString::fromLatin1(path), QString::fromLatin1(desktopNotificationInterface),
                QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        } else {
            reportUnavailableOnce(QStringLiteral("no notification service on the session bus"));
        }
    }
    // Set even when no service was found, so scheduling, listing and cancelling work without a
    // desktop to show anything.
    m_initialized = true;
    co_return true;
}

// Start-up and failed sends share one flag, so only the first reason is logged.
void FreedesktopNotificationPlugin::reportUnavailableOnce(const QString &reason)
{
    if (m_unavailableReported)
        return;
    m_unavailableReported = true;
    qWarning().noquote() << QStringLiteral(
        "Desktop notifications are not shown (%1); rent reminders stay in the "
        "application.")
                                .arg(reason);
}

void FreedesktopNotificationPlugin::requireInitialized() const
{
    if (!m_initialized)
        throw std::logic_error("The local notification plug-in is not initialised.");
}

QCoro::Task<QList<int>> FreedesktopNotificationPlugin::pendingNotificationIds()
{
    requireInitialized();
    co_return m_scheduled.keys();
}

// An unknown id changes nothing. The timer is set again because the removed entry may have been
// the one it waited for.
QCoro::Task<> FreedesktopNotificationPlugin::cancel(int id)
{
    requireInitialized();
    m_scheduled.remove(id);
    rearm();
    co_return;
}

QCoro::Task<> FreedesktopNotificationPlugin::schedule(LocalNotification notification, QDateTime fireAt)
{
    requireInitialized();
    const qint64 fireAtMicros = fireAt.toMSecsSinceEpoch() * 1000;
    // A time equal to now is refused too.
    if (fireAtMicros <= m_clock.nowMicrosecondsSinceEpoch())
        throw std::invalid_argument("The scheduled date must be in the future.");
    const int id = notification.id;
    // An id already scheduled is replaced, so each id has at most one pending entry.
    m_scheduled.insert(id, Scheduled {std::move(notification), fireAtMicros});
    rearm();
    co_return;
}

QCoro::Task<> FreedesktopNotificationPlugin::show(LocalNotification notification)
{
    requireInitialized();
    sendToDesktop(notification);
    co_return;
}

QString FreedesktopNotificationPlugin::localTimeZoneId() const
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

void FreedesktopNotificationPlugin::rearm()
{
    // The old timer goes first, so an empty table leaves none running.
    m_timer.reset();
    if (m_scheduled.isEmpty())
        return;
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const Scheduled &entry : std::as_const(m_scheduled))
        earliest = qMin(earliest, entry.fireAtMicros);
    // Microseconds are rounded up to whole milliseconds so the timer does not aim before the due
    // time: 1,500 left gives (1,500 + 999) / 1,000 = 2 ms. An overdue entry gives 0, and one five
    // minutes away waits only 60,000 ms, after which nothing is due and the timer is set again.
    const qint64 waitMs
        = std::clamp<qint64>((earliest - m_clock.nowMicrosecondsSinceEpoch() + 999) / 1000, 0, maximumWaitMs);
    m_timer = m_clock.start(std::chrono::milliseconds(waitMs), [this] { fireDue(); });
}

void FreedesktopNotificationPlugin::fireDue()
{
    const qint64 now = m_clock.nowMicrosecondsSinceEpoch();
    QList<Scheduled> due;
    for (auto it = m_scheduled.begin(); it != m_scheduled.end();) {
        if (it->fireAtMicros <= now) {
            due.append(*it);
            // Erasing returns the next position, so the iterator must not be advanced as well.
            // Entries leave the table before they are sent, so none is shown twice.
            it = m_scheduled.erase(it);
        } else {
            ++it;
        }
    }
    // The hash has no useful order; sorting shows reminders that fell due together, as after a
    // suspend, from oldest to newest.
    std::sort(due.begin(), due.end(),
        [](const Scheduled &a, const Scheduled &b) { return a.fireAtMicros < b.fireAtMicros; });
    for (const Scheduled &entry : due)
        sendToDesktop(entry.notification);
    rearm();
}

void FreedesktopNotificationPlugin::sendToDesktop(const LocalNotification &notification)
{
    // Without a service the notification is dropped here, and a due one has already left the
    // table.
    if (!m_desktop)
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_registration.appUserModelId);
    hints.insert(QStringLiteral("x-tavenor-id"), notification.id);
    // Order and types must match the Notify call: the 0 has to be unsigned and asks for a new
    // notification instead of replacing one, and the action list pairs a key with its caption.
    const QList<QVariant> arguments {m_registration.appName, uint(0), m_registration.iconFile,
        notification.title, notification.body,
        QStringList {QStringLiteral("default"), QStringLiteral("Open")}, hints, desktopLongDisplayMs};
    // A plain asynchronous call: no introspection, so nothing waits on the notification server.
    QDBusMessage message
        = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
            QString::fromLatin1(desktopNotificationInterface), QStringLiteral("Notify"));
    message.setArguments(arguments);
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message);
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    // Copied because the caller's notification may be gone when the reply arrives.
    const QString payload = notification.payload;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, payload](QDBusPendingCallWatcher *finished) {
            const QDBusPendingReply<uint> reply = *finished;
            finished->deleteLater();
            if (reply.isError()) {
                reportUnavailableOnce(reply.error().message());
                return;
            }
            m_shownPayloads.insert(reply.value(), payload);
        });
}

void FreedesktopNotificationPlugin::onActionInvoked(uint desktopId, const QString &actionKey)
{
    Q_UNUSED(actionKey);
    // The signal also arrives for other programs' notifications; an id not recorded from a reply
    // is ignored. Whichever action was invoked, the response is the same.
    const auto it = m_shownPayloads.constFind(desktopId);
    if (it == m_shownPayloads.constEnd())
        return;
    if (m_registration.onResponse)
        m_registration.onResponse(*it);
}

} // namespace notifications
