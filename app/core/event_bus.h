#pragma once

#include "core/broadcast.h"
#include "core/domain_event.h"

#include <type_traits>
#include <variant>

namespace core {

// Carries domain events from the feature that raises them to those that react. Delivery is
// asynchronous and in publishing order; an event published while nobody listens is lost.
class EventBus {
public:
    EventBus() = default;
    EventBus(const EventBus &) = delete;
    EventBus &operator=(const EventBus &) = delete;

    // The process-wide bus, made on first use and never closed.
    static EventBus &instance();

    // Writes the diagnostic line "EventBus: Publishing <type name>" before the event is sent.
    void publish(DomainEvent event);

    // Every event.
    Stream<DomainEvent> stream() const { return m_events.stream(); }

    // Only the events of kind T, typed as T; each call is a new filtered view of the one stream.
    template<class T>
    Stream<T> on() const
    {
        if constexpr (std::is_same_v<T, DomainEvent>)
            return stream();
        else
            return stream().template filtered<T>(
                [](const DomainEvent &event) { return std::get_if<T>(&event); });
    }

private:
    Broadcast<DomainEvent> m_events;
};

} // namespace core
