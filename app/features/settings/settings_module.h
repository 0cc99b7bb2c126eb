#pragma once

#include "config/router/feature_module.h"

namespace settings {

// The module of settings: countries, currencies, the stored settings and the settings controller.
class SettingsModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("settings"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace settings
