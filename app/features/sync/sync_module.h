#pragma once

#include "config/router/feature_module.h"

// The module of the sync: its repository, use cases and the sync controller.
class SyncModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("sync"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
};
