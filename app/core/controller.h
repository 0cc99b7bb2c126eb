#pragma once

#include "core/type_name.h"

#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <variant>

namespace core {

// The non-template part of every controller: the change signal, the name, closing and the report
// of each transition to the process-wide ControllerObserver.
class ControllerBase : public QObject {
    Q_OBJECT

public:
    explicit ControllerBase(QObject *parent = nullptr);
    ~ControllerBase() override;

    // The controller's class name, for example "LeaseBloc".
    QString typeName() const;

    bool isClosed() const { return m_closed; }
    // After closing, added events are ignored and no state is set.
    virtual void close();

signals:
    void stateChanged();

protected:
    void reportTransition(const QString &event, const QString &currentState, const QString &nextState);

private:
    bool m_closed = false;
};

// A controller holding one immutable State and taking Events (normally a std::variant of event
// structs; std::monostate for a controller without events).
//
// By default events are handled one at a time in arrival order: add() queues the event, and a
// handler starts only once the previous event's handler has finished, including everything it
// co_awaits. When the controller is idle the handler starts inside add(), so a handler that does
// not suspend has set its states when add() returns. A handler that throws is reported and the
// next event follows.
//
// A controller that calls handleEventsConcurrently() in its constructor starts each handler inside
// add() instead, beside the handlers still running; they interleave at their waits. A transition
// is then reported with the event of the handler being started, else with the latest started
// handler still running.
//
// A handler that co_awaits must check that the controller still exists before touching it again
// (QPointer), as with any coroutine on a QObject.
template<class State, class Event = std::monostate>
class Controller : public ControllerBase {
public:
    explicit Controller(State initial, QObject *parent = nullptr)
        : ControllerBase(parent), m_state(std::move(initial))
    {
    }

    const State &state() const { return m_state; }

    void add(Event event)
    {
        if (isClosed())
            return;
        if (m_concurrent) {
            startHandler(std::move(event));
            return;
        }
        m_events.push_back(std::move(event));
        if (!m_processing)
            processEvents();
    }

    void close() override
    {
        m_events.clear();
        ControllerBase::close();
    }

    // No event is queued and no handler is running.
    bool isIdle() const { return !m_processing && m_running.empty(); }

protected:
    // Handlers start as their events arrive instead of waiting for the earlier ones to finish.
    void handleEventsConcurrently() { m_concurrent = true; }

    virtual QCoro::Task<> handle(Event event)
    {
        Q_UNUSED(event);
        co_return;
    }

    // Stores the state, emits stateChanged and reports the transition. The event of the report
    // is the one being handled, or empty for a change made outside a handler.
    void setState(State next)
    {
        if (isClosed())
            return;
        const QString current = heldTypeName(m_state);
        const QString nextName = heldTypeName(next);
        m_state = std::move(next);
        reportTransition(reportedEvent(), current, nextName);
        emit stateChanged();
    }

private:
    QCoro::Task<> processEvents()
    {
        m_processing = true;
        QPointer<ControllerBase> self(this);
        while (!m_events.empty() && !isClosed()) {
            Event event = std::move(m_events.front());
            m_events.pop_front();
            m_currentEvent = heldTypeName(event);
            try {
                co_await handle(std::move(event));
            } catch (const std::exception &error) {
                if (self)
                    qWarning().noquote()
                        << typeName() << "failed to handle" << *m_currentEvent << ":" << error.what();
            }
            if (!self)
                co_return;
            m_currentEvent.reset();
        }
        m_processing = false;
    }

    struct RunningHandler {
        std::uint64_t id;
        QString event;
    };

    QString reportedEvent() const
    {
        if (m_currentEvent)
            return *m_currentEvent;
        return m_running.empty() ? QString() : m_running.back().event;
    }

    void startHandler(Event event)
    {
        const QString name = heldTypeName(event);
        const std::uint64_t id = ++m_lastHandlerId;
        m_running.push_back({id, name});
        // Whatever the handler sets before its first wait belongs to its event, also when an
        // event added inside another handler starts here.
        std::optional<QString> outer = std::exchange(m_currentEvent, name);
        QPointer<ControllerBase> self(this);
        (void)runHandler(std::move(event), id);
        if (self)
            m_currentEvent = std::move(outer);
    }

    QCoro::Task<> runHandler(Event event, std::uint64_t id)
    {
        QPointer<ControllerBase> self(this);
        const QString name = heldTypeName(event);
        try {
            co_await handle(std::move(event));
        } catch (const std::exception &error) {
            if (self)
                qWarning().noquote() << typeName() << "failed to handle" << name << ":" << error.what();
        }
        if (!self)
            co_return;
        std::erase_if(m_running, [id](const RunningHandler &running) { return running.id == id; });
    }

    State m_state;
    std::deque<Event> m_events;
    std::optional<QString> m_currentEvent;
    bool m_processing = false;
    bool m_concurrent = false;
    std::uint64_t m_lastHandlerId = 0;
    std::deque<RunningHandler> m_running;
};

} // namespace core
