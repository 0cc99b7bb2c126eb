#pragma once

#include "config/router/feature_module.h"
#include "features/ledger/presentation/pages/ledger_page.h"
#include "features/settings/domain/app_settings.h"

#include <functional>
#include <optional>

namespace lease {

// The settings in force, when the settings controller is registered.
std::optional<settings::AppSettings> settingsInForce(core::ServiceRegistry &registry);
// Reads the settings in force each time it is called; empty without the settings controller.
std::function<std::optional<settings::AppSettings>()> currentSettings(core::ServiceRegistry &registry);

// What a ledger page of the registry writes through and reads from besides its controller: the
// lease controller, History's deletion, the finance records and the session. Each lives as long
// as the registry, so past the page.
void ledgerServices(core::ServiceRegistry &registry, LedgerPage::Options &options);

// The module of the ledger: its controller, one per screen and the one the screens share, and the
// route "/ledger".
class LedgerModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("ledger"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
