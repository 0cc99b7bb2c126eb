#pragma once

#include <QString>

#include <memory>

namespace core {

// One state change of a controller, as the process-wide observer sees it.
struct ControllerTransition {
    QString controllerType; // type name of the controller
    QString event;          // text form of the event that caused the change (empty when none)
    QString currentState;   // type name of the state before
    QString nextState;      // type name of the state after
};

// Sees every transition of every controller once installed at start-up.
class ControllerObserver {
public:
    virtual ~ControllerObserver() = default;
    virtual void onTransition(const ControllerTransition &transition) = 0;

    static ControllerObserver *current();
    static void install(std::shared_ptr<ControllerObserver> observer);
};

} // namespace core
