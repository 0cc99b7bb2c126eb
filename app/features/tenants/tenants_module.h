#pragma once

#include "config/router/feature_module.h"
#include "features/leasing/presentation/pages/workspace/tab_view_wrapper.h"
#include "features/tenants/presentation/widgets/tenant_workbook_import.h"

#include <QString>

class QWidget;

namespace routing {
class PageContext;
}

namespace lease {

// The tenant import's workbook reading, through the spreadsheet decoder of the backups: the sheets
// with their headers, and one sheet's rows from its header row on as cell texts. Both raise the
// decoder's exception with its message.
QCoro::Task<TenantWorkbook> analyzeTenantWorkbook(QByteArray bytes);
QCoro::Task<std::vector<QStringList>> decodeTenantSheet(QByteArray bytes, QString sheet);

// The leasing workspace's tenant tab: the property's tenant over the shared lease controller and
// the ledger reader; its import runs the tenant import without a source chosen.
QWidget *tenantDetailsPage(core::ServiceRegistry &registry, const routing::PageContext &context,
    const leasing::WorkspaceTabArgs &args, QWidget *parent);

// The module of the tenant book: the tenants' list, editor and contracts.
class TenantsModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("tenants"); }
    void registerRoutes(routing::Router &router) override;
};

} // namespace lease
