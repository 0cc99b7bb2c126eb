#pragma once

#include "config/router/feature_module.h"

namespace properties {

// The module of properties: the remote source, the property and property-log repositories and their use
// cases; the property, filter and logs controllers; the catalogue page.
class PropertiesModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("properties"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    // The catalogue on the shell's properties branch.
    void registerRoutes(routing::Router &router) override;
};

} // namespace properties
