#pragma once

#include "config/router/feature_module.h"

namespace access_control {

// The module of access control: grants of team members to properties.
class AccessControlModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("access_control"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace access_control
