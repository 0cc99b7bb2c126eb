#pragma once

#include "config/router/feature_module.h"

namespace lease {

// The module of the leasing workspace: the lease controller, one per screen and the one the main
// screens share, and the routes "/tabview" and "/lease".
class LeasingModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("leasing"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
