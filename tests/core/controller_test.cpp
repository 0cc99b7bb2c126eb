#include "core/clock.h"
#include "core/controller.h"
#include "core/controller_observer.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>

#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct CounterInitial { };
struct CounterLoading { };
struct CounterLoaded {
    int value = 0;
};
using CounterState = std::variant<CounterInitial, CounterLoading, CounterLoaded>;

struct CounterIncrement {
    int by = 1;
};
struct CounterLoadSlowly {
    int value = 0;
};
struct CounterBreak { };
using CounterEvent = std::variant<CounterIncrement, CounterLoadSlowly, CounterBreak>;

class CounterBloc : public core::Controller<CounterState, CounterEvent> {
public:
    explicit CounterBloc(core::FakeClock &clock, bool concurrent = false)
        : Controller(CounterInitial {}), m_clock(clock)
    {
        if (concurrent)
            handleEventsConcurrently();
    }

    int value() const
    {
        const auto *loaded = std::get_if<CounterLoaded>(&state());
        return loaded ? loaded->value : 0;
    }

protected:
    QCoro::Task<> handle(CounterEvent event) override
    {
        if (const auto *increment = std::get_if<CounterIncrement>(&event)) {
            setState(CounterLoaded {value() + increment->by});
        } else if (const auto *load = std::get_if<CounterLoadSlowly>(&event)) {
            setState(CounterLoading {});
            QPointer<CounterBloc> self(this);
            co_await m_clock.sleep(100ms);
            if (!self)
                co_return;
            setState(CounterLoaded {load->value});
        } else {
            throw std::runtime_error("broken event");
        }
    }

private:
    core::FakeClock &m_clock;
};

struct ThemeState {
    QString theme = QStringLiteral("light");
};

// A controller without events, changed through its methods.
class ThemeCubit : public core::Controller<ThemeState> {
public:
    ThemeCubit() : Controller(ThemeState {}) { }
    void toggle() { setState(ThemeState {state().theme == QLatin1String("light") ? "dark" : "light"}); }
};

class RecordingObserver : public core::ControllerObserver {
public:
    void onTransition(const core::ControllerTransition &transition) override
    {
        transitions.push_back(transition);
    }
    std::vector<core::ControllerTransition> transitions;
};

// Installs a recording observer for one test and removes it again.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { core::ControllerObserver::install(observer); }
    void TearDown() override { core::ControllerObserver::install(nullptr); }

    core::FakeClock clock;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
};

struct Transition {
    QString event;
    QString current;
    QString next;
    bool operator==(const Transition &) const = default;
};

std::vector<Transition> transitionsOf(const std::vector<core::ControllerTransition> &all)
{
    std::vector<Transition> result;
    for (const auto &t : all)
        result.push_back({t.event, t.currentState, t.nextState});
    return result;
}

} // namespace

TEST_F(ControllerTest, EventsAreHandledOneAfterAnotherInArrivalOrder)
{
    CounterBloc bloc(clock);
    std::vector<QString> seen;
    QObject::connect(&bloc, &core::ControllerBase::stateChanged, &bloc, [&] {
        QString text = core::heldTypeName(bloc.state());
        if (const auto *loaded = std::get_if<CounterLoaded>(&bloc.state()))
            text += QStringLiteral("(%1)").arg(loaded->value);
        seen.push_back(text);
    });

    bloc.add(CounterIncrement {2});
    bloc.add(CounterLoadSlowly {10});
    // Waits for the slow load although its handler is suspended.
    bloc.add(CounterIncrement {1});
    EXPECT_EQ(seen, (std::vector<QString> {"CounterLoaded(2)", "CounterLoading"}));
    EXPECT_FALSE(bloc.isIdle());

    clock.advance(100ms);
    drainEvents();
    EXPECT_EQ(seen,
        (std::vector<QString> {
            "CounterLoaded(2)", "CounterLoading", "CounterLoaded(10)", "CounterLoaded(11)"}));
    EXPECT_TRUE(bloc.isIdle());
}

TEST_F(ControllerTest, ObserverSeesEveryTransitionWithItsEventAndStates)
{
    CounterBloc bloc(clock);
    bloc.add(CounterIncrement {});
    bloc.add(CounterLoadSlowly {4});
    clock.advance(100ms);
    drainEvents();

    EXPECT_EQ(transitionsOf(observer->transitions),
        (std::vector<Transition> {{"CounterIncrement", "CounterInitial", "CounterLoaded"},
            {"CounterLoadSlowly", "CounterLoaded", "CounterLoading"},
            {"CounterLoadSlowly", "CounterLoading", "CounterLoaded"}}));
    for (const auto &t : observer->transitions)
        EXPECT_EQ(t.controllerType, QStringLiteral("CounterBloc"));
}

TEST_F(ControllerTest, ChangeWithoutEventIsReportedWithEmptyEvent)
{
    ThemeCubit cubit;
    int changes = 0;
    QObject::connect(&cubit, &core::ControllerBase::stateChanged, &cubit, [&] { ++changes; });
    cubit.toggle();
    cubit.toggle();

    EXPECT_EQ(cubit.state().theme, QStringLiteral("light"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(transitionsOf(observer->transitions),
        (std::vector<Transition> {{"", "ThemeState", "ThemeState"}, {"", "ThemeState", "ThemeState"}}));
    EXPECT_EQ(cubit.typeName(), QStringLiteral("ThemeCubit"));
}

TEST_F(ControllerTest, ClosedControllerIgnoresEventsAndStates)
{
    CounterBloc bloc(clock);
    bloc.add(CounterLoadSlowly {5});
    bloc.add(CounterIncrement {1}); // queued, dropped by close
    bloc.close();
    bloc.add(CounterIncrement {1});
    clock.advance(100ms);
    drainEvents();

    EXPECT_TRUE(bloc.isClosed());
    EXPECT_TRUE(std::holds_alternative<CounterLoading>(bloc.state()));
    EXPECT_EQ(observer->transitions.size(), 1u);
}

TEST_F(ControllerTest, FailingHandlerDoesNotBlockTheNextEvent)
{
    CounterBloc bloc(clock);
    bloc.add(CounterBreak {});
    bloc.add(CounterIncrement {3});
    EXPECT_EQ(bloc.value(), 3);
    EXPECT_TRUE(bloc.isIdle());
}

TEST_F(ControllerTest, DestroyedWhileHandlerIsSuspendedIsSafe)
{
    auto bloc = std::make_unique<CounterBloc>(clock);
    bloc->add(CounterLoadSlowly {1});
    bloc->add(CounterIncrement {});
    bloc.reset();
    clock.advance(100ms);
    drainEvents();
    EXPECT_EQ(observer->transitions.size(), 1u);
}

TEST_F(ControllerTest, ConcurrentHandlersStartAtOnceAndReportTheirOwnEvents)
{
    CounterBloc bloc(clock, true);
    bloc.add(CounterLoadSlowly {10});
    // Starts while the slow load waits, and finishes first.
    bloc.add(CounterIncrement {2});
    EXPECT_EQ(bloc.value(), 2);
    EXPECT_FALSE(bloc.isIdle());
    bloc.add(CounterBreak {});
    bloc.add(CounterIncrement {1});
    EXPECT_EQ(bloc.value(), 3);

    clock.advance(100ms);
    drainEvents();
    EXPECT_EQ(bloc.value(), 10);
    EXPECT_TRUE(bloc.isIdle());
    EXPECT_EQ(transitionsOf(observer->transitions),
        (std::vector<Transition> {{"CounterLoadSlowly", "CounterInitial", "CounterLoading"},
            {"CounterIncrement", "CounterLoading", "CounterLoaded"},
            {"CounterIncrement", "CounterLoaded", "CounterLoaded"},
            {"CounterLoadSlowly", "CounterLoaded", "CounterLoaded"}}));
}

TEST_F(ControllerTest, ConcurrentHandlersOutlivingTheirControllerTouchNothing)
{
    auto bloc = std::make_unique<CounterBloc>(clock, true);
    bloc->add(CounterLoadSlowly {1});
    bloc->add(CounterLoadSlowly {2});
    bloc.reset();
    clock.advance(100ms);
    drainEvents();
    EXPECT_EQ(observer->transitions.size(), 2u);
}

TEST(ControllerObserver, InstalledObserverIsCurrentUntilReplaced)
{
    auto observer = std::make_shared<RecordingObserver>();
    core::ControllerObserver::install(observer);
    EXPECT_EQ(core::ControllerObserver::current(), observer.get());
    core::ControllerObserver::install(nullptr);
    EXPECT_EQ(core::ControllerObserver::current(), nullptr);
}
