/*
 * Serves the finance queries of a lease by building a short-lived ContractFinanceStore for each
 * call and handing the arguments on to it. The store lives in the coroutine frame until its task
 * is finished, but it only refers to the repository, read side and session that this object owns.
 * The query object must therefore stay alive until the tasks it handed out are done.
 */
#include "features/lease/data/contract_finance_query_impl.h"

#include "features/lease/data/contract_finance_store.h"

namespace lease {

ContractFinanceQueryImpl::ContractFinanceQueryImpl(std::shared_ptr<store::VadarRepository> store,
    std::shared_ptr<LeaseReadSide> readSide, std::shared_ptr<core::UserSession> session)
    : m_store(std::move(store)), m_readSide(std::move(readSide)), m_session(std::move(session))
{
}

ContractFinanceStore ContractFinanceQueryImpl::store() const
{
    // All three pointers are dereferenced here, so none may be null. The clock argument is left at
    // the store's default.
    return ContractFinanceStore(*m_store, *m_readSide, *m_session);
}

QCoro::Task<ContractFinanceSnapshot> ContractFinanceQueryImpl::load(
    QString propertyId, QString contractId, QString currency)
{
    // The local variable hides the method of the same name even in its own initializer, so the
    // call needs this->.
    ContractFinanceStore store = this->store();
    // Named first: GCC 12 destroys temporaries of a co_await expression twice.
    auto loading = store.load(std::move(propertyId), std::move(contractId), std::move(currency));
    co_return co_await std::move(loading);
}

QCoro::Task<> ContractFinanceQueryImpl::settleFee(
    QString propertyId, QString contractId, RentalFinanceEntry fee, RentalFunding funding, bool agreed)
{
    ContractFinanceStore store = this->store();
    auto settling
        = store.settleFee(std::move(propertyId), std::move(contractId), std::move(fee), funding, agreed);
    co_await std::move(settling);
}

QCoro::Task<> ContractFinanceQueryImpl::recordDeposit(QString propertyId, QString contractId,
    QString currency, core::DateTime date, QString reason, double amount, bool refund)
{
    ContractFinanceStore store = this->store();
    auto recording = store.recordDeposit(std::move(propertyId), std::move(contractId), std::move(currency),
        date, std::move(reason), amount, refund);
    co_await std::move(recording);
}

QCoro::Task<std::optional<ContractFinanceSnapshot>> ContractFinanceQueryImpl::forExpense(
    properties::PropertyLog expense, QString currency)
{
    ContractFinanceStore store = this->store();
    auto finding = store.forExpense(properties::PropertyLogModel::fromEntity(expense), std::move(currency));
    co_return co_await std::move(finding);
}

QCoro::Task<> ContractFinanceQueryImpl::resolveExpense(
    properties::PropertyLog shown, RentalExpenseSettlement settlement)
{
    ContractFinanceStore store = this->store();
    auto resolving
        = store.resolveExpense(properties::PropertyLogModel::fromEntity(shown), std::move(settlement));
    co_await std::move(resolving);
}

QCoro::Task<QList<properties::PropertyLog>> ContractFinanceQueryImpl::propertyLogs(
    QString propertyId, QSet<QString> contractIds)
{
    ContractFinanceStore store = this->store();
    // The set arrives as a present filter even when it is empty, so an empty set yields no logs
    // instead of the property's whole log.
    auto reading = store.propertyLogs(std::move(propertyId), std::move(contractIds));
    const QList<properties::PropertyLogModel> logs = co_await std::move(reading);
    co_return QList<properties::PropertyLog>(logs.begin(), logs.end());
}

} // namespace lease
