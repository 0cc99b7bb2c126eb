#pragma once

#include "core/service_registry.h"

#include <qcoro/qcorotask.h>

namespace home {

// Each feature's registrations in the service registry, in the order start-up runs them after the
// core registrations. Features whose classes are not built yet register nothing.
void readModelInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> authInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> guestAccountInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> propertyInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> publicListingInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> leaseInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> settingsInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> notificationInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> teamInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> userInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> adsInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> appVersionInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> accessControlInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> backupInitializeDependencies(ServiceRegistry &registry);
void syncInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> totalSummaryInitializeDependencies(ServiceRegistry &registry);
QCoro::Task<> summaryInitializeDependencies(ServiceRegistry &registry);

// All of the above, in order: the feature step of the start-up.
QCoro::Task<> featureInitializeDependencies(ServiceRegistry &registry);

} // namespace home
