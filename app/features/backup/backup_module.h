#pragma once

#include "config/router/feature_module.h"

namespace backup {

// The module of backups and the spreadsheet import.
class BackupModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("backup"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace backup
