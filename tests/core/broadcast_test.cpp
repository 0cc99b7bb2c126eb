/*
 * Checks a broadcast stream whose send() only queues a value and whose listeners run later from
 * the event loop. Each test subscribes callbacks that append to a log, sends values, calls
 * drainEvents() and compares the log with the exact order expected. The order is by value first
 * and by subscription second. Further tests cancel, send, throw, drain or destroy the stream from
 * inside a listener, where a delivery is still under way. Subscriptions must be kept in variables
 * for as long as they should listen.
 */
#include "core/broadcast.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Records what each listener saw as "name:value".
struct DeliveryLog {
    std::vector<QString> entries;
    // The returned callback keeps a pointer to this log, so the log must stay in place until no
    // subscription can deliver to it. The name is copied.
    std::function<void(const int &)> listener(const QString &name)
    {
        return [this, name](
                   const int &value) { entries.push_back(name + QLatin1Char(':') + QString::number(value)); };
    }
};

using Log = std::vector<QString>;

} // namespace

TEST(Broadcast, DeliversAfterSendReturnsInSendOrderToEveryListener)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    auto a = stream.subscribe(log.listener("a"));
    auto b = stream.subscribe(log.listener("b"));

    stream.send(1);
    stream.send(2);
    EXPECT_TRUE(log.entries.empty());

    drainEvents();
    // Value 1 reaches both listeners before value 2 reaches either.
    EXPECT_EQ(log.entries, (Log {"a:1", "b:1", "a:2", "b:2"}));
}

TEST(Broadcast, ListenerGetsOnlyValuesSentWhileItWasSubscribed)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    auto early = stream.subscribe(log.listener("early"));
    stream.send(1);
    // Subscribed after the send but before its delivery: still not a listener of that value.
    auto middle = stream.subscribe(log.listener("middle"));
    stream.send(2);
    auto cancelled = stream.subscribe(log.listener("cancelled"));
    stream.send(3);
    // Cancelled after the send, before the delivery.
    cancelled.cancel();
    drainEvents();
    auto late = stream.subscribe(log.listener("late"));
    drainEvents();

    // The audience is fixed at send time, but a later cancel still takes effect: "middle" misses
    // 1, "cancelled" misses 3 although it was subscribed when 3 was sent, and "late" gets nothing.
    EXPECT_EQ(log.entries, (Log {"early:1", "early:2", "middle:2", "early:3", "middle:3"}));
    EXPECT_FALSE(cancelled.isActive());
    EXPECT_TRUE(late.isActive());
}

TEST(Broadcast, ListenersMayCancelThemselvesAndOthersDuringDelivery)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    // Declared before the callbacks that capture them by reference, and assigned afterwards. The
    // callbacks run only in drainEvents(), when both are filled in.
    core::Subscription second;
    core::Subscription self;
    auto first = stream.subscribe([&](const int &value) {
        log.entries.push_back(QStringLiteral("first:%1").arg(value));
        second.cancel();
    });
    second = stream.subscribe(log.listener("second"));
    self = stream.subscribe([&](const int &value) {
        log.entries.push_back(QStringLiteral("self:%1").arg(value));
        self.cancel();
    });

    stream.send(1);
    stream.send(2);
    drainEvents();

    // "second" is cancelled during value 1 before its own turn, so it sees nothing at all. "self"
    // completes the call in which it cancels itself and then misses value 2.
    EXPECT_EQ(log.entries, (Log {"first:1", "self:1", "first:2"}));
    EXPECT_EQ(stream.listenerCount(), 1);
}

TEST(Broadcast, ValueSentFromListenerIsDeliveredAfterTheCurrentOne)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    auto resender = stream.subscribe([&](const int &value) {
        // Sent in the middle of delivering 1, before "other" has seen it. The 10 must wait its
        // turn, or "other" would receive 10 before 1.
        if (value == 1)
            stream.send(10);
        log.entries.push_back(QStringLiteral("resender:%1").arg(value));
    });
    auto other = stream.subscribe(log.listener("other"));

    stream.send(1);
    drainEvents();

    EXPECT_EQ(log.entries, (Log {"resender:1", "other:1", "resender:10", "other:10"}));
}

TEST(Broadcast, NestedEventLoopInListenerKeepsEveryListenerInSendOrder)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    auto nesting = stream.subscribe([&](const int &value) {
        log.entries.push_back(QStringLiteral("nesting:%1").arg(value));
        if (value == 1)
            drainEvents(); // as a modal dialog or a waitFor would
    });
    auto other = stream.subscribe(log.listener("other"));

    stream.send(1);
    stream.send(2);
    drainEvents();

    // The nested drain runs while value 2 is queued and "other" still lacks value 1. It must not
    // let 2 overtake, so "other:1" comes before "nesting:2".
    EXPECT_EQ(log.entries, (Log {"nesting:1", "other:1", "nesting:2", "other:2"}));
}

TEST(Broadcast, ThrowingListenerDoesNotStarveTheOthers)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    // Throws for both values, so the second one shows that delivery goes on after a failure as
    // well as within the same value.
    auto thrower = stream.subscribe([](const int &) { throw std::runtime_error("listener broke"); });
    auto other = stream.subscribe(log.listener("other"));

    stream.send(1);
    stream.send(2);
    drainEvents();

    EXPECT_EQ(log.entries, (Log {"other:1", "other:2"}));
}

TEST(Broadcast, ClosedStreamSkipsLaterSendsButDeliversEarlierOnes)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    auto listener = stream.subscribe(log.listener("a"));

    stream.send(1);
    // Closing stops later sends but leaves the queue alone: 1 was accepted before it and is
    // delivered, 2 is dropped.
    stream.close();
    stream.send(2);
    drainEvents();

    EXPECT_TRUE(stream.isClosed());
    EXPECT_EQ(log.entries, (Log {"a:1"}));
}

TEST(Broadcast, DestroyedBeforeDeliveryDeliversNothingAndSubscriptionsStaySafe)
{
    DeliveryLog log;
    core::Subscription outliving;
    {
        core::Broadcast<int> stream;
        outliving = stream.subscribe(log.listener("a"));
        // The stream leaves scope with this value still queued, so the later drain finds a pending
        // delivery whose source is gone.
        stream.send(1);
    }
    drainEvents();
    EXPECT_TRUE(log.entries.empty());
    EXPECT_FALSE(outliving.isActive());
    // Cancelling after the stream's end must do nothing rather than reach into the destroyed
    // object.
    outliving.cancel();

    // A stream view of a destroyed broadcast subscribes to nothing.
    core::Stream<int> view;
    {
        core::Broadcast<int> stream;
        view = stream.stream();
    }
    auto none = view.subscribe(log.listener("b"));
    EXPECT_FALSE(none.isActive());
}

TEST(Broadcast, ListenerDestroyingTheBroadcastStopsTheRemainingDeliveries)
{
    auto stream = std::make_unique<core::Broadcast<int>>();
    DeliveryLog log;
    auto destroyer = stream->subscribe([&](const int &value) {
        log.entries.push_back(QStringLiteral("destroyer:%1").arg(value));
        // Destroys the stream from within its own delivery. After this callback returns, neither
        // the rest of value 1 nor value 2 may be delivered.
        stream.reset();
    });
    auto other = stream->subscribe(log.listener("other"));

    stream->send(1);
    stream->send(2);
    drainEvents();

    EXPECT_EQ(log.entries, (Log {"destroyer:1"}));
}

TEST(Broadcast, FilteredViewsDeliverOnlyMatchingValues)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    auto even
        = stream.stream().where([](int value) { return value % 2 == 0; }).subscribe(log.listener("even"));
    // filtered() takes a function returning a pointer: null drops the value, anything else is what
    // the listener receives. Here it points at the original value, so nothing is converted.
    auto big
        = stream.stream()
              .filtered<int>([](const int &value) -> const int * { return value > 2 ? &value : nullptr; })
              .subscribe(log.listener("big"));

    for (int value : {1, 2, 3, 4})
        stream.send(value);
    drainEvents();
    even.cancel();
    stream.send(6);
    drainEvents();

    // 1 matches neither filter, 2 only the first, 3 only the second and 4 both, in subscription
    // order. The 6 is even, but that view was cancelled before it was sent.
    EXPECT_EQ(log.entries, (Log {"even:2", "big:3", "even:4", "big:4", "big:6"}));
}

TEST(Broadcast, MovedSubscriptionKeepsListeningAndMovedFromIsInert)
{
    core::Broadcast<int> stream;
    DeliveryLog log;
    auto original = stream.subscribe(log.listener("a"));
    core::Subscription moved = std::move(original);
    // The moved-from object no longer refers to the subscription, so this must not stop "moved"
    // from listening.
    original.cancel();

    stream.send(1);
    drainEvents();

    EXPECT_EQ(log.entries, (Log {"a:1"}));
    EXPECT_TRUE(moved.isActive());
}
