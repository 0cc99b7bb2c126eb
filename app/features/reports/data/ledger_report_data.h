#pragma once

#include "core/date_time.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/entities/tenant.h"
#include "features/reports/data/contract_finance_report.h"
#include "features/reports/data/report_hierarchy.h"
#include "features/reports/data/report_render_context.h"

#include <QList>
#include <QString>

#include <optional>

namespace reports {

// The lists a contract ledger export is made from; the contracts in the order they print.
struct LedgerReportInput {
    QList<lease::Agreement> agreements;
    QList<properties::Property> properties;
    QList<lease::Contract> contracts;
    // Of amounts that carry no currency of their own, and of the finance ledgers.
    QString currency = QStringLiteral("ETB");
    QList<lease::Payment> payments;
    QList<properties::PropertyLog> logs;
    QList<lease::Tenant> tenants;
};

// Everything a ledger document is rendered from, as plain values a worker can own.
struct LedgerReportJob {
    ReportRenderContext context;
    LedgerReportInput input;
    // Today, as the page saw it.
    core::DateTime now;
};

// One row of a contract's payment table.
struct LedgerEntry {
    enum class Kind { paid, partiallyPaid, lateFee, overstayFee, overdue, dueToday, dueSoon, upcoming };

    core::DateTime dueDate;
    // Absent for a row still owed.
    std::optional<core::DateTime> paidDate;
    qint64 amountMinor = 0;
    std::optional<qint64> paidAmountMinor;
    // Months the row covers; 0 for a fee.
    int months = 0;
    Kind kind = Kind::paid;
    QString status;
};

// What both ledger documents show of one contract, derived once.
struct LedgerContract {
    // From the number of contracts down to 1, in list order.
    int number = 1;
    lease::Contract contract;
    QList<lease::Agreement> agreements;
    // The latest agreement, or an empty one.
    lease::Agreement current;
    // Paid receipts of the contract's agreements.
    QList<lease::Payment> payments;
    QList<lease::RentalFinanceEntry> financeEntries;
    lease::Tenant tenant;
    QString tenantName;
    // Empty when the contract's property is unknown.
    QString hierarchyText;
    QList<properties::PropertyOwner> owners;
    std::optional<lease::ContractFinancialLedger> ledger;
    QList<ContractFinanceReportRow> financeRows;
    QList<properties::PropertyLog> resolvedExpenses;
    QList<properties::PropertyLog> pendingExpenses;
    qint64 totalCollectedMinor = 0;
    qint64 resolvedTotalMinor = 0;
    qint64 pendingTotalMinor = 0;
    // Fees taken from the deposit, and the resolved expenses the landlord carried.
    qint64 depositFeeIncomeMinor = 0;
    qint64 landlordExpenseMinor = 0;
    // Collected + deposit fee income − what the landlord carried.
    qint64 netIncomeMinor = 0;

    // The primary owner's name, else the first owner's; empty without owners.
    QString ownerName() const;
    // The owner's name and " (+n more)" for further owners, in the given form of "(+{0} more)".
    QString ownerText(const QString &moreOwners = QStringLiteral("(+{0} more)")) const;
    // The termination date of a lease ended before its planned end, else the planned end.
    std::optional<core::DateTime> effectiveEnd() const;
    // The start date and the effective end, or the start again without one.
    QString periodText() const;
};

// Every contract of the export with its derived values, in list order. Dates in the calling
// thread's calendar; now is today for dues and tenancies.
[[nodiscard]] lease::RentalResult<QList<LedgerContract>> ledgerContracts(
    const LedgerReportInput &input, const ReportRenderContext &context, const core::DateTime &now);

// The PDF's payment rows: the receipts, then (while the contract is open) the unpaid terms with
// their status by calendar days until due.
[[nodiscard]] lease::RentalResult<QList<LedgerEntry>> pdfLedgerEntries(
    const LedgerContract &contract, const ReportRenderContext &context, const core::DateTime &now);
// The workbook's payment rows: the receipts of the rent schedule with the months they pay, then
// (while the contract is open) its outstanding periods.
[[nodiscard]] lease::RentalResult<QList<LedgerEntry>> sheetLedgerEntries(
    const LedgerContract &contract, const ReportRenderContext &context, const core::DateTime &now);

// The rows due on or before today and still unpaid; rent not yet due is not outstanding.
qint64 outstandingMinor(const QList<LedgerEntry> &entries);

// Periods paid and periods in all, for the PDF's summary.
struct LedgerPeriodCount {
    int paid = 0;
    int total = 0;
};
[[nodiscard]] lease::RentalResult<LedgerPeriodCount> ledgerPeriodCount(
    const LedgerContract &contract, const QList<LedgerEntry> &entries, const core::DateTime &now);

} // namespace reports
