#pragma once

#include "config/router/feature_module.h"

#include <QString>

#include <optional>

namespace routing {
class RouteState;
}

namespace lease {

// Where "/home" leads for the tab index of its extra map; none: the dashboard stays.
std::optional<QString> dashboardRedirect(const routing::RouteState &state);

// The module of leases: the remote source, the lease repository, the ledger, the reminders tab and the
// dashboard.
class LeaseModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("lease"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
