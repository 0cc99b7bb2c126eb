#pragma once

#include "config/router/feature_module.h"

namespace users {

// The module of the user profile: its remote source, repository, use case and controller.
class UsersModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("users"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace users
