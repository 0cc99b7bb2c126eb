/*
 * Declares the implementation of the finance query interface, which shares ownership of the
 * repository, read side and session. The classes behind it are only forward-declared, so including
 * this header does not pull in the data layer.
 */
#pragma once

#include "features/lease/domain/queries/contract_finance_query.h"

#include <memory>

namespace core {
class UserSession;
}
namespace store {
class VadarRepository;
}

namespace lease {

class LeaseReadSide;

// The finance store over the given local store, read side and session, kept while it lives.
class ContractFinanceQueryImpl final : public ContractFinanceQuery {
public:
    ContractFinanceQueryImpl(std::shared_ptr<store::VadarRepository> store,
        std::shared_ptr<LeaseReadSide> readSide, std::shared_ptr<core::UserSession> session);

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

private:
    // The word class declares ContractFinanceStore in namespace lease on the spot. An incomplete
    // return type is enough for a declaration; the source file includes the full definition before
    // it defines the method.
    class ContractFinanceStore store() const;

    // Each call's store holds plain references into these three objects, so these members are what
    // keeps them alive during a call.
    std::shared_ptr<store::VadarRepository> m_store;
    std::shared_ptr<LeaseReadSide> m_readSide;
    std::shared_ptr<core::UserSession> m_session;
};

} // namespace lease
