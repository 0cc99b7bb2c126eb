#pragma once

#include "core/date_time.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/rental_policy.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/lease/domain/rental_expense_settlement.h"
#include "features/lease/domain/rental_finance_entry.h"
#include "features/properties/domain/entities/property_log.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace lease {

// The money of one contract outside its rent schedule: the security deposit received, refunded
// and held, late and overstay fees, and how the tenancy's expenses were funded. Built once from
// the property's contracts and logs, then read. Every sum is taken in minor units and only over
// records in the ledger's currency.
class ContractFinancialLedger {
public:
    // contracts are all contracts of the contract's property and logs all its property logs. With
    // receipts (the contract's payments), a late fee counts as recorded only while its receipt
    // exists. now places expenses of a running tenancy up to today. A malformed finance record or
    // settlement of the property fails the whole build.
    [[nodiscard]] static RentalResult<ContractFinancialLedger> build(const Contract &contract,
        const QList<Contract> &contracts, const QString &currency, const QList<properties::PropertyLog> &logs,
        const core::DateTime &now, std::optional<QList<Payment>> receipts = std::nullopt);

    const Contract &contract() const { return m_contract; }
    const std::optional<QList<Payment>> &receipts() const { return m_receipts; }
    const QString &currency() const { return m_currency; }
    // Ascending by date.
    const QList<RentalFinanceEntry> &entries() const { return m_entries; }
    // The expense and issue logs of the tenancy, newest first.
    const QList<properties::PropertyLog> &expenses() const { return m_expenses; }

    [[nodiscard]] RentalResult<double> received() const;
    [[nodiscard]] RentalResult<double> refunded() const;
    // Fees and resolved expenses taken from the deposit.
    [[nodiscard]] RentalResult<double> deducted() const;
    // Received less refunded and deducted, over every record whatever its date; may be negative.
    [[nodiscard]] RentalResult<double> held() const;
    [[nodiscard]] RentalResult<qint64> heldMinor() const;
    // What was held at the end of the local calendar day of day.
    [[nodiscard]] RentalResult<double> heldAt(const core::DateTime &day) const;
    [[nodiscard]] RentalResult<qint64> heldMinorAt(const core::DateTime &day) const;
    // The security deposit of the contract's rental terms; 0 when they ask for none.
    [[nodiscard]] RentalResult<double> requiredDeposit() const;
    [[nodiscard]] RentalResult<QString> requiredDepositCurrency() const;
    // A late fee is recorded for the period with this day key.
    [[nodiscard]] RentalResult<bool> feeRecorded(const QString &periodKey) const;

    // An expense or issue log of the contract's property belongs to the contract when its
    // settlement names the contract, or, unassigned, when the contract is the latest-starting one
    // that covered the log's creation day.
    [[nodiscard]] static RentalResult<bool> expenseBelongsToContract(const properties::PropertyLog &log,
        const Contract &contract, const QList<Contract> &contracts, const core::DateTime &now);
    // A late-fee entry belongs to the rent receipt it names, or, recorded without a receipt id, to
    // every rent receipt whose decisions name its period.
    [[nodiscard]] static RentalResult<bool> feeBelongsToReceipt(
        const RentalFinanceEntry &entry, const Payment &receipt);
    // The late fee due for the period on day under the policy, or nothing when none is due.
    [[nodiscard]] static RentalResult<std::optional<double>> lateFeeForPeriod(
        const RentalPeriod &period, const RentalPolicy &policy, const core::DateTime &day);
    // The entries of the receipt's fees, then one unrecorded entry for each decision without one.
    [[nodiscard]] static RentalResult<QList<RentalFinanceEntry>> receiptLateFees(
        const Payment &receipt, const QList<RentalFinanceEntry> &entries);
    // The fees actually collected: those funded by the tenant or the deposit, in any currency.
    [[nodiscard]] static RentalResult<double> collectedReceiptFees(const QList<RentalFinanceEntry> &entries);
    // Open, unsettled or landlord-funded: a cost of the landlord.
    [[nodiscard]] static RentalResult<bool> isLandlordFundedExpense(const properties::PropertyLog &log);

private:
    ContractFinancialLedger() = default;

    bool inCurrency(const QString &currency) const { return currency == m_currency; }
    [[nodiscard]] RentalResult<qint64> entrySum(bool (*counts)(const RentalFinanceEntry &)) const;
    [[nodiscard]] RentalResult<qint64> deductedMinor() const;
    [[nodiscard]] RentalResult<RentalTermSetting> depositSetting() const;

    Contract m_contract;
    std::optional<QList<Payment>> m_receipts;
    QString m_currency;
    QList<RentalFinanceEntry> m_entries;
    QList<properties::PropertyLog> m_expenses;
    // The settlement of each expense, by index into m_expenses.
    QList<std::optional<RentalExpenseSettlement>> m_settlements;
};

} // namespace lease
