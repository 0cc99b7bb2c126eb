#pragma once

#include "config/router/feature_module.h"

namespace lease {

// The module of leases' data: the remote source, the lease repository, its writes and reads under
// their interfaces, the ledger rows' reader and the contract finances. Its screens are features of
// their own (leasing, ledger, tenants, reminders, dashboard, reports).
class LeaseModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("lease"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace lease
