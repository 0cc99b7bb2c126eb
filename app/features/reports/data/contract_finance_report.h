#pragma once

#include "core/date_time.h"
#include "features/lease/domain/contract_financial_ledger.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace reports {

// One printable row of a contract's deposit, fee and expense history.
struct ContractFinanceReportRow {
    qint64 amountMinor = 0;
    QString currency;
    // Formatted; empty for the deposit summary rows.
    QString date;
    QString description;
    QString funding;
    // Further facts joined by " · ": the rental period's day first when there is one, then details.
    QString notes;
    // The row's date as a time, and the day of the rental period a fee belongs to; absent where the
    // row has none.
    std::optional<core::DateTime> when;
    std::optional<core::DateTime> period;
    // The notes other than the rental period's day.
    QString details;

    double amount() const { return double(amountMinor) / 100; }
    bool operator==(const ContractFinanceReportRow &) const = default;
};

// A key's text in the user's language.
using TextLookup = std::function<QString(const QString &)>;

QString financeFundingText(const TextLookup &text, std::optional<lease::RentalFunding> funding);

// The five deposit summary rows, then the finance entries (oldest first), then the expenses
// (newest first). Dates in the calling thread's calendar.
[[nodiscard]] lease::RentalResult<QList<ContractFinanceReportRow>> contractFinanceReportRows(
    const TextLookup &text, const lease::ContractFinancialLedger &ledger);

// Resolved expenses the landlord carried (unsettled or landlord-funded), in the ledger's currency only.
[[nodiscard]] lease::RentalResult<qint64> landlordExpenseMinor(const lease::ContractFinancialLedger &ledger);
// Money kept from the deposit rather than paid in cash, in the ledger's currency.
qint64 depositFeeIncomeMinor(const lease::ContractFinancialLedger &ledger);

} // namespace reports
