#pragma once

#include "config/router/page_context.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/queries/tenant_list_query.h"
#include "features/tenants/presentation/widgets/tenant_transfer_file.h"
#include "features/tenants/presentation/widgets/tenant_workbook_import.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace core {
class UserSession;
}

namespace lease {

// What moving tenants in and out of the workspace goes through; the two file hooks default to the
// desktop's dialogs.
struct TenantTransferServices {
    TenantListQuery *query = nullptr;
    core::UserSession *session = nullptr;
    LeaseWriteRepository *writes = nullptr;
    // The path of the file to import, none when cancelled.
    std::function<std::optional<QString>(QWidget *page, const QString &filter)> chooseFile;
    std::function<QCoro::Task<>(QString name, QByteArray bytes, QWidget *page)> save;
    // The menu offers the imports only.
    bool importOnly = false;
    // A workbook's sheets and headers, and one sheet's rows from its header row on as cell texts;
    // both raise an exception whose text is the reason.
    std::function<QCoro::Task<TenantWorkbook>(QByteArray bytes)> analyzeWorkbook;
    std::function<QCoro::Task<std::vector<QStringList>>(QByteArray bytes, QString sheet)> decodeSheet;
};

// Every tenant the viewer sees, in the list's order.
QCoro::Task<std::vector<TenantModel>> readAllTenants(TenantListQuery &query, pms::TenantReadRequest request);

// The import or export menu of the tenants tab: the chosen export saved through the save dialog,
// or tenants imported from a workbook or a tenant export JSON file. Returns the number of tenants
// created.
QCoro::Task<int> runTenantTransfer(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services);
QCoro::Task<> exportTenants(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services, bool workbook);
// Reads the file off the UI thread, asks before adding, and adds only the tenants the workspace
// does not hold yet (the same names, phone and business), so a second run adds nothing.
QCoro::Task<int> importTenantsFromJson(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services, QString path);
// Reads the workbook off the UI thread, lets the user map its columns, then adds its tenants as the
// JSON import does.
QCoro::Task<int> importTenantsFromWorkbook(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services, QString path);

} // namespace lease
