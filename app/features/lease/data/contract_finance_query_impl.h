#pragma once

#include "features/lease/domain/queries/contract_finance_query.h"

namespace lease {

// The finance store of the process for each call.
class ContractFinanceQueryImpl final : public ContractFinanceQuery {
public:
    QCoro::Task<ContractFinanceSnapshot> load(
        QString propertyId, QString contractId, QString currency) override;
    QCoro::Task<> settleFee(QString propertyId, QString contractId, RentalFinanceEntry fee,
        RentalFunding funding, bool agreed) override;
    QCoro::Task<> recordDeposit(QString propertyId, QString contractId, QString currency, core::DateTime date,
        QString reason, double amount, bool refund) override;
    QCoro::Task<std::optional<ContractFinanceSnapshot>> forExpense(
        properties::PropertyLog expense, QString currency) override;
    QCoro::Task<> resolveExpense(properties::PropertyLog shown, RentalExpenseSettlement settlement) override;
    QCoro::Task<QList<properties::PropertyLog>> propertyLogs(
        QString propertyId, QSet<QString> contractIds) override;
};

} // namespace lease
