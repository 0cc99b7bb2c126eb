#pragma once

#include "core/date_time.h"
#include "features/lease/models/contract_model.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "read_model/pms_data_store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace core {
class CraftedMenu;
class UserSession;
} // namespace core

namespace lease {

class ContractFinanceQuery;

enum class LedgerExportOption { currentPdf, currentExcel, allPdf, allExcel };

inline bool isPdfExport(LedgerExportOption option)
{
    return option == LedgerExportOption::currentPdf || option == LedgerExportOption::allPdf;
}
inline bool exportsAllContracts(LedgerExportOption option)
{
    return option == LedgerExportOption::allPdf || option == LedgerExportOption::allExcel;
}

// What a ledger export covers: the contracts of a property, or of a tenant when tenantId is given.
struct LedgerExportScope {
    std::shared_ptr<const pms::PMSDataStore> store;
    QString propertyId;
    std::optional<QString> tenantId;
    // Every contract of the scope, in store order, whatever the history filter shows.
    QList<ContractModel> contracts;
    // The finance records exported with the contracts; none: the store's own logs.
    std::shared_ptr<ContractFinanceQuery> finance;
    // Whose ledger it is: an export whose account or workspace changed meanwhile stops silently.
    core::UserSession *session = nullptr;
};

// The file name (the saver adds the date and extension) and the folders under the reports folder.
struct LedgerExportTarget {
    QString fileName;
    QStringList folders;
};

// The business name, else first and last name; empty without a tenant.
QString ledgerTenantName(const TenantModel *tenant);

// Characters a file name cannot hold become "_"; the result is trimmed.
QString sanitizeLedgerFileName(const QString &text);

LedgerExportTarget ledgerExportTarget(const RentalViewContext &context, const LedgerExportScope &scope,
    const ContractModel &contract, LedgerExportOption option, const core::DateTime &now);

// The download menu of one contract's header: this contract or all of them, as PDF or Excel.
core::CraftedMenu *ledgerExportMenu(QWidget *view, const RentalViewContext &context, LedgerExportScope scope,
    const ContractModel &contract, int contractNumber);
// The reports menu of the ledger header: all contracts as PDF or Excel; none without contracts.
core::CraftedMenu *ledgerReportsMenu(
    QWidget *view, const RentalViewContext &context, LedgerExportScope scope);

// Makes the document on a worker behind a progress dialog and saves it; a failure is told in a
// toast, a changed account or a closed view ends it silently.
QCoro::Task<> performLedgerExport(QWidget *view, RentalViewContext context, LedgerExportScope scope,
    ContractModel contract, LedgerExportOption option);

} // namespace lease
