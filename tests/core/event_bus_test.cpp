/*
 * Publishes events on a bus and checks who gets them, in what order and when. publish() writes a
 * console line and returns before a listener has run; delivery comes from the event loop, so the
 * tests call drainEvents() before they check what arrived. Listeners subscribe to the whole stream
 * or, through on<>(), to one kind. ConsoleCapture swaps Qt's message handler to show that the
 * console line comes first.
 */
#include "core/clock.h"
#include "core/event_bus.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <vector>

namespace {

using Names = std::vector<QString>;

// Numbers outside 0 to 3 fall to the default: 4 gives TeamDataChangedEvent, and 5 would repeat it
// rather than fail. A new kind needs its own case here and a higher bound in the loop that calls
// this.
core::DomainEvent eventOfKind(int kind, const core::DateTime &at)
{
    switch (kind) {
    case 0:
        return core::UserLoggedInEvent {at};
    case 1:
        return core::UserLoggedOutEvent {at};
    case 2:
        return core::UserDataChangedEvent {at, nullptr};
    case 3:
        return core::SessionRefreshedEvent {at};
    default:
        return core::TeamDataChangedEvent {at};
    }
}

// Console lines seen while installed, and whether a listener had already run at each.
struct ConsoleCapture {
    // Static because a Qt message handler is a plain function pointer and cannot carry an object.
    // Two captures therefore cannot be used at once, and the recorded lines can still be read
    // after the capture's scope closes.
    static inline std::vector<QString> lines;
    static inline std::vector<bool> listenerHadRun;
    static inline const bool *listenerRan = nullptr;

    explicit ConsoleCapture(const bool *ran)
    {
        lines.clear();
        listenerHadRun.clear();
        // Set before the handler goes in, since handle() dereferences this pointer on the first
        // message. The flag must outlive the capture.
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
    core::FakeClock clock;
    core::EventBus bus;
    Names received;
    std::vector<core::DateTime> stamps;
    auto all = bus.stream().subscribe([&](const core::DomainEvent &event) {
        received.push_back(core::domainEventTypeName(event));
        stamps.push_back(core::domainEventTimestamp(event));
    });

    for (int kind = 0; kind < 5; ++kind)
        bus.publish(eventOfKind(kind, clock.now()));
    drainEvents();

    EXPECT_EQ(received,
        (Names {"UserLoggedInEvent", "UserLoggedOutEvent", "UserDataChangedEvent", "SessionRefreshedEvent",
            "TeamDataChangedEvent"}));
    // The fake clock is not advanced in this test, so one later now() equals the five stamps.
    EXPECT_EQ(stamps, std::vector<core::DateTime>(5, clock.now()));
}

TEST(EventBus, OnDeliversOnlyItsKindTypedAsThatKind)
{
    core::FakeClock clock;
    core::EventBus bus;
    std::vector<core::DateTime> loggedOut;
    int refreshed = 0;
    auto outs = bus.on<core::UserLoggedOutEvent>().subscribe(
        [&](const core::UserLoggedOutEvent &event) { loggedOut.push_back(event.timestamp); });
    auto refreshes
        = bus.on<core::SessionRefreshedEvent>().subscribe([&](const core::SessionRefreshedEvent &) { ++refreshed; });

    bus.publish(core::UserLoggedInEvent {clock.now()});
    const core::DateTime first = clock.now();
    bus.publish(core::UserLoggedOutEvent {first});
    // Sets the two logout stamps 5 ms apart, so a swap in their order would show.
    clock.advance(std::chrono::milliseconds(5));
    bus.publish(core::SessionRefreshedEvent {clock.now()});
    bus.publish(core::UserLoggedOutEvent {clock.now()});
    drainEvents();

    EXPECT_EQ(loggedOut, (std::vector<core::DateTime> {first, clock.now()}));
    EXPECT_EQ(refreshed, 1);
}

TEST(EventBus, LateListenerMissesEarlierEvents)
{
    core::EventBus bus;
    int early = 0;
    int late = 0;
    auto first = bus.stream().subscribe([&](const core::DomainEvent &) { ++early; });
    bus.publish(core::UserLoggedInEvent {});
    // Delivers the first event before the second listener exists; otherwise it would still be
    // pending when that listener subscribes.
    drainEvents();
    auto second = bus.stream().subscribe([&](const core::DomainEvent &) { ++late; });
    bus.publish(core::UserLoggedOutEvent {});
    drainEvents();

    EXPECT_EQ(early, 2);
    EXPECT_EQ(late, 1);
}

TEST(EventBus, ConsoleLineIsWrittenBeforeAnyListenerRuns)
{
    core::EventBus bus;
    bool ran = false;
    auto listener = bus.stream().subscribe([&](const core::DomainEvent &) { ran = true; });
    {
        ConsoleCapture capture(&ran);
        bus.publish(core::UserLoggedOutEvent {});
        EXPECT_FALSE(ran);
        // Delivered while the capture is installed, so a console line written during delivery
        // would break the expected count of one.
        drainEvents();
    }
    EXPECT_TRUE(ran);
    ASSERT_EQ(ConsoleCapture::lines.size(), 1u);
    EXPECT_EQ(ConsoleCapture::lines[0], QStringLiteral("EventBus: Publishing UserLoggedOutEvent"));
    EXPECT_EQ(ConsoleCapture::listenerHadRun[0], false);
}

TEST(EventBus, InstanceIsOneBusForTheProcess)
{
    EXPECT_EQ(&core::EventBus::instance(), &core::EventBus::instance());
    int received = 0;
    auto listener = core::EventBus::instance().on<core::TeamDataChangedEvent>().subscribe(
        [&](const core::TeamDataChangedEvent &) { ++received; });
    core::EventBus::instance().publish(core::TeamDataChangedEvent {});
    drainEvents();
    EXPECT_EQ(received, 1);
}
