#pragma once

#include "core/date_time.h"
#include "features/lease/domain/contract_finance_snapshot.h"
#include "features/lease/domain/rental_expense_settlement.h"
#include "features/lease/domain/rental_finance_entry.h"
#include "features/properties/domain/entities/property_log.h"

#include <QList>
#include <QSet>

#include <QString>

#include <qcoro/qcorotask.h>

namespace lease {

// The contract finance store as the ledger screens use it: a contract's deposit and fee ledger
// with its rent schedule, and the settlement of an unpaid fee. Failures are raised with the
// user's text.
class ContractFinanceQuery {
public:
    virtual ~ContractFinanceQuery() = default;

    virtual QCoro::Task<ContractFinanceSnapshot> load(
        QString propertyId, QString contractId, QString currency)
        = 0;
    virtual QCoro::Task<> settleFee(
        QString propertyId, QString contractId, RentalFinanceEntry fee, RentalFunding funding, bool agreed)
        = 0;
    virtual QCoro::Task<> recordDeposit(QString propertyId, QString contractId, QString currency,
        core::DateTime date, QString reason, double amount, bool refund)
        = 0;
    // The snapshot of the one contract the expense belongs to; none when not exactly one.
    virtual QCoro::Task<std::optional<ContractFinanceSnapshot>> forExpense(
        properties::PropertyLog expense, QString currency)
        = 0;
    virtual QCoro::Task<> resolveExpense(properties::PropertyLog shown, RentalExpenseSettlement settlement)
        = 0;
    // The property's logs, with only the finance notes and expenses of the given contracts.
    virtual QCoro::Task<QList<properties::PropertyLog>> propertyLogs(
        QString propertyId, QSet<QString> contractIds)
        = 0;
};

} // namespace lease
