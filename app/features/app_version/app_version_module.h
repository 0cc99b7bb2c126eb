#pragma once

#include "config/router/feature_module.h"

namespace app_version {

// The module of the version check.
class AppVersionModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("app_version"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace app_version
