#pragma once

// One module per feature (features/<feature>/<feature>_module.h): the services it puts in the
// registry and the routes of the pages it has. The composition root runs every module's
// registerServices in start-up order, then, once the router exists, every registerRoutes.

#include <QString>

#include <qcoro/qcorotask.h>

namespace core {
class ServiceRegistry;
}

namespace routing {

class Router;

class FeatureModule {
public:
    virtual ~FeatureModule() = default;
    virtual QString name() const = 0;
    virtual QCoro::Task<> registerServices(core::ServiceRegistry &registry) = 0;
    // A feature without pages adds no route.
    virtual void registerRoutes(Router &router) { Q_UNUSED(router); }
};

} // namespace routing
