/*
 * Keeps one realtime subscription on a user's row open and turns its update messages into a stream
 * of users. Starting a watch creates the broadcast and opens a channel, whose row changes are
 * parsed and sent to the stream. A failed or timed-out channel schedules a delayed reopening,
 * which replaces the channel while the broadcast, and so the caller's stream, stays the same. The
 * stored user id marks a running watch: the delayed steps check it again before they act, so
 * stopping has to clear it.
 */
#include "features/auth/data/services/user_realtime_service.h"

#include "store/realtime_channel.h"
#include "store/realtime_client.h"

#include <QDebug>
#include <QMetaEnum>

namespace auth {

namespace {

QString statusName(store::RealtimeChannel::Status status)
{
    // valueToKey returns null for a number that is no enumerator; the name is then an empty
    // string.
    return QString::fromLatin1(QMetaEnum::fromType<store::RealtimeChannel::Status>().valueToKey(int(status)));
}

} // namespace

UserRealtimeService::UserRealtimeService(store::RealtimeClient &realtime, core::Clock &clock, QObject *parent)
    : QObject(parent), m_realtime(realtime), m_clock(clock)
{
}

UserRealtimeService::~UserRealtimeService()
{
    m_reconnectTimer.reset();
    removeChannel();
}

core::Stream<core::User> UserRealtimeService::startListening(const QString &userId)
{
    stopListening();
    // The id and the broadcast are set before the channel opens, because a failure status
    // reconnects only when both are there.
    m_userId = userId;
    m_users = std::make_unique<core::Broadcast<core::User>>();
    openChannel(userId);
    return m_users->stream();
}

void UserRealtimeService::stopListening()
{
    // With the id cleared, a reconnect already queued finds no match and opens nothing. A second
    // call in a row finds nothing left to close.
    m_reconnectTimer.reset();
    m_userId.reset();
    removeChannel();
    if (m_users && !m_users->isClosed())
        m_users->close();
    m_users.reset();
    qInfo().noquote() << QStringLiteral("\U0001F50C [UserRealtime] Stopped listening");
}

void UserRealtimeService::removeChannel()
{
    // The QPointer turns null if the channel was destroyed elsewhere, so no dangling pointer is
    // handed over.
    if (m_channel)
        m_realtime.removeChannel(m_channel);
    m_channel = nullptr;
}

void UserRealtimeService::openChannel(const QString &userId)
{
    // The failed channel goes, so each update of the row arrives once.
    removeChannel();
    store::RealtimeChannel *channel = m_realtime.channel(QStringLiteral("public:users:id=eq.") + userId);
    m_channel = channel;
    channel->onPostgresChanges({QStringLiteral("UPDATE"), QStringLiteral("public"), QStringLiteral("users"),
        QStringLiteral("user_id=eq.") + userId});
    // Both signals are connected before subscribe(), so that no early status or change is missed.
    connect(channel, &store::RealtimeChannel::postgresChange, this, &UserRealtimeService::receive);
    connect(channel, &store::RealtimeChannel::statusChanged, this,
        [this, channel](store::RealtimeChannel::Status status, const QString &error) {
            // A late status from a replaced channel must not schedule a reconnect or clear the
            // timer of the current one.
            if (channel != m_channel)
                return;
            qInfo().noquote() << "[UserRealtime] Subscription status: " + statusName(status)
                    + (error.isEmpty() ? QString() : QStringLiteral(" ") + error);
            if (status == store::RealtimeChannel::Status::channelError
                || status == store::RealtimeChannel::Status::timedOut) {
                qInfo().noquote() << "[UserRealtime] Connection issue. Status: " + statusName(status);
                scheduleReconnect();
            } else if (status == store::RealtimeChannel::Status::subscribed) {
                qInfo().noquote() << "[UserRealtime] Successfully subscribed";
                m_reconnectTimer.reset();
            }
        });
    channel->subscribe();
}

void UserRealtimeService::scheduleReconnect()
{
    m_reconnectTimer.reset();
    if (!m_userId || !m_users || m_users->isClosed())
        return;
    qInfo().noquote() << "[UserRealtime] Scheduling reconnection in 5 seconds...";
    m_reconnectTimer = m_clock.start(reconnectDelay, [this] {
        // The timer's handle goes once it has fired; the callback runs on, so reset after use.
        if (!m_userId || !m_users || m_users->isClosed())
            return;
        const QString userId = *m_userId;
        qInfo().noquote() << "[UserRealtime] Attempting to reconnect for user: " + userId;
        // Queued, so that the timer handle is reset after this callback has returned and not while
        // its lambda still runs.
        QMetaObject::invokeMethod(
            this,
            [this, userId] {
                m_reconnectTimer.reset();
                // The watch may have been stopped or moved to another user since the call was
                // queued.
                if (m_userId == userId && m_users && !m_users->isClosed())
                    openChannel(userId);
            },
            Qt::QueuedConnection);
    });
}

void UserRealtimeService::receive(const store::PostgresChange &change)
{
    // A change without a new row has nothing to parse.
    if (change.newRecord.empty())
        return;
    try {
        const core::User user = core::User::fromJson(change.newRecord);
        if (m_users)
            m_users->send(user);
        qInfo().noquote() << "[UserRealtime] Update received for user: " + user.userId;
        if (user.isBlocked)
            qInfo().noquote() << "[UserRealtime] User has been BLOCKED: "
                    + user.blockedReason.value_or(QStringLiteral("No reason provided"));
    } catch (const std::exception &error) {
        qInfo().noquote() << "[UserRealtime] Error parsing payload: " + QString::fromUtf8(error.what());
    }
}

} // namespace auth
