/*
 * Drives the shared write queue with small coroutine jobs and checks its order, its failure
 * handling, the moment a job starts and the time limit on a stuck one. Each submitted job goes
 * through collect(), which turns its result or exception into an Outcome the test can read. Gates
 * hold a job in the middle, and draining the event loop gives the queue its chance to move. The
 * queue is reached through static calls, so its state outlives a test and the fixture has to leave
 * it idle.
 */
#include "core/contract_finance_writes.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <coroutine>
#include <stdexcept>
#include <vector>

using leasetest::Gate;

namespace {

struct Outcome {
    std::optional<int> value;
    QString error;
    bool done = false;
};

// Keeps a job's exception away from the test body by storing its text. The Outcome is held by
// reference and must outlive the coroutine.
QCoro::Task<> collect(QCoro::Task<int> task, Outcome &outcome)
{
    try {
        outcome.value = co_await std::move(task);
    } catch (const std::exception &error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    // Set last on both paths, so a test that waits for done finds value or error already filled.
    outcome.done = true;
}

class ContractFinanceWritesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test's FakeClock is a local that is gone by now, so the pointer is dropped before the
        // event loop turns again.
        core::ContractFinanceWrites::setClockForTesting(nullptr);
        ASSERT_TRUE(waitUntil([] { return !core::ContractFinanceWrites::isBusy(); }));
    }
};

TEST_F(ContractFinanceWritesTest, JobsStartAndCompleteInSubmissionOrder)
{
    QStringList events;
    Gate first;
    Gate second;
    Outcome a, b, c;
    auto ta = collect(core::ContractFinanceWrites::run([&]() -> QCoro::Task<int> {
        events << "start 1";
        co_await first.wait();
        events << "end 1";
        co_return 1;
    }),
        a);
    auto tb = collect(core::ContractFinanceWrites::run([&]() -> QCoro::Task<int> {
        events << "start 2";
        co_await second.wait();
        events << "end 2";
        co_return 2;
    }),
        b);
    auto tc = collect(core::ContractFinanceWrites::run([&]() -> QCoro::Task<int> {
        events << "start 3";
        co_return 3;
    }),
        c);
    drainEvents();
    // The second job would be ready first, but waits for the first.
    second.open();
    drainEvents();
    EXPECT_EQ(events, QStringList {"start 1"});
    first.open();
    ASSERT_TRUE(waitUntil([&] { return c.done; }));
    // "end 2" follows "start 2" without another open(), because a gate opened early lets a later
    // wait straight through.
    EXPECT_EQ(events, (QStringList {"start 1", "end 1", "start 2", "end 2", "start 3"}));
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(b.value, 2);
    EXPECT_EQ(c.value, 3);
}

TEST_F(ContractFinanceWritesTest, FailuresReachOnlyTheirCallerAndTheChainGoesOn)
{
    Outcome failing, throwingAtOnce, after;
    auto t1 = collect(core::ContractFinanceWrites::run([]() -> QCoro::Task<int> {
        // This await does not suspend; it makes the lambda a coroutine, so the throw below ends up
        // in its task. The next job has no co_ keyword, is a plain function, and throws before any
        // task exists.
        co_await std::suspend_never {};
        throw std::runtime_error("first failed");
    }),
        failing);
    auto t2 = collect(core::ContractFinanceWrites::run(
                          []() -> QCoro::Task<int> { throw std::logic_error("failed before its task"); }),
        throwingAtOnce);
    auto t3 = collect(core::ContractFinanceWrites::run([]() -> QCoro::Task<int> { co_return 7; }), after);
    ASSERT_TRUE(waitUntil([&] { return after.done; }));
    EXPECT_EQ(failing.error, "first failed");
    EXPECT_EQ(throwingAtOnce.error, "failed before its task");
    EXPECT_EQ(after.value, 7);
    EXPECT_TRUE(after.error.isEmpty());
}

TEST_F(ContractFinanceWritesTest, AJobNeverStartsInsideTheSubmittingCall)
{
    bool started = false;
    bool recordedBeforeStart = false;
    bool recorded = false;
    auto task = core::ContractFinanceWrites::run([&]() -> QCoro::Task<> {
        // Copies the flag as it stands when the job begins. It is true only if run() had already
        // returned to the test, which sets recorded afterwards.
        recordedBeforeStart = recorded;
        started = true;
        co_return;
    });
    EXPECT_FALSE(started);
    recorded = true;
    runTask(std::move(task));
    EXPECT_TRUE(started);
    EXPECT_TRUE(recordedBeforeStart);
}

TEST_F(ContractFinanceWritesTest, AHungJobFailsVisiblyAfterTheBoundAndLaterJobsRun)
{
    core::FakeClock clock;
    core::ContractFinanceWrites::setClockForTesting(&clock);
    Gate never;
    Outcome hung, later;
    auto t1 = collect(core::ContractFinanceWrites::run([&]() -> QCoro::Task<int> {
        co_await never.wait();
        co_return 1;
    }),
        hung);
    auto t2 = collect(core::ContractFinanceWrites::run([]() -> QCoro::Task<int> { co_return 2; }), later);
    drainEvents();
    // One millisecond short of the bound nothing may change; the next advance reaches the bound
    // exactly and must end the wait.
    clock.advance(core::ContractFinanceWrites::jobBound - std::chrono::milliseconds(1));
    drainEvents();
    EXPECT_FALSE(hung.done);
    EXPECT_FALSE(later.done);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return later.done; }));
    EXPECT_EQ(hung.error, core::ContractFinanceWrites::stuckJobMessage());
    EXPECT_EQ(later.value, 2);
    // The stuck job finishing late changes nothing for anyone.
    never.open();
    drainEvents();
    EXPECT_EQ(hung.error, core::ContractFinanceWrites::stuckJobMessage());
}

} // namespace
