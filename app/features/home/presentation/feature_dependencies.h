#pragma once

#include "core/service_registry.h"

#include <qcoro/qcorotask.h>

namespace home {

// Each feature's registrations in the service registry, in the order start-up runs them after the
// core registrations. Features whose classes are not built yet register nothing.
void readModelInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> authInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> guestAccountInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> propertyInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> publicListingInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> leaseInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> settingsInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> notificationInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> teamInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> userInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> adsInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> appVersionInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> accessControlInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> backupInitializeDependencies(core::ServiceRegistry &registry);
void syncInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> totalSummaryInitializeDependencies(core::ServiceRegistry &registry);
QCoro::Task<> summaryInitializeDependencies(core::ServiceRegistry &registry);

// All of the above, in order: the feature step of the start-up.
QCoro::Task<> featureInitializeDependencies(core::ServiceRegistry &registry);

} // namespace home
