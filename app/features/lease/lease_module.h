#pragma once

#include "config/router/feature_module.h"
#include "features/lease/presentation/widgets/profiles/tenant_workbook_import.h"

#include <QString>

#include <optional>

namespace routing {
class RouteState;
}

namespace lease {

// Where "/home" leads for the tab index of its extra map; none: the dashboard stays.
std::optional<QString> dashboardRedirect(const routing::RouteState &state);

// The tenant import's workbook reading, through the spreadsheet decoder of the backups: the sheets
// with their headers, and one sheet's rows from its header row on as cell texts. Both raise the
// decoder's exception with its message.
QCoro::Task<TenantWorkbook> analyzeTenantWorkbook(QByteArray bytes);
QCoro::Task<std::vector<QStringList>> decodeTenantSheet(QByteArray bytes, QString sheet);

// The module of leases: the remote source, the lease repository, the ledger, the reminders tab and the
// dashboard.
class LeaseModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("lease"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
