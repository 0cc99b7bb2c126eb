#pragma once

#include <coroutine>
#include <deque>
#include <memory>

namespace core {

// A non-re-entrant lock for coroutines on the event loop: waiters queue in arrival order and
// nothing blocks. Releasing hands the lock straight to the first waiter (a later acquire cannot
// barge in) and resumes it from the event loop, not inside the releaser. Acquiring again while
// holding the lock waits forever.
//
//     auto guard = co_await lock.acquire();
//
// Waiters keep the lock's state alive, so destroying the AsyncLock while it is held or awaited is
// safe; a waiter whose coroutine frame is destroyed leaves the queue (or passes the lock on).
class AsyncLock {
    struct State;
    struct Waiter;

public:
    // Holds the lock until destroyed or released.
    class Guard {
    public:
        Guard() = default;
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        Guard(Guard &&other) noexcept;
        Guard &operator=(Guard &&other) noexcept;
        ~Guard() { release(); }

        void release();
        bool ownsLock() const { return m_state != nullptr; }

    private:
        friend class AsyncLock;
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        std::shared_ptr<State> m_state;
    };

    class Awaiter {
    public:
        Awaiter(const Awaiter &) = delete;
        Awaiter &operator=(const Awaiter &) = delete;
        Awaiter(Awaiter &&other) noexcept;
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter();

        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        [[nodiscard]] Guard await_resume();

    private:
        friend class AsyncLock;
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        std::shared_ptr<State> m_state;
        std::shared_ptr<Waiter> m_waiter;
    };

    AsyncLock();
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;
    ~AsyncLock();

    [[nodiscard]] Awaiter acquire() { return Awaiter(m_state); }
    // Takes the lock at once when it is free and nobody waits; an empty guard otherwise.
    [[nodiscard]] Guard tryAcquire();

    bool isLocked() const;
    // Coroutines queued for the lock, not counting the holder.
    int waiterCount() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace core
