#pragma once

#include "config/router/feature_module.h"

namespace lease {

// The module of leases: the remote source, the lease repository, the ledger and the reminders tab.
class LeaseModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("lease"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
