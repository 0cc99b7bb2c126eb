#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace core {

// Awaits the next emission of a signal and resumes its coroutine once. QCoro's awaiter of a signal
// is connected queued and resumed by each delivery: a signal emitted twice before the first delivery
// resumes it a second time, after its coroutine has gone on or ended. Here a later delivery does
// nothing. The wait answers true on an emission, false when the timeout (if given) passes first; it
// ends at once when the object is already gone.
template<class Object, class Signal>
class NextEmission {
public:
    NextEmission(
        Object *object, Signal signal, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
        : m_object(object), m_signal(signal), m_timeout(timeout), m_state(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return m_object.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        m_state->waiting = waiting;
        const std::weak_ptr<State> weak = m_state;
        m_state->emission = QObject::connect(
            m_object.data(), m_signal, m_object.data(),
            [weak](auto &&...) {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->end(true);
            },
            Qt::QueuedConnection);
        if (m_timeout.count() >= 0) {
            m_state->timer = new QTimer;
            m_state->timer->setSingleShot(true);
            QObject::connect(m_state->timer, &QTimer::timeout, [weak] {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->end(false);
            });
            m_state->timer->start(m_timeout);
        }
    }

    bool await_resume() const noexcept { return m_state->emitted; }

private:
    struct State {
        std::coroutine_handle<> waiting;
        QMetaObject::Connection emission;
        QTimer *timer = nullptr;
        bool ended = false;
        bool emitted = false;

        ~State()
        {
            QObject::disconnect(emission);
            // It may be the timer whose timeout ends the wait.
            if (timer)
                timer->deleteLater();
        }

        void end(bool byEmission)
        {
            if (ended)
                return;
            ended = true;
            emitted = byEmission;
            QObject::disconnect(emission);
            if (timer)
                timer->stop();
            waiting.resume();
        }
    };

    QPointer<Object> m_object;
    Signal m_signal;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

} // namespace core
