/*
 * Gives the time and the timers behind Clock: a real clock on QTimer and the system time, and a
 * simulated one that keeps its timers in a map by id. A simulated timer's handle holds the id and
 * asks its clock to cancel it, while the clock holds the callback and runs it from advance. sleep
 * is built on start, so it works with either clock.
 */
#include "core/clock.h"

#include <QDateTime>
#include <QTimer>

#include <coroutine>
#include <limits>

namespace core {

namespace {

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer(std::chrono::milliseconds delay, std::function<void()> callback, bool repeating)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeating);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
        m_timer->start(delay);
    }
    ~QtClockTimer() override { delete m_timer; }

    void cancel() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    QTimer *m_timer;
};

} // namespace

class FakeClock::Timer final : public ClockTimer {
public:
    Timer(FakeClock *clock, quint64 id) : m_clock(clock), m_alive(clock->m_alive), m_id(id) {}
    ~Timer() override { cancel(); }

    void cancel() override
    {
        if (*m_alive)
            m_clock->cancel(m_id);
    }
    bool isActive() const override { return *m_alive && m_clock->m_timers.contains(m_id); }

private:
    FakeClock *m_clock;
    // Shared because a handle may outlive its clock: once the clock's destructor clears the flag,
    // cancel and isActive no longer touch the clock.
    std::shared_ptr<bool> m_alive;
    quint64 m_id;
};

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay)
{
    // The timer handle lives in the awaiter, so destroying the suspended coroutine also stops the
    // timer that would resume it. A zero or negative delay does not suspend.
    struct Awaiter {
        Clock *clock;
        std::chrono::milliseconds delay;
        std::unique_ptr<ClockTimer> timer;
        bool await_ready() const noexcept { return delay.count() <= 0; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            timer = clock->start(delay, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{this, delay, nullptr};
}

qint64 SystemClock::nowMicrosecondsSinceEpoch() const
{
    return QDateTime::currentMSecsSinceEpoch() * DateTime::microsPerMilli;
}

std::unique_ptr<ClockTimer> SystemClock::startTimer(std::chrono::milliseconds delay, std::function<void()> callback,
                                               bool repeating)
{
    return std::make_unique<QtClockTimer>(delay, std::move(callback), repeating);
}

FakeClock::FakeClock(DateTime start) : m_now(start.microsecondsSinceEpoch()) {}

FakeClock::~FakeClock() { *m_alive = false; }

std::unique_ptr<ClockTimer> FakeClock::startTimer(std::chrono::milliseconds delay, std::function<void()> callback,
                                             bool repeating)
{
    const qint64 interval = std::max<qint64>(0, delay.count()) * DateTime::microsPerMilli;
    const quint64 id = m_nextId++;
    m_timers.emplace(id, Entry{m_now + interval, interval, repeating, std::move(callback)});
    return std::make_unique<Timer>(this, id);
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now + by.count() * DateTime::microsPerMilli;
    for (;;) {
        // The earliest due timer; ties fire in the order they were started.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.dueMicros <= target && (next == m_timers.end() || it->second.dueMicros < next->second.dueMicros))
                next = it;
        }
        if (next == m_timers.end())
            break;
        // After setNow a timer may be overdue; the clock does not step back to it.
        m_now = std::max(m_now, next->second.dueMicros);
        // Copied, because the entry may be erased below, or by the callback cancelling its own
        // timer, while the function still runs.
        std::function<void()> callback = next->second.callback;
        // A 100 ms repeating timer advanced by 250 fires at 100 and 200 and is next due at 300.
        // With a zero interval it would stay due forever, so it fires once and is removed.
        if (next->second.repeating && next->second.intervalMicros > 0)
            next->second.dueMicros += next->second.intervalMicros;
        else
            m_timers.erase(next);
        callback();
    }
    m_now = target;
}

} // namespace core
