#pragma once

#include "config/router/feature_module.h"

namespace lease {

// The module of leases: the remote source and the lease repository.
class LeaseModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("lease"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace lease
