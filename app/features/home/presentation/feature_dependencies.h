#pragma once

#include "config/router/feature_module.h"
#include "core/service_registry.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace home {

// The read model's registrations, before every feature's.
void readModelInitializeDependencies(core::ServiceRegistry &registry);

// Every feature's module, in the order start-up registers their services.
std::vector<std::unique_ptr<routing::FeatureModule>> appModules();

// The feature step of the start-up: the read model, then each module's services in order.
QCoro::Task<> featureInitializeDependencies(core::ServiceRegistry &registry);

// The route table: the frame's routes, then each module's.
void registerAppRoutes(routing::Router &router);

} // namespace home
