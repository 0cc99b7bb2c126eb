#pragma once

#include "store/realtime_channel.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <vector>

namespace core {
class Clock;
class ClockTimer;
}
class QWebSocket;

namespace store {

class BackendClient;

// The hosted backend's realtime socket: Phoenix channels over a WebSocket at
// /realtime/v1/websocket, a heartbeat every 25 s, joins carrying the session's access token, and
// reconnection with back-off when the socket drops. Joined channels join again after a reconnect and
// get the new access token whenever the session changes.
class RealtimeClient final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds heartbeatInterval {25000};
    static constexpr std::chrono::milliseconds joinTimeout {10000};

    RealtimeClient(BackendClient &backend, core::Clock &clock, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // A new channel, owned by this client; nothing is sent before its subscribe().
    RealtimeChannel *channel(const QString &name);
    // Leaves the channel and deletes it; the socket closes when no channel is left.
    void removeChannel(RealtimeChannel *channel);
    const std::vector<RealtimeChannel *> &channels() const { return m_channels; }

    bool isConnected() const;
    QUrl socketUrl() const;
    // The back-off before reconnect attempt n (0-based): 1 s, 2 s, 5 s, then 10 s.
    static std::chrono::milliseconds reconnectDelay(int attempt);

signals:
    void connectedChanged(bool connected);

private:
    friend class RealtimeChannel;

    QString push(const QString &topic, const QString &event, const core::OrderedJson &payload);
    QString accessTokenForJoin() const;
    core::Clock &clock() { return m_clock; }
    void ensureConnected();
    void open();
    void onConnected();
    void onDisconnected();
    void onMessage(const QString &text);
    void heartbeat();
    void sendAccessToken();
    void closeIfUnused();

    BackendClient &m_backend;
    core::Clock &m_clock;
    QWebSocket *m_socket = nullptr;
    std::vector<RealtimeChannel *> m_channels;
    std::unique_ptr<core::ClockTimer> m_heartbeatTimer;
    std::unique_ptr<core::ClockTimer> m_reconnectTimer;
    QString m_pendingHeartbeat;
    qint64 m_nextRef = 1;
    int m_reconnectAttempts = 0;
    bool m_connected = false;
};

} // namespace store
