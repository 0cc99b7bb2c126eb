#pragma once

#include "config/router/feature_module.h"

namespace public_listing {

// The module of public listings: their sources, repository and controller.
class PublicListingModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("public_listing"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace public_listing
