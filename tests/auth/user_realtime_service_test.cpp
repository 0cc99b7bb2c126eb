#include "core/clock.h"
#include "features/auth/data/services/user_realtime_service.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"
#include "store/realtime_channel.h"
#include "store/realtime_client.h"
#include "support/event_loop.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>

using auth::UserRealtimeService;
using namespace std::chrono_literals;
using Status = store::RealtimeChannel::Status;

namespace {

// The watch over a channel whose events the test raises itself: the socket points at a closed port
// and retries only on a clock nobody advances; the watch has a clock of its own.
class UserWatchChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        users = watch.startListening(QStringLiteral("u1")).subscribe([this](const core::User &u) {
            received.append(u);
        });
        ASSERT_EQ(realtime.channels().size(), 1u);
        channel = realtime.channels().front();
        // Whatever the unreachable socket reports first is over before the test speaks.
        waitUntil([&] { return channel->status() == Status::channelError; }, 1s);
        emit channel->statusChanged(Status::subscribed, {});
        ASSERT_FALSE(watch.hasPendingReconnect());
    }
    void TearDown() override
    {
        watch.stopListening();
        drainEvents();
    }

    store::NetworkHttpTransport transport;
    core::FakeClock socketClock {core::DateTime::utc(2025, 3, 1, 12)};
    core::FakeClock watchClock {core::DateTime::utc(2025, 3, 1, 12)};
    store::BackendClient client {transport,
        store::BackendSettings {QStringLiteral("http://127.0.0.1:1"), QStringLiteral("key"), 2s},
        socketClock};
    store::RealtimeClient realtime {client, socketClock};
    UserRealtimeService watch {realtime, watchClock};
    core::Subscription users;
    QList<core::User> received;
    store::RealtimeChannel *channel = nullptr;
};

} // namespace

TEST_F(UserWatchChannel, AnEmptyRowIsIgnoredAndARowIsHandedOn)
{
    store::PostgresChange empty;
    empty.table = QStringLiteral("users");
    empty.eventType = QStringLiteral("UPDATE");
    emit channel->postgresChange(empty);
    drainEvents();
    EXPECT_TRUE(received.isEmpty());

    store::PostgresChange renamed = empty;
    renamed.newRecord = core::OrderedJson {{"user_id", "u1"}, {"first_name", "Hanna"}, {"is_blocked", false}};
    emit channel->postgresChange(renamed);
    drainEvents();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.front().userId, QStringLiteral("u1"));
    EXPECT_FALSE(received.front().isBlocked);
}

TEST_F(UserWatchChannel, ASubscriptionWithinFiveSecondsOfAnErrorCancelsTheReconnect)
{
    emit channel->statusChanged(Status::channelError, QStringLiteral("socket lost"));
    ASSERT_TRUE(watch.hasPendingReconnect());
    watchClock.advance(4s);
    emit channel->statusChanged(Status::subscribed, {});
    EXPECT_FALSE(watch.hasPendingReconnect());
    const QPointer<store::RealtimeChannel> first(channel);
    watchClock.advance(2s);
    drainEvents();
    // The channel was never opened again.
    ASSERT_EQ(realtime.channels().size(), 1u);
    EXPECT_FALSE(first.isNull());

    // Without the subscription the channel is opened again after 5 s.
    emit channel->statusChanged(Status::timedOut, {});
    watchClock.advance(UserRealtimeService::reconnectDelay);
    drainEvents();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(realtime.channels().size(), 1u);
}
