#pragma once

#include "config/router/feature_module.h"

namespace ads {

// The module of ads: the remote source and the ad services.
class AdsModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("ads"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace ads
