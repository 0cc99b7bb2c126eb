/*
 * Runs one WebSocket for all channels and exchanges JSON messages of topic, event, payload and ref
 * over it. ensureConnected() leads to open(), and onConnected() starts the heartbeat and joins the
 * wanted channels. onMessage() hands incoming messages to channels by topic. onDisconnected()
 * tells the channels and plans the next open() while one of them is still wanted. m_socket is set
 * from open() on, but m_connected only once the connection stands, and push() sends nothing before
 * that.
 */
#include "store/realtime_client.h"

#include "core/clock.h"
#include "store/backend_client.h"

#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace store {

RealtimeClient::RealtimeClient(BackendClient &backend, core::Clock &clock, QObject *parent)
    : QObject(parent), m_backend(backend), m_clock(clock)
{
    connect(&m_backend, &BackendClient::sessionChanged, this, &RealtimeClient::sendAccessToken);
}

RealtimeClient::~RealtimeClient()
{
    m_heartbeatTimer.reset();
    m_reconnectTimer.reset();
    if (m_socket) {
        // Cut off first, so that abort() cannot call onDisconnected() on an object being destroyed
        // and plan a reconnect.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Channels are made without a QObject parent, so nothing else deletes them.
    for (RealtimeChannel *channel : m_channels)
        delete channel;
}

std::chrono::milliseconds RealtimeClient::reconnectDelay(int attempt)
{
    using namespace std::chrono_literals;
    static constexpr std::chrono::milliseconds delays[] = {1s, 2s, 5s, 10s};
    // Attempts 0 to 3 wait 1, 2, 5 and 10 seconds; attempt 9 is clamped to the last entry and also
    // waits 10.
    return delays[std::clamp(attempt, 0, int(std::size(delays)) - 1)];
}

QUrl RealtimeClient::socketUrl() const
{
    QUrl url(m_backend.baseUrl());
    url.setScheme(url.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = url.path();
    // A base path of "/api/" gives "/api/realtime/v1/websocket", without a doubled slash.
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery query;
    // QUrlQuery leaves a "+" as it is, and servers commonly read that as a space, so the key is
    // encoded beforehand.
    query.addQueryItem(
        QStringLiteral("apikey"), QString::fromUtf8(QUrl::toPercentEncoding(m_backend.publicKey())));
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

RealtimeChannel *RealtimeClient::channel(const QString &name)
{
    // Each call makes a new channel, even for a name already in use.
    auto *channel = new RealtimeChannel(*this, name);
    m_channels.push_back(channel);
    return channel;
}

void RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    // The pointer is only compared here, so removing a channel a second time does nothing.
    const auto found = std::ranges::find(m_channels, channel);
    if (found == m_channels.end())
        return;
    // Taken out before closeIfUnused() looks for wanted channels. The leave message has to go out
    // before that call too, as it may close the socket.
    m_channels.erase(found);
    if (channel->m_wanted && m_connected)
        push(channel->topic(), QStringLiteral("phx_leave"), core::OrderedJson::object());
    channel->m_wanted = false;
    channel->m_joinTimer.reset();
    // Written directly, not through setStatus(), so leaving emits no statusChanged.
    channel->m_status = RealtimeChannel::Status::closed;
    channel->deleteLater(); // may be inside one of its own signals
    closeIfUnused();
}

bool RealtimeClient::isConnected() const
{
    return m_connected;
}

QString RealtimeClient::accessTokenForJoin() const
{
    // Without a signed-in session the channel joins with the public key.
    return m_backend.accessToken().value_or(m_backend.publicKey());
}

QString RealtimeClient::push(const QString &topic, const QString &event, const core::OrderedJson &payload)
{
    const QString ref = QString::number(m_nextRef++);
    // Nothing is kept for later: while disconnected the message is dropped, and the returned ref
    // will get no reply.
    if (!m_connected)
        return ref;
    const core::OrderedJson message = {{"topic", core::toStdString(topic)}, {"event", core::toStdString(event)},
        {"payload", payload}, {"ref", core::toStdString(ref)}};
    m_socket->sendTextMessage(core::dumpCompact(message));
    return ref;
}

void RealtimeClient::ensureConnected()
{
    // A socket that is still connecting counts as well, and a planned reconnect keeps its delay.
    if (m_socket || m_reconnectTimer)
        return;
    open();
}

void RealtimeClient::open()
{
    m_reconnectTimer.reset();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onMessage);
    m_socket->open(socketUrl());
}

void RealtimeClient::onConnected()
{
    // Has to be true before the joins below, since push() drops messages otherwise.
    m_connected = true;
    m_reconnectAttempts = 0;
    m_pendingHeartbeat.clear();
    m_heartbeatTimer = m_clock.start(
        heartbeatInterval, [this] { heartbeat(); }, true);
    emit connectedChanged(true);
    // Walks a copy, because a slot reacting to a status change may add or remove channels and so
    // invalidate the iterators of m_channels. Removed channels are deleted later, so their
    // pointers still hold during the loop.
    const std::vector<RealtimeChannel *> channels = m_channels;
    for (RealtimeChannel *channel : channels) {
        if (channel->m_wanted)
            channel->sendJoin();
    }
}

void RealtimeClient::onDisconnected()
{
    const bool wasConnected = m_connected;
    m_connected = false;
    m_heartbeatTimer.reset();
    m_pendingHeartbeat.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        // Deleted later because this runs inside the socket's own signal.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // An attempt that never got through has not announced true, so it does not announce false
    // either.
    if (wasConnected)
        emit connectedChanged(false);
    const std::vector<RealtimeChannel *> channels = m_channels;
    for (RealtimeChannel *channel : channels)
        channel->socketLost();
    if (std::ranges::any_of(m_channels, [](const RealtimeChannel *channel) { return channel->m_wanted; })) {
        // The first loss waits 1 second and further failures 2, 5 and then 10; onConnected() sets
        // the count back to 0.
        const auto delay = reconnectDelay(m_reconnectAttempts++);
        m_reconnectTimer = m_clock.start(delay, [this] { open(); });
    }
}

void RealtimeClient::heartbeat()
{
    if (!m_connected)
        return;
    if (!m_pendingHeartbeat.isEmpty()) {
        // The last heartbeat was never answered: the connection is dead, start again.
        m_socket->abort();
        // The socket's disconnected signal leads to onDisconnected(), which clears the pending ref
        // and plans the reconnect.
        return;
    }
    m_pendingHeartbeat = push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), core::OrderedJson::object());
}

void RealtimeClient::onMessage(const QString &text)
{
    const core::OrderedJson message = core::OrderedJson::parse(core::toStdString(text), nullptr, false);
    // Parsing runs without exceptions, so malformed text comes back as a discarded value and is
    // ignored.
    if (message.is_discarded() || !message.is_object())
        return;
    const QString topic = core::jsonString(message, "topic").value_or(QString());
    const QString event = core::jsonString(message, "event").value_or(QString());
    const QString ref = core::jsonString(message, "ref").value_or(QString());
    const core::OrderedJson *payload = core::jsonObject(message, "payload");
    static const core::OrderedJson empty = core::OrderedJson::object();
    // Heartbeats use this topic, and no channel gets its messages.
    if (topic == u"phoenix") {
        if (event == u"phx_reply" && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    const std::vector<RealtimeChannel *> channels = m_channels;
    for (RealtimeChannel *channel : channels) {
        // Checks the live list as well: a slot run for an earlier channel may have removed this
        // one, which must then get no more events.
        if (channel->topic() == topic && std::ranges::count(m_channels, channel) > 0)
            channel->handle(event, payload ? *payload : empty, ref);
    }
}

void RealtimeClient::sendAccessToken()
{
    const std::optional<QString> token = m_backend.accessToken();
    // Without a token nothing is sent, and joined channels keep the last one they were given.
    if (!token || !m_connected)
        return;
    for (RealtimeChannel *channel : m_channels) {
        if (channel->status() == RealtimeChannel::Status::subscribed)
            push(channel->topic(), QStringLiteral("access_token"),
                core::OrderedJson {{"access_token", core::toStdString(*token)}});
    }
}

void RealtimeClient::closeIfUnused()
{
    // Channels that exist but were not subscribed do not keep the socket open.
    if (std::ranges::any_of(m_channels, [](const RealtimeChannel *channel) { return channel->m_wanted; }))
        return;
    m_reconnectTimer.reset();
    m_heartbeatTimer.reset();
    if (m_socket) {
        QWebSocket *socket = m_socket;
        // Cleared and disconnected before close(), so that onDisconnected() does not run for a
        // wanted close. That is why connectedChanged(false) is emitted here.
        m_socket = nullptr;
        const bool wasConnected = m_connected;
        m_connected = false;
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
        if (wasConnected)
            emit connectedChanged(false);
    }
}

} // namespace store
