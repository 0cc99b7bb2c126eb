#include "core/event_bus.h"

#include <QDebug>

namespace core {

EventBus &EventBus::instance()
{
    // Never destroyed: listeners may hold subscriptions until the process ends.
    static EventBus *bus = new EventBus;
    return *bus;
}

void EventBus::publish(DomainEvent event)
{
    qInfo().noquote() << QStringLiteral("EventBus: Publishing ") + domainEventTypeName(event);
    m_events.send(std::move(event));
}

} // namespace core
