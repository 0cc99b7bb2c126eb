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

// The module of the dashboard: the route "/home".
class DashboardModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("dashboard"); }
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
