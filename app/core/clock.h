#pragma once

#include "core/date_time.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace core {

// A running timer of a Clock; destroying the handle or calling cancel() stops it.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The source of the current time and of timers. Production code uses Clock::system(); tests
// inject a FakeClock and advance it, so timing rules are tested without sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    virtual qint64 nowMicrosecondsSinceEpoch() const = 0;
    // The current instant as a local value.
    DateTime now() const { return DateTime::fromMicrosecondsSinceEpoch(nowMicrosecondsSinceEpoch()); }

    // Runs callback after delay (repeatedly when repeating), on the event loop of the caller.
    [[nodiscard]] std::unique_ptr<ClockTimer> start(std::chrono::milliseconds delay, std::function<void()> callback,
                                                    bool repeating = false)
    {
        return startTimer(delay, std::move(callback), repeating);
    }

    // Completes after the delay.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    static Clock &system();

protected:
    virtual std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> callback,
                                                   bool repeating) = 0;
};

class SystemClock final : public Clock {
public:
    qint64 nowMicrosecondsSinceEpoch() const override;

protected:
    std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> callback,
                                           bool repeating) override;
};

// A clock whose time moves only when a test advances it. Timers fire in due order during advance().
class FakeClock final : public Clock {
public:
    explicit FakeClock(DateTime start = DateTime::utc(2024, 1, 1));
    ~FakeClock() override;

    qint64 nowMicrosecondsSinceEpoch() const override { return m_now; }

    void setNow(DateTime value) { m_now = value.microsecondsSinceEpoch(); }
    // Moves time forward, firing every timer that falls due on the way, in order.
    void advance(std::chrono::milliseconds by);
    int pendingTimers() const { return int(m_timers.size()); }

protected:
    std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> callback,
                                           bool repeating) override;

private:
    struct Entry {
        qint64 dueMicros;
        qint64 intervalMicros;
        bool repeating;
        std::function<void()> callback;
    };
    class Timer;

    void cancel(quint64 id) { m_timers.erase(id); }

    qint64 m_now = 0;
    quint64 m_nextId = 1;
    std::map<quint64, Entry> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace core
