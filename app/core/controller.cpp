/*
 * Implements the state-independent half of a controller: its runtime name, its closed flag and its
 * transition reports.
 */
#include "core/controller.h"

#include "core/controller_observer.h"

#include <typeinfo>

namespace core {

ControllerBase::ControllerBase(QObject *parent) : QObject(parent) { }

ControllerBase::~ControllerBase() = default;

QString ControllerBase::typeName() const
{
    // Inside a base class constructor this would name that base, as typeid sees only the part
    // built so far.
    return readableTypeName(typeid(*this));
}

void ControllerBase::close()
{
    m_closed = true;
}

void ControllerBase::reportTransition(
    const QString &event, const QString &currentState, const QString &nextState)
{
    if (ControllerObserver *observer = ControllerObserver::current())
        observer->onTransition({typeName(), event, currentState, nextState});
}

} // namespace core
