/*
 * Implements a coroutine lock whose state is shared by the lock, its guards and its awaiters. An
 * acquire either takes a free lock without suspending or queues a Waiter; releasing a Guard passes
 * ownership to the front waiter and posts its resumption to the event loop. The waiter's stage
 * tells the awaiter's destructor what is left to undo.
 */
#include "core/async_lock.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

namespace core {

struct AsyncLock::Waiter {
    enum class Stage { queued, granted, resumed, abandoned };
    std::coroutine_handle<> handle;
    Stage stage = Stage::queued;
};

struct AsyncLock::State {
    // Passes the lock to the first waiter, or frees it when nobody waits.
    void release()
    {
        if (queue.empty()) {
            locked = false;
            return;
        }
        // locked stays true during the handover, so neither tryAcquire() nor a new acquire can get
        // in before the waiter resumes.
        std::shared_ptr<Waiter> next = std::move(queue.front());
        queue.pop_front();
        next->stage = Waiter::Stage::granted;
        QMetaObject::invokeMethod(
            &context,
            [next] {
                // The awaiter may have been destroyed since this was posted; its handle would then
                // point to a dead frame.
                if (next->stage == Waiter::Stage::granted)
                    next->handle.resume();
            },
            Qt::QueuedConnection);
    }

    QObject context;
    std::deque<std::shared_ptr<Waiter>> queue;
    bool locked = false;
};

AsyncLock::AsyncLock() : m_state(std::make_shared<State>()) { }

AsyncLock::~AsyncLock() = default;

AsyncLock::Guard AsyncLock::tryAcquire()
{
    if (m_state->locked || !m_state->queue.empty())
        return Guard();
    m_state->locked = true;
    return Guard(m_state);
}

bool AsyncLock::isLocked() const
{
    return m_state->locked;
}

int AsyncLock::waiterCount() const
{
    return int(m_state->queue.size());
}

AsyncLock::Guard::Guard(Guard &&other) noexcept : m_state(std::move(other.m_state)) { }

AsyncLock::Guard &AsyncLock::Guard::operator=(Guard &&other) noexcept
{
    if (this != &other) {
        // The lock held so far is passed on before the other one is taken over.
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void AsyncLock::Guard::release()
{
    // Emptying m_state first makes a second release do nothing.
    if (auto state = std::move(m_state))
        state->release();
}

AsyncLock::Awaiter::Awaiter(Awaiter &&other) noexcept
    : m_state(std::move(other.m_state)), m_waiter(std::move(other.m_waiter))
{
}

AsyncLock::Awaiter::~Awaiter()
{
    // No waiter means that the lock was taken without suspending, or that this awaiter was moved
    // from.
    if (!m_waiter || !m_state)
        return;
    switch (m_waiter->stage) {
    case Waiter::Stage::queued: {
        // The waiting coroutine was destroyed: leave the queue.
        auto &queue = m_state->queue;
        queue.erase(std::remove(queue.begin(), queue.end(), m_waiter), queue.end());
        m_waiter->stage = Waiter::Stage::abandoned;
        break;
    }
    case Waiter::Stage::granted:
        // Destroyed after the lock was handed over but before it resumed: pass the lock on.
        m_waiter->stage = Waiter::Stage::abandoned;
        m_state->release();
        break;
    case Waiter::Stage::resumed:
    case Waiter::Stage::abandoned:
        break;
    }
}

bool AsyncLock::Awaiter::await_ready()
{
    if (m_state->locked || !m_state->queue.empty())
        return false;
    m_state->locked = true;
    return true;
}

void AsyncLock::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter = std::make_shared<Waiter>();
    m_waiter->handle = handle;
    m_state->queue.push_back(m_waiter);
}

AsyncLock::Guard AsyncLock::Awaiter::await_resume()
{
    // From here the Guard owns the lock, so the awaiter's destructor must not release it too.
    if (m_waiter)
        m_waiter->stage = Waiter::Stage::resumed;
    return Guard(m_state);
}

} // namespace core
