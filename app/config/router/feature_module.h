#pragma once

// One module per feature (features/<feature>/<feature>_module.h, a build layer of its own): the
// services it puts in the registry and the routes of the pages it has. The composition root
// (home::appModules) runs every module's registerServices in start-up order, then, once the router
// exists, every registerRoutes. A page joins the table like this:
//
//   void LedgerModule::registerRoutes(routing::Router &router)
//   {
//       router.addRoute({.path = QStringLiteral("/ledger"),
//           .page = [](const routing::PageRequest &request) {
//               auto bloc = request.registry.get<LedgerBloc>(); // a fresh one: a factory
//               auto *page = new LedgerPage(*bloc, request.context, request.parent);
//               request.own(page, std::move(bloc));
//               return page;
//           }});
//   }
//
// Only page factories and the composition root read the registry; a controller every screen
// shares is registered once more under core::sharedInstance() (core::registerSharedInstance).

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
    // A feature whose pages take what other modules register adds no service.
    virtual QCoro::Task<> registerServices(core::ServiceRegistry &registry)
    {
        Q_UNUSED(registry);
        co_return;
    }
    // A feature without pages adds no route.
    virtual void registerRoutes(Router &router) { Q_UNUSED(router); }
};

} // namespace routing
