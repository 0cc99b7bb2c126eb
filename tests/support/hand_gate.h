#pragma once

#include <coroutine>
#include <utility>

// A wait that the test ends by hand, at once and inside its own call, not from the event loop: what
// follows in the waiting coroutine runs before open() returns.
class HandGate {
public:
    bool isHeld() const { return bool(m_waiter); }
    void open() { std::exchange(m_waiter, {}).resume(); }

    auto operator co_await()
    {
        struct Awaiter {
            HandGate &gate;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { gate.m_waiter = handle; }
            void await_resume() const noexcept { }
        };
        return Awaiter {*this};
    }

private:
    std::coroutine_handle<> m_waiter;
};
