#pragma once

#include "config/router/feature_module.h"

namespace lease {

// The module of the reminders: the route "/reminders".
class RemindersModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("reminders"); }
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
