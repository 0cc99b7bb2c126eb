#pragma once

#include "core/broadcast.h"
#include "core/clock.h"
#include "core/session/user.h"
#include "features/auth/domain/user_watch.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace store {
class RealtimeChannel;
class RealtimeClient;
struct PostgresChange;
} // namespace store

namespace auth {

// Watches the signed-in user's own row of "users" on the realtime channel and hands every new
// version of it on, so that a block by an administrator reaches the controller within moments. A
// channel error or time-out opens the channel again 5 s later.
class UserRealtimeService final : public QObject, public UserWatch {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds reconnectDelay {5000};

    UserRealtimeService(store::RealtimeClient &realtime, core::Clock &clock, QObject *parent = nullptr);
    ~UserRealtimeService() override;

    // Stops a running watch first.
    core::Stream<core::User> startListening(const QString &userId) override;
    void stopListening() override;

    bool isListening() const { return m_userId.has_value(); }
    bool hasPendingReconnect() const { return m_reconnectTimer != nullptr; }

private:
    void openChannel(const QString &userId);
    void removeChannel();
    void scheduleReconnect();
    void receive(const store::PostgresChange &change);

    store::RealtimeClient &m_realtime;
    core::Clock &m_clock;
    QPointer<store::RealtimeChannel> m_channel;
    std::unique_ptr<core::Broadcast<core::User>> m_users;
    std::optional<QString> m_userId;
    std::unique_ptr<core::ClockTimer> m_reconnectTimer;
};

} // namespace auth
