#include "core/clock.h"
#include "core/event_bus.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <vector>

namespace {

using Names = std::vector<QString>;

DomainEvent eventOfKind(int kind, const DateTime &at)
{
    switch (kind) {
    case 0:
        return UserLoggedInEvent {at};
    case 1:
        return UserLoggedOutEvent {at};
    case 2:
        return UserDataChangedEvent {at, nullptr};
    case 3:
        return SessionRefreshedEvent {at};
    default:
        return TeamDataChangedEvent {at};
    }
}

// Console lines seen while installed, and whether a listener had already run at each.
struct ConsoleCapture {
    static inline std::vector<QString> lines;
    static inline std::vector<bool> listenerHadRun;
    static inline const bool *listenerRan = nullptr;

    explicit ConsoleCapture(const bool *ran)
    {
        lines.clear();
        listenerHadRun.clear();
        listenerRan = ran;
        m_previous = qInstallMessageHandler(&ConsoleCapture::handle);
    }
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }

    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        lines.push_back(message);
        listenerHadRun.push_back(*listenerRan);
    }

    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST(EventBus, StreamDeliversEveryKindInPublishingOrderWithItsTypeName)
{
    FakeClock clock;
    EventBus bus;
    Names received;
    std::vector<DateTime> stamps;
    auto all = bus.stream().subscribe([&](const DomainEvent &event) {
        received.push_back(domainEventTypeName(event));
        stamps.push_back(domainEventTimestamp(event));
    });

    for (int kind = 0; kind < 5; ++kind)
        bus.publish(eventOfKind(kind, clock.now()));
    drainEvents();

    EXPECT_EQ(received,
        (Names {"UserLoggedInEvent", "UserLoggedOutEvent", "UserDataChangedEvent", "SessionRefreshedEvent",
            "TeamDataChangedEvent"}));
    EXPECT_EQ(stamps, std::vector<DateTime>(5, clock.now()));
}

TEST(EventBus, OnDeliversOnlyItsKindTypedAsThatKind)
{
    FakeClock clock;
    EventBus bus;
    std::vector<DateTime> loggedOut;
    int refreshed = 0;
    auto outs = bus.on<UserLoggedOutEvent>().subscribe(
        [&](const UserLoggedOutEvent &event) { loggedOut.push_back(event.timestamp); });
    auto refreshes
        = bus.on<SessionRefreshedEvent>().subscribe([&](const SessionRefreshedEvent &) { ++refreshed; });

    bus.publish(UserLoggedInEvent {clock.now()});
    const DateTime first = clock.now();
    bus.publish(UserLoggedOutEvent {first});
    clock.advance(std::chrono::milliseconds(5));
    bus.publish(SessionRefreshedEvent {clock.now()});
    bus.publish(UserLoggedOutEvent {clock.now()});
    drainEvents();

    EXPECT_EQ(loggedOut, (std::vector<DateTime> {first, clock.now()}));
    EXPECT_EQ(refreshed, 1);
}

TEST(EventBus, LateListenerMissesEarlierEvents)
{
    EventBus bus;
    int early = 0;
    int late = 0;
    auto first = bus.stream().subscribe([&](const DomainEvent &) { ++early; });
    bus.publish(UserLoggedInEvent {});
    drainEvents();
    auto second = bus.stream().subscribe([&](const DomainEvent &) { ++late; });
    bus.publish(UserLoggedOutEvent {});
    drainEvents();

    EXPECT_EQ(early, 2);
    EXPECT_EQ(late, 1);
}

TEST(EventBus, ConsoleLineIsWrittenBeforeAnyListenerRuns)
{
    EventBus bus;
    bool ran = false;
    auto listener = bus.stream().subscribe([&](const DomainEvent &) { ran = true; });
    {
        ConsoleCapture capture(&ran);
        bus.publish(UserLoggedOutEvent {});
        EXPECT_FALSE(ran);
        drainEvents();
    }
    EXPECT_TRUE(ran);
    ASSERT_EQ(ConsoleCapture::lines.size(), 1u);
    EXPECT_EQ(ConsoleCapture::lines[0], QStringLiteral("EventBus: Publishing UserLoggedOutEvent"));
    EXPECT_EQ(ConsoleCapture::listenerHadRun[0], false);
}

TEST(EventBus, InstanceIsOneBusForTheProcess)
{
    EXPECT_EQ(&EventBus::instance(), &EventBus::instance());
    int received = 0;
    auto listener = EventBus::instance().on<TeamDataChangedEvent>().subscribe(
        [&](const TeamDataChangedEvent &) { ++received; });
    EventBus::instance().publish(TeamDataChangedEvent {});
    drainEvents();
    EXPECT_EQ(received, 1);
}
