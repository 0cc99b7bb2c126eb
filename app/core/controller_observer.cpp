/*
 * Holds the process-wide observer in a function-local static; nothing is observed until install()
 * fills it.
 */
#include "core/controller_observer.h"

namespace core {

namespace {

std::shared_ptr<ControllerObserver> &installedObserver()
{
    static std::shared_ptr<ControllerObserver> observer;
    return observer;
}

} // namespace

ControllerObserver *ControllerObserver::current()
{
    // Callers get no ownership: a later install() may destroy the observer.
    return installedObserver().get();
}

void ControllerObserver::install(std::shared_ptr<ControllerObserver> observer)
{
    installedObserver() = std::move(observer);
}

} // namespace core
