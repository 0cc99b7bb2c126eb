#pragma once

#include "config/router/feature_module.h"

namespace summary {

// The module of the hierarchy counts: the total and the per-property summaries and their controllers.
class SummaryModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("summary"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};

} // namespace summary
