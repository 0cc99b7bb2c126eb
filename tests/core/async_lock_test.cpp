/*
 * Checks that an asynchronous lock admits one coroutine at a time, in arrival order, and is freed
 * on scope exit, exception or cancellation. The helper coroutines acquire the lock and append to a
 * shared log, and the tests compare that log with the exact expected sequence. A free lock is
 * entered synchronously, while a waiter gets in only after a release followed by drainEvents(), so
 * the tests drain before expecting a waiter's entry. Guards moved into a unique_ptr let a test
 * choose the moment of release.
 */
#include "core/async_lock.h"
#include "core/clock.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Log = std::vector<QString>;

// Holds the lock for a while of fake time, recording when it got in and left.
QCoro::Task<> holdFor(
    core::AsyncLock &lock, core::FakeClock &clock, QString name, std::chrono::milliseconds hold, Log &log)
{
    // The guard lives in the coroutine frame across the sleep, so the lock is held until the body
    // ends. The "out" entry is therefore logged before the next waiter can log its "in".
    auto guard = co_await lock.acquire();
    log.push_back(name + QStringLiteral(" in"));
    co_await clock.sleep(hold);
    log.push_back(name + QStringLiteral(" out"));
}

// Moves the guard out to the caller, so the lock stays held after this coroutine has finished. The
// test releases it with kept.reset().
QCoro::Task<> takeAndKeep(core::AsyncLock &lock, std::unique_ptr<core::AsyncLock::Guard> &kept, Log &log, QString name)
{
    auto guard = co_await lock.acquire();
    log.push_back(name + QStringLiteral(" in"));
    kept = std::make_unique<core::AsyncLock::Guard>(std::move(guard));
}

// Never suspends when the lock is free: the throw unwinds the body, destroying the guard, before
// control returns to the caller.
QCoro::Task<> throwWhileHolding(core::AsyncLock &lock)
{
    auto guard = co_await lock.acquire();
    throw std::runtime_error("failed while holding the lock");
}

// A coroutine whose frame the test destroys explicitly, as a cancelled operation would.
struct Cancellable {
    struct promise_type {
        Cancellable get_return_object()
        {
            return Cancellable {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        // The body starts at once and runs to its first real suspension, so a waiter is already
        // queued when waitAndMark returns.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Staying suspended at the end keeps the frame alive for destroy(). If the frame freed
        // itself, the handle would dangle.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() { }
        void unhandled_exception() { std::terminate(); }
    };
    explicit Cancellable(std::coroutine_handle<promise_type> h) : handle(h) { }
    // Emptying the source leaves one owner, so the frame is destroyed once.
    Cancellable(Cancellable &&other) noexcept : handle(std::exchange(other.handle, {})) { }
    ~Cancellable() { destroy(); }
    // The handle is cleared as it is used, so the destructor does nothing after an explicit call.
    void destroy()
    {
        if (handle)
            std::exchange(handle, {}).destroy();
    }
    std::coroutine_handle<promise_type> handle;
};

Cancellable waitAndMark(core::AsyncLock &lock, Log &log, QString name)
{
    auto guard = co_await lock.acquire();
    log.push_back(name + QStringLiteral(" in"));
}

} // namespace

TEST(AsyncLock, FreeLockIsTakenAtOnceAndFreedWhenTheGuardLeavesScope)
{
    core::AsyncLock lock;
    Log log;
    std::unique_ptr<core::AsyncLock::Guard> kept;

    auto task = takeAndKeep(lock, kept, log, QStringLiteral("a"));
    // No trip through the event loop for a free lock.
    EXPECT_EQ(log, Log {"a in"});
    EXPECT_TRUE(lock.isLocked());

    kept.reset();
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(lock.waiterCount(), 0);
}

TEST(AsyncLock, WaitersAreAdmittedOneAtATimeInArrivalOrder)
{
    core::FakeClock clock;
    core::AsyncLock lock;
    Log log;
    auto a = holdFor(lock, clock, "a", 30ms, log);
    auto b = holdFor(lock, clock, "b", 10ms, log);
    auto c = holdFor(lock, clock, "c", 10ms, log);
    auto d = holdFor(lock, clock, "d", 10ms, log);
    EXPECT_EQ(lock.waiterCount(), 3);

    // Draining after each advance lets the next waiter enter and start its own sleep before time
    // moves again. The holds add up to 30 + 10 + 10 + 10 = 60 ms, so ten steps of 10 ms are
    // enough.
    for (int step = 0; step < 10; ++step) {
        clock.advance(10ms);
        drainEvents();
    }

    EXPECT_EQ(log, (Log {"a in", "a out", "b in", "b out", "c in", "c out", "d in", "d out"}));
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, ReleaseHandsOverViaTheEventLoopWithoutBarging)
{
    core::AsyncLock lock;
    Log log;
    std::unique_ptr<core::AsyncLock::Guard> first;
    std::unique_ptr<core::AsyncLock::Guard> second;
    std::unique_ptr<core::AsyncLock::Guard> third;
    auto a = takeAndKeep(lock, first, log, "a");
    auto b = takeAndKeep(lock, second, log, "b");

    first.reset();
    // b owns the lock now but runs only from the event loop, not inside the release.
    EXPECT_EQ(log, Log {"a in"});
    EXPECT_TRUE(lock.isLocked());
    // Ownership has already moved, so b no longer counts as a waiter although it has not run.
    EXPECT_EQ(lock.waiterCount(), 0);

    // A newcomer between the hand-over and b's resumption must queue behind b.
    auto c = takeAndKeep(lock, third, log, "c");
    EXPECT_EQ(log, Log {"a in"});
    drainEvents();
    EXPECT_EQ(log, (Log {"a in", "b in"}));

    second.reset();
    drainEvents();
    EXPECT_EQ(log, (Log {"a in", "b in", "c in"}));
    third.reset();
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, ExceptionInTheHolderReleasesTheLock)
{
    core::AsyncLock lock;
    Log log;
    std::unique_ptr<core::AsyncLock::Guard> kept;
    // The failure stays in the task; the guard is gone with the unwound frame.
    auto failed = throwWhileHolding(lock);
    EXPECT_TRUE(failed.isReady());
    EXPECT_FALSE(lock.isLocked());

    auto next = takeAndKeep(lock, kept, log, "next");
    EXPECT_EQ(log, Log {"next in"});
}

TEST(AsyncLock, DestroyedWaiterLeavesTheQueue)
{
    core::AsyncLock lock;
    Log log;
    std::unique_ptr<core::AsyncLock::Guard> held;
    auto holder = takeAndKeep(lock, held, log, "holder");
    Cancellable cancelled = waitAndMark(lock, log, "cancelled");
    Cancellable next = waitAndMark(lock, log, "next");
    EXPECT_EQ(lock.waiterCount(), 2);

    // Destroys a frame suspended inside acquire(), which must take its entry out of the queue: the
    // count drops from 2 to 1.
    cancelled.destroy();
    EXPECT_EQ(lock.waiterCount(), 1);

    held.reset();
    drainEvents();
    EXPECT_EQ(log, (Log {"holder in", "next in"}));
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, WaiterDestroyedAfterHandOverPassesTheLockOn)
{
    core::AsyncLock lock;
    Log log;
    std::unique_ptr<core::AsyncLock::Guard> held;
    auto holder = takeAndKeep(lock, held, log, "holder");
    Cancellable granted = waitAndMark(lock, log, "granted");
    Cancellable next = waitAndMark(lock, log, "next");

    held.reset(); // hands the lock to "granted", whose resumption is posted
    granted.destroy(); // ... but it is cancelled before it runs
    drainEvents();

    // "next" can only get in if the destroyed owner gave the lock up again; otherwise it would
    // stay held with nobody to release it.
    EXPECT_EQ(log, (Log {"holder in", "next in"}));
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncLock, OutlivingGuardsAndWaitersAreSafeWhenTheLockIsDestroyed)
{
    Log log;
    std::unique_ptr<core::AsyncLock::Guard> first;
    std::unique_ptr<core::AsyncLock::Guard> second;
    auto lock = std::make_unique<core::AsyncLock>();
    auto a = takeAndKeep(*lock, first, log, "a");
    auto b = takeAndKeep(*lock, second, log, "b");
    // At this point a guard is held in first and b is still queued. Releasing first afterwards
    // still admits b, so what they both need must outlive the AsyncLock object.
    lock.reset();

    first.reset();
    drainEvents();
    EXPECT_EQ(log, (Log {"a in", "b in"}));
    second.reset();
}
