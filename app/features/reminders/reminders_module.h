#pragma once

#include "config/router/feature_module.h"

namespace lease {

// The module of the reminders: the route "/reminders".
class RemindersModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("reminders"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override
    {
        Q_UNUSED(registry);
        co_return;
    }
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
