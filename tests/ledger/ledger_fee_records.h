#pragma once

// Fee records of Meron's contract for the ledger's payment tests, and the steps that reach them.
#include "ledger_payments_fixture.h"

namespace lease {
namespace {

// A finance record of Meron's contract c1, in ETB.
inline RentalFinanceEntry roomEntry(
    const QString &id, RentalFinanceKind kind, double amount, core::DateTime date)
{
    RentalFinanceEntry entry;
    entry.id = id;
    entry.contractId = QStringLiteral("c1");
    entry.tenantId = QStringLiteral("t1");
    entry.kind = kind;
    entry.amount = amount;
    entry.currency = QStringLiteral("ETB");
    entry.date = date;
    return entry;
}

// The kitchen sink's repair of 500 in May, an expense of the room's tenancy.
inline properties::PropertyLog sinkExpense()
{
    properties::PropertyLog expense;
    expense.id = QStringLiteral("log-sink");
    expense.propertyId = paymentsProperty;
    expense.userId = QStringLiteral("owner-1");
    expense.logType = core::LogType::expense;
    expense.title = QStringLiteral("Kitchen sink");
    expense.amount = 500;
    expense.createdAt = on(2024, 5, 10);
    return expense;
}

// The finance store of one contract whose fee records are the test's; a settlement can be refused.
class FeeRecords final : public ContractFinanceQuery {
public:
    QCoro::Task<> recordDeposit(QString, QString contractId, QString currency, core::DateTime date,
        QString reason, double amount, bool refund) override
    {
        RentalFinanceEntry entry;
        entry.id = QStringLiteral("deposit-%1").arg(deposits.size() + 1);
        entry.contractId = contractId;
        entry.tenantId = QStringLiteral("t1");
        entry.kind = refund ? RentalFinanceKind::depositRefunded : RentalFinanceKind::depositReceived;
        entry.amount = amount;
        entry.currency = currency;
        entry.date = date;
        entry.reason = reason;
        deposits.append(entry);
        logs.append(logOf(entry));
        co_return;
    }
    QCoro::Task<std::optional<ContractFinanceSnapshot>> forExpense(
        properties::PropertyLog, QString currency) override
    {
        auto loading = load(QString(), QString(), currency);
        co_return co_await std::move(loading);
    }
    QCoro::Task<> resolveExpense(properties::PropertyLog, RentalExpenseSettlement settlement) override
    {
        settlements.append(settlement);
        co_return;
    }
    QList<RentalFinanceEntry> deposits;
    QList<RentalExpenseSettlement> settlements;
    int loads = 0;
    explicit FeeRecords(const LeaseLedgerData &data) : m_data(data) { }
    QCoro::Task<ContractFinanceSnapshot> load(QString, QString, QString currency) override
    {
        ++loads;
        const Contract contract = m_data.contracts.front();
        auto ledger = ContractFinancialLedger::build(contract, {contract}, currency, logs, on(2024, 6, 15));
        if (!ledger)
            throw std::runtime_error(ledger.error().text().toStdString());
        QList<Agreement> agreements(m_data.agreements.begin(), m_data.agreements.end());
        QList<Payment> payments(m_data.payments.begin(), m_data.payments.end());
        auto schedule
            = RentalPaymentLedger::calculate(agreements, contract, payments, {false, on(2024, 6, 15)});
        co_return ContractFinanceSnapshot {*ledger, *schedule};
    }
    QCoro::Task<> settleFee(QString, QString, RentalFinanceEntry fee, RentalFunding funding, bool) override
    {
        if (refusal)
            throw std::runtime_error(refusal->toStdString());
        fee.funding = funding;
        fee.settledAt = on(2024, 6, 15);
        logs = {logOf(fee)};
        ++settled;
        co_return;
    }
    QCoro::Task<QList<properties::PropertyLog>> propertyLogs(QString, QSet<QString>) override
    {
        if (settled > 0 && unreadableAfterSettling)
            throw std::runtime_error("database is locked");
        // A copy: GCC 12 moves from a member named in co_return.
        QList<properties::PropertyLog> answer = logs;
        co_return answer;
    }

    static properties::PropertyLog logOf(const RentalFinanceEntry &entry)
    {
        properties::PropertyLog log;
        log.id = entry.id;
        log.propertyId = paymentsProperty;
        log.userId = QStringLiteral("owner-1");
        log.logType = core::LogType::note;
        log.title = core::enumName(entry.kind);
        log.createdAt = entry.date;
        log.updatedAt = entry.date;
        log.metadata = core::OrderedJson {{"rental_finance", entry.toJson()}};
        return log;
    }

    QList<properties::PropertyLog> logs;
    std::optional<QString> refusal;
    int settled = 0;
    // Once a fee is settled its records cannot be read again.
    bool unreadableAfterSettling = false;

private:
    const LeaseLedgerData &m_data;
};

// May paid late with its fee of 100 left unpaid, over the test's finance records.
inline std::shared_ptr<FeeRecords> unpaidMayFee(LeaseLedgerData &data)
{
    const core::DateTime may = on(2024, 5, 1);
    RentalFeeDecision decision {rentalDayKey(may), QStringLiteral("ETB"), 100, RentalFunding::unpaid, false};
    PaymentModel late;
    late.paymentId = QStringLiteral("r-may");
    late.agreementId = QStringLiteral("a1");
    late.propertyId = paymentsProperty;
    late.actualPayedDate = on(2024, 5, 20);
    late.paidAmount = 1000;
    late.paidForCycle = 0;
    late.allocationJson = *withFeeDecisions(
        RentalAllocation::encode(QStringLiteral("c1"),
            {{QStringLiteral("a1"), may, on(2024, 6, 1), 1000, 1, RentalTerms {1000, 1}, 1000}}),
        {decision});
    data.payments.push_back(late);
    RentalFinanceEntry fee
        = roomEntry(QStringLiteral("fee-may"), RentalFinanceKind::lateFee, 100, on(2024, 5, 20));
    fee.funding = RentalFunding::unpaid;
    fee.periodKey = decision.periodKey;
    fee.receiptId = QStringLiteral("r-may");
    auto finance = std::make_shared<FeeRecords>(data);
    finance->logs = {FeeRecords::logOf(fee)};
    return finance;
}

// The same with 3,000 held as deposit, which covers the fee.
inline std::shared_ptr<FeeRecords> unpaidMayFeeWithDeposit(LeaseLedgerData &data)
{
    auto finance = unpaidMayFee(data);
    finance->logs.append(FeeRecords::logOf(
        roomEntry(QStringLiteral("deposit-1"), RentalFinanceKind::depositReceived, 3000, on(2024, 4, 1))));
    return finance;
}

// May's details opened, then its fee's sheet: the sheet once it offers the deposit held.
inline QWidget *feeSheetOfMay(LedgerPage &page)
{
    auto *status = page.ledgerView()->findChild<QAbstractButton *>(QStringLiteral("payment-status-r-may"));
    if (!status)
        return nullptr;
    status->click();
    QAbstractButton *collect = nullptr;
    if (!waitUntil([&] {
            collect = page.window()->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-fee-may"));
            return collect && collect->isVisible();
        }))
        return nullptr;
    collect->click();
    QWidget *sheet = nullptr;
    waitUntil([&] {
        sheet = page.window()->findChild<QWidget *>(QStringLiteral("collect-late-fee"));
        return sheet && sheet->findChild<QAbstractButton *>(QStringLiteral("funding-deposit"));
    });
    return sheet && sheet->findChild<QAbstractButton *>(QStringLiteral("funding-deposit")) ? sheet : nullptr;
}

// The shown one of the widgets so named: a sheet drawn again lets go of its old ones later.
template<typename W>
W *shownIn(QWidget *window, const QString &name)
{
    for (W *widget : window->findChildren<W *>(name))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// From May's details shown, its fee settled as paid by the tenant; false when a step is missing.
inline bool settleMayFeeAsTenant(QWidget *window)
{
    QAbstractButton *collect = nullptr;
    if (!waitUntil([&] {
            return (collect = shownIn<QAbstractButton>(window, QStringLiteral("collect-late-fee-fee-may")));
        }))
        return false;
    collect->click();
    QAbstractButton *tenant = nullptr;
    if (!waitUntil([&] {
            QWidget *sheet = window->findChild<QWidget *>(QStringLiteral("collect-late-fee"));
            return sheet && (tenant = sheet->findChild<QAbstractButton *>(QStringLiteral("funding-tenant")));
        }))
        return false;
    tenant->click();
    auto *save = window->findChild<QAbstractButton *>(QStringLiteral("collect-late-fee-save"));
    if (!save || !waitUntil([&] { return save->isEnabled(); }))
        return false;
    save->click();
    return true;
}

} // namespace
} // namespace lease
