#pragma once

#include "core/clock.h"
#include "core/contract_finance_writes.h"
#include "core/date_time.h"
#include "core/session/user_session.h"
#include "features/lease/data/lease_read_side.h"
#include "features/lease/data/repositories/lease_errors.h"
#include "features/lease/domain/contract_finance_snapshot.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/lease/domain/rental_expense_settlement.h"
#include "features/lease/domain/rental_finance_entry.h"
#include "features/lease/models/payment_model.h"
#include "features/properties/models/property_log_model.h"
#include "store/models/payment.h"
#include "store/models/property_log.h"

#include <QList>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace store {
class VadarRepository;
}

namespace lease {

// The name-based (RFC 4122 version 5, URL namespace) ids of the records a repeated fee write must
// find again: the same owner, contract and fee give the same id on every machine.
struct FinanceRecordIds {
    // A missing receipt id is written as "legacy".
    static QString lateFeeCash(const QString &owner, const QString &contractId, const QString &periodKey,
        const std::optional<QString> &receiptId);
    static QString lateFeeNote(const QString &owner, const QString &contractId, const QString &periodKey,
        const std::optional<QString> &receiptId);
    static QString overstayCash(const QString &owner, const QString &contractId);
    static QString overstayNote(const QString &owner, const QString &contractId);
    static QString settlementCash(const QString &feeNoteId);
    // The version 5 UUID of the UTF-8 name, lower case without braces.
    static QString nameBased(const QString &name);
};

// The deposit, fee and expense-funding records of lease contracts, kept as property notes, fee
// payments and expense metadata in the local store. Reads run at once; the three finance writes
// take their turn on the process-wide write queue. Every failure is raised as an exception whose
// text is meant for the user.
//
// The store, read side and session must outlive the object and every task it hands out.
class ContractFinanceStore {
public:
    static QString scopeChangedMessage()
    {
        return QStringLiteral("Account or property access changed. Open this page again.");
    }

    ContractFinanceStore(store::VadarRepository &store, LeaseReadSide &readSide, core::UserSession &session,
        const core::Clock &clock = core::Clock::system());

    // The contract's financial ledger and rent schedule for the signed-in workspace.
    QCoro::Task<ContractFinanceSnapshot> load(
        QString propertyId, QString contractId, QString currency = QStringLiteral("ETB"));
    // The property's logs; with contractIds only the finance notes and expenses of those contracts.
    QCoro::Task<QList<properties::PropertyLogModel>> propertyLogs(
        QString propertyId, std::optional<QSet<QString>> contractIds = std::nullopt);
    // The snapshot of the one contract the expense belongs to; none when not exactly one.
    QCoro::Task<std::optional<ContractFinanceSnapshot>> forExpense(
        properties::PropertyLogModel expense, QString currency);

    // Queued writes.
    QCoro::Task<> settleFee(
        QString propertyId, QString contractId, RentalFinanceEntry fee, RentalFunding funding, bool agreed);
    QCoro::Task<> recordDeposit(QString propertyId, QString contractId, QString currency, core::DateTime date,
        QString reason, double amount, bool refund);
    QCoro::Task<> resolveExpense(properties::PropertyLogModel shown, RentalExpenseSettlement settlement);

    // Fee records of a lease write: called only from inside a job that already holds the write
    // queue, so they never queue one themselves. Each leaves the store as it was when it fails.
    void validateFeeDecisions(const ContractFinanceSnapshot &snapshot,
        const QList<RentalFeeDecision> &decisions, const core::DateTime &day) const;
    QCoro::Task<> recordFeesInsideLeaseWrite(ContractFinanceSnapshot snapshot,
        QList<RentalFeeDecision> decisions, core::DateTime date, std::optional<QString> receiptId);
    // Removes the late fees of those periods whose receipt is gone; whether any was removed.
    QCoro::Task<bool> clearOrphanFeesInsideLeaseWrite(
        ContractFinanceSnapshot snapshot, QSet<QString> periodKeys);
    // Deletes the rent receipt together with its fee records.
    QCoro::Task<> resetReceiptInsideLeaseWrite(ContractFinanceSnapshot snapshot, store::Payment receipt);
    QCoro::Task<> recordOverstayInsideLeaseWrite(ContractFinanceSnapshot snapshot, PaymentModel fee);
    // The snapshot's contract again from the local rows, without waiting: for a lease write inside
    // its transaction, after load() checked access in the same job.
    ContractFinanceSnapshot reloadInsideLeaseWrite(const ContractFinanceSnapshot &snapshot);
    // Inside a caller's transaction the fee writes above neither wait for the read model nor tell
    // the screens; the caller runs this once it committed.
    QCoro::Task<> publishDeferredChanges();

private:
    // Raises scopeChangedMessage() unless the signature is still the session's, somebody is signed
    // in and the session names a data owner.
    void check(const QString &signature) const;
    // check, the property as for editing (only granted ones for a team member), check again.
    QCoro::Task<> authorize(QString propertyId, QString signature);
    // Re-projects the property's log rows and tells the screens; a failed projection is swallowed.
    QCoro::Task<> changed(QString propertyId);
    // Queues the job; it starts only when the scope of this call still holds. The job runs on a
    // copy of this object, so a store made for one call may go before its job starts.
    template<class T>
    QCoro::Task<T> write(std::function<QCoro::Task<T>(ContractFinanceStore &)> job)
    {
        const QString signature = m_session.scopeSignature();
        return core::ContractFinanceWrites::run(
            [self = *this, signature, job = std::move(job)]() mutable -> QCoro::Task<T> {
                self.check(signature);
                return job(self);
            });
    }
    // The bodies of the queued writes, run when their turn comes.
    QCoro::Task<> settleFeeNow(
        QString propertyId, QString contractId, RentalFinanceEntry fee, RentalFunding funding, bool agreed);
    QCoro::Task<> recordDepositNow(QString propertyId, QString contractId, QString currency,
        core::DateTime date, QString reason, double amount, bool refund);
    QCoro::Task<> resolveExpenseNow(properties::PropertyLogModel shown, RentalExpenseSettlement settlement);
    properties::PropertyLogModel note(const QString &propertyId, const RentalFinanceEntry &entry) const;
    QCoro::Task<> resetFees(ContractFinanceSnapshot snapshot, QSet<QString> noteIds,
        std::optional<store::Payment> receipt = std::nullopt);

    // The session's data owner; raises scopeChangedMessage() when there is none.
    QString dataOwner() const;
    // A fee payment of the contract's current agreement.
    store::Payment cashPayment(const ContractFinanceSnapshot &snapshot, const QString &paymentId,
        const core::DateTime &paidOn, double amount, const QString &propertyId, const QString &kind) const;
    // Runs the writes so that all of them and their queued requests are stored, or none.
    void allOrNothing(const std::function<void()> &writes);
    QList<properties::PropertyLogModel> logsOf(const QString &propertyId, const QString &ownerId);
    QList<Contract> contractsOf(const QString &propertyId, const QString &ownerId);
    QCoro::Task<ContractFinanceSnapshot> loadChecked(
        QString propertyId, QString contractId, QString currency, QString signature);
    ContractFinanceSnapshot snapshotOf(const QString &propertyId, const QString &contractId,
        const QString &currency, const QString &signature);

    store::VadarRepository &m_store;
    LeaseReadSide &m_readSide;
    core::UserSession &m_session;
    const core::Clock &m_clock;
    QSet<QString> m_deferredChanges;
};

// A rule of the finance store refused the operation; the message is the user's text.
class ContractFinanceError : public LeaseError {
public:
    explicit ContractFinanceError(const QString &message) : LeaseError(Kind::bare, message) { }
};

} // namespace lease
