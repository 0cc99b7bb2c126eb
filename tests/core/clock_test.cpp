#include "core/clock.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

TEST(FakeClockTest, FiresTimersInDueOrderWhileAdvancing)
{
    core::FakeClock clock(core::DateTime::utc(2024, 1, 1));
    std::vector<int> fired;
    auto late = clock.start(300ms, [&] { fired.push_back(300); });
    auto early = clock.start(100ms, [&] { fired.push_back(100); });
    auto cancelled = clock.start(200ms, [&] { fired.push_back(200); });
    cancelled->cancel();

    clock.advance(150ms);
    EXPECT_EQ(fired, std::vector<int>{100});
    clock.advance(150ms);
    EXPECT_EQ(fired, (std::vector<int>{100, 300}));
    EXPECT_EQ(clock.now(), core::DateTime::utc(2024, 1, 1, 0, 0, 0, 300).toLocal());
    EXPECT_FALSE(late->isActive());
}

TEST(FakeClockTest, RepeatingTimerAndDestroyedHandle)
{
    core::FakeClock clock;
    int ticks = 0;
    {
        auto timer = clock.start(60ms, [&] { ++ticks; }, true);
        clock.advance(200ms);
        EXPECT_EQ(ticks, 3);
    }
    clock.advance(200ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

namespace {
QCoro::Task<> sleepThenMark(core::FakeClock &clock, bool &done)
{
    co_await clock.sleep(500ms);
    done = true;
}
} // namespace

TEST(FakeClockTest, SleepResumesWhenTimeAdvances)
{
    core::FakeClock clock;
    bool done = false;
    auto task = sleepThenMark(clock, done);
    clock.advance(499ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_TRUE(done);
}
