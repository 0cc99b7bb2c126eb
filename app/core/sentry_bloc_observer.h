#pragma once

#include "core/controller_observer.h"

namespace core {

// Records every state change of every controller as a crash-report breadcrumb.
class SentryBlocObserver final : public ControllerObserver {
public:
    void onTransition(const ControllerTransition &transition) override;
};

} // namespace core
