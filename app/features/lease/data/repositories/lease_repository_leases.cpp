// Lease creation and renewal, edit, termination and deletion of LeaseRepositoryImpl.

#include "features/lease/data/repositories/lease_repository_impl.h"

#include "core/json_utils.h"
#include "core/logger.h"
#include "core/transaction.h"
#include "features/lease/data/contract_finance_store.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/properties/data/rental_terms_store.h"
#include "store/vadar_repository.h"

#include <QUuid>

#include <cmath>

namespace lease {

namespace {

// A random UUID in its bare form, such as 8-4-4-4-12 hex digits without the surrounding braces Qt
// adds by default. It serves contracts, agreements and payments alike, so ids are known before
// anything is written.
QString newLeaseRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Builds the error without raising it, so the throw stays visible at the call site.
LeaseError leaseArgumentError(const QString &message)
{
    return {LeaseError::Kind::argument, message};
}

// Raises a failure that carries a key such as "rentalTermsConflict" in place of a sentence. Being
// noreturn, it lets callers go on as if the refused case were excluded.
[[noreturn]] void refuseLeaseTerms(const QString &key)
{
    throw LeaseFailureError(core::Failure::generic(key));
}

// True when at least one term still depends on the rent instead of naming an accepted amount. The
// basis counts only in custom mode: a setting with the monthlyRent basis in another mode is
// ignored.
bool usesMonthlyRentBasis(const RentalPolicy &policy)
{
    for (const RentalTermKind kind : RentalPolicy::kinds) {
        const RentalTermSetting &setting = policy[kind];
        if (setting.mode == RentalTermMode::custom && setting.basis == RentalAmountBasis::monthlyRent)
            return true;
    }
    return false;
}

// The "currency" of a fee's funding decision; "ETB" without one.
QString overstayDecisionCurrency(const PaymentModel &fee)
{
    if (!fee.allocationJson)
        return QStringLiteral("ETB");
    // The two last arguments turn off the parser callback and exceptions: malformed text gives a
    // discarded value, which is not an object and so falls back to "ETB" below instead of failing
    // the lease write.
    const core::OrderedJson decision
        = core::OrderedJson::parse(core::toStdString(*fee.allocationJson), nullptr, false);
    if (!decision.is_object())
        return QStringLiteral("ETB");
    // An object without a "currency" string ends in the same default as no decision at all.
    return core::jsonString(decision, "currency").value_or(QStringLiteral("ETB"));
}

bool isPositiveAmount(const std::optional<double> &amount)
{
    // A missing amount, zero, a negative number, NaN and infinity all fail. The finite test is
    // needed because infinity would pass the comparison with zero.
    return amount && std::isfinite(*amount) && *amount > 0;
}

// The property side's read needs of the rental terms load, served by the lease read side.
class LeaseTermsReadSide final : public properties::PropertyReadSide {
public:
    // Keeps only a reference, so the adapter must not outlive the read side it wraps.
    explicit LeaseTermsReadSide(LeaseReadSide &readSide) : m_readSide(readSide) { }
    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override
    {
        return m_readSide.getPropertyForEdit(isLandlord, ownerId, propertyId, userId);
    }
    QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) override
    {
        return m_readSide.refreshPropertyRowsNow(ownerId, propertyIds);
    }
    QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override
    {
        return m_readSide.refreshLeaseRowsNow(contractIds, ownerId, propertyIds);
    }
    // A terms load deletes nothing.
    QCoro::Task<> withOwnerWorkPaused(QString, std::function<QCoro::Task<>()> job) override { return job(); }
    void deletePropertyWithLiveCounts(
        const std::function<void()> &deletionStep, const QString &, const QString &) override
    {
        // Runs the step directly, with no counting around it.
        deletionStep();
    }
    // Completes at once, since the adapter has no deletion to reconcile.
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList, QString) override { co_return; }

private:
    LeaseReadSide &m_readSide;
};

} // namespace

// --- shared steps ---

ContractModel LeaseRepositoryImpl::storedContract(
    const std::optional<QString> &contractId, const QString &owner) const
{
    // A missing or empty id skips the query and leaves the list empty, so it ends in the same
    // state error as an id that the workspace does not hold.
    std::vector<store::Contract> rows;
    if (contractId && !contractId->isEmpty())
        rows
            = m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), *contractId)
                                               .andEquals(QStringLiteral("userId"), owner));
    if (rows.empty())
        throw LeaseError::state(QStringLiteral("The contract no longer exists in this workspace."));
    return StoreContractMapper::toModel(rows.front(), m_clock);
}

void LeaseRepositoryImpl::writeAtOnce(const std::function<void()> &writes)
{
    // The callback is synchronous and cannot await. Creation and termination therefore open their
    // own transaction, because their overstay step is awaited between the other writes.
    m_store.inOneTransaction(writes);
}

std::optional<store::Payment> LeaseRepositoryImpl::paymentChangeOf(
    const Payment &given, const QString &owner, const QString &contractId)
{
    // Termination passes an empty payment when there is nothing to change; without an id it means
    // "no payment write", not an error.
    if (!given.paymentId)
        return std::nullopt;
    const std::vector<store::Payment> rows
        = m_store.get<store::Payment>(store::StoreQuery::where(QStringLiteral("paymentId"), *given.paymentId)
                                          .andEquals(QStringLiteral("userId"), owner));
    // A payment row names only its agreement, so the link to the contract is checked through that
    // agreement. A missing payment, a payment without an agreement, and an agreement of another
    // contract all leave this empty and raise the same error.
    std::optional<store::Agreement> agreement;
    if (!rows.empty() && rows.front().agreementId) {
        const std::vector<store::Agreement> agreements = m_store.get<store::Agreement>(
            store::StoreQuery::where(QStringLiteral("agreementId"), *rows.front().agreementId)
                .andEquals(QStringLiteral("userId"), owner));
        if (!agreements.empty() && agreements.front().contractId == contractId)
            agreement = agreements.front();
    }
    if (!agreement)
        throw LeaseError::state(QStringLiteral("The payment no longer exists in this workspace."));
    // Works on a copy of the stored row, so fields other than the three compared below and the
    // update stamp keep their stored values, whatever the caller passed.
    store::Payment row = rows.front();
    // This comparison must stay ahead of the ledger check: a lease edit that hands back an
    // unchanged ledger receipt is accepted here, while the check below would refuse it.
    if (row.paidAmount == given.paidAmount && row.paidForCycle == given.paidForCycle
        && row.actualPayedDate == given.actualPayedDate)
        return std::nullopt;
    // Receipts of the allocation ledger change only through an adjustment, which checks the period.
    if (row.allocationJson || row.paymentKind || agreement->termsHistoryJson)
        throw LeaseError::state(
            QStringLiteral("Recorded allocations are immutable. Delete and record a corrected receipt."));
    // An amount of 0 or a cycle count of 0 is refused, and a missing count is treated as 0. The
    // paid date cannot be cleared by this route either.
    if (!isPositiveAmount(given.paidAmount) || given.paidForCycle.value_or(0) < 1 || !given.actualPayedDate)
        throw LeaseError::state(QStringLiteral("The payment amount and cycles must be greater than zero."));
    row.paidAmount = given.paidAmount;
    row.paidForCycle = given.paidForCycle;
    row.actualPayedDate = given.actualPayedDate;
    row.updatedAt = m_clock.now();
    return row;
}

// --- creation and renewal ---

QCoro::Task<core::Result<CreatedLease>> LeaseRepositoryImpl::createLease(AgreementModel agreement,
    ContractModel contract, std::optional<QByteArray> contractFile, core::User creator,
    std::optional<PaymentModel> overstayFee, std::optional<ContractModel> renewingContract)
{
    // The lambdas are not coroutines themselves: they return the task of createLeaseNow, which
    // takes its parameters by value. The running task thus owns its copies and does not depend on
    // the captures staying alive.
    return LeaseWriteFrame::safeCall<CreatedLease>([=, this]() -> QCoro::Task<CreatedLease> {
        return m_frame.runSerialized<CreatedLease>([=, this]() -> QCoro::Task<CreatedLease> {
            return createLeaseNow(agreement, contract, contractFile, creator, overstayFee, renewingContract);
        });
    });
}

QCoro::Task<std::optional<QString>> LeaseRepositoryImpl::newLeaseTerms(
    QString propertyId, ContractModel contract, AgreementModel agreement)
{
    // Both helpers are locals of this coroutine, so they live in its frame and remain valid while
    // the load below is suspended.
    LeaseTermsReadSide termsReadSide(m_readSide);
    properties::RentalTermsStore termsStore(m_store, termsReadSide, m_session, m_clock);
    const properties::PropertyRentalTerms loaded = co_await termsStore.load(propertyId);
    // Without terms on the contract, the policy is resolved from an empty list of entries, which
    // gives the completion below a starting point. Terms that do not decode raise an error.
    const QList<RentalPolicyEntry> noEntries;
    const RentalPolicy requested = contract.rentalTermsJson
        ? valueOrRaise(RentalTermsPolicy::decode(contract.rentalTermsJson))
        : RentalTermsPolicy::resolve(noEntries);
    // Fills gaps in the requested policy from the property's effective terms.
    const RentalPolicy completed = RentalTermsPolicy::includeMissingDefaults(requested, loaded.effective);
    // When nothing was filled in, the contract keeps its original text, not a re-encoded one. A
    // contract without terms on a property that adds nothing therefore still has none.
    if (completed == requested)
        co_return contract.rentalTermsJson;
    // The deposit's currency wins over the late fee's. With a deposit in USD and a late fee in ETB
    // the snapshot is asked for in USD; with neither set it is ETB.
    const QString currency = completed.securityDeposit.currency.value_or(
        completed.lateFee.currency.value_or(QStringLiteral("ETB")));
    // The property's defaults may depend on the rent, so the completed policy is passed through a
    // snapshot with this agreement's rent and cycle before it is encoded. A missing rent or cycle
    // goes in as 0.
    const RentalPolicy snapshot = valueOrRaise(RentalTermsPolicy::snapshot(
        completed, currency, int(agreement.paymentCycle.value_or(0)), agreement.rentPrice.value_or(0)));
    co_return valueOrRaise(RentalTermsPolicy::encode(snapshot));
}

QCoro::Task<CreatedLease> LeaseRepositoryImpl::createLeaseNow(AgreementModel agreement,
    ContractModel contract, std::optional<QByteArray> contractFile, core::User creator,
    std::optional<PaymentModel> overstayFee, std::optional<ContractModel> renewingContract)
{
    // Taken before the first suspension. The session can change while a read is awaited, so the
    // later checks compare against this value before anything is written.
    const QString signature = m_session.scopeSignature();
    // Terms given by the caller are judged as they arrive, before the property's defaults are
    // merged in. Terms tied to the monthly rent are refused here, while such defaults of the
    // property go through the snapshot in newLeaseTerms.
    if (contract.rentalTermsJson) {
        const RentalPolicy requested = valueOrRaise(RentalTermsPolicy::decode(contract.rentalTermsJson));
        valueOrRaise(RentalTermsPolicy::validate(requested, true));
        if (usesMonthlyRentBasis(requested))
            throw LeaseError(LeaseError::Kind::format,
                QStringLiteral("Lease rental terms must contain fixed accepted amounts."));
    }
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        throw LeaseError::state(QStringLiteral("User not authenticated."));
    if (creator.userId != user->userId)
        throw LeaseError::state(QStringLiteral("Lease creator does not match the active user session."));
    // The fee is charged on the old contract, so without a contract to renew it would have nothing
    // to belong to.
    if (overstayFee && !renewingContract)
        throw LeaseError::state(QStringLiteral("An overstay fee can only accompany a renewal."));
    const QString propertyId = contract.propertyId.value_or(QString()).trimmed();
    if (propertyId.isEmpty())
        throw leaseArgumentError(
            QStringLiteral("Failed to create lease: Contract must have a valid propertyId."));
    // Records belong to the workspace owner: a landlord is the owner, and any other user works
    // under the one named in createdBy. The acting user is still recorded separately in the new
    // rows' createdBy.
    const QString owner = isLandlord() ? user->userId : user->createdBy.value_or(QString());
    if (owner.trimmed().isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));

    std::optional<ContractModel> old;
    if (renewingContract) {
        std::vector<store::Contract> rows;
        if (renewingContract->contractId)
            rows = m_store.get<store::Contract>(
                store::StoreQuery::where(QStringLiteral("contractId"), *renewingContract->contractId)
                    .andEquals(QStringLiteral("userId"), owner));
        if (rows.empty())
            throw LeaseError::state(QStringLiteral("The contract to renew no longer exists."));
        // The renewal goes on with the stored contract. The caller's copy only supplied the id, so
        // stale fields in it cannot reach the row that is closed later.
        old = StoreContractMapper::toModel(rows.front(), m_clock);
        // Renewal sets this date on the old contract, so a second attempt to renew the same
        // contract stops here and does not create another successor.
        if (old->contractEndedOn)
            throw LeaseError::state(QStringLiteral("This contract has already been finished or renewed."));
        if (old->propertyId.value_or(QString()) != propertyId || old->tenantId != contract.tenantId
            || contract.contractEndedOn)
            throw leaseArgumentError(QStringLiteral("Renewal must retain the same property and tenant."));
        if (overstayFee) {
            const PaymentModel &fee = *overstayFee;
            // Calendar days in local time are compared, not instants. With an end date of 31 May,
            // a fee is refused all through that day and accepted from 1 June.
            const bool overdue = old->contractEndDate
                && m_clock.now().toLocal().date() > old->contractEndDate->toLocal().date();
            // The fee must come without an id, since one is generated below. A cycle count of 0
            // must be stated: a missing count does not equal 0, and any other count would make the
            // fee look like rent for a period.
            const bool valid = fee.isOverstayFee() && !fee.paymentId && fee.agreementId
                && fee.propertyId == propertyId && isPositiveAmount(fee.paidAmount) && fee.paidForCycle == 0
                && fee.actualPayedDate && overdue;
            if (!valid)
                throw LeaseError::state(QStringLiteral("The overstay fee details are invalid."));
            // The agreement must be one stored row of this workspace, tied to the old contract and
            // the same property. This keeps a fee from landing on another lease.
            const std::vector<store::Agreement> agreements = m_store.get<store::Agreement>(
                store::StoreQuery::where(QStringLiteral("agreementId"), *fee.agreementId)
                    .andEquals(QStringLiteral("userId"), owner));
            if (agreements.size() != 1 || agreements.front().contractId != old->contractId
                || agreements.front().propertyId != propertyId)
                throw LeaseError::state(QStringLiteral("The overstay fee no longer matches this lease."));
        }
    }

    // The old contract is excluded, because it is still active at this point and would otherwise
    // block its own renewal.
    assertLeaseAssignmentAvailable(
        owner, propertyId, contract.tenantId, std::nullopt, old ? old->contractId : std::optional<QString>());

    // The ids are made up front because the agreement needs the contract's id and the document is
    // stored under it before the rows are written.
    const QString contractId = newLeaseRecordId();
    const QString agreementId = newLeaseRecordId();
    // Both reads wait for the read side, so they come before the transaction.
    const std::optional<QString> terms = co_await newLeaseTerms(propertyId, contract, agreement);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    ContractFinanceStore finance(m_store, m_readSide, m_session, m_clock);
    std::optional<ContractFinanceSnapshot> oldFinances;
    // A fee with a funding decision is recorded by the finance store, which needs the old
    // contract's finances loaded first. A fee without one becomes an ordinary payment row below,
    // so a fee takes exactly one of the two routes.
    if (old && overstayFee && overstayFee->allocationJson) {
        oldFinances
            = co_await finance.load(propertyId, *old->contractId, overstayDecisionCurrency(*overstayFee));
        // The load was another suspension, so the earlier scope check no longer covers the writes
        // that follow.
        requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    }

    const core::DateTime now = m_clock.now();
    // The caller's models supply the lease details, but ids, owner, property and creator are
    // overwritten, so values sent for them have no effect.
    ContractModel newContract = contract;
    newContract.contractId = contractId;
    newContract.propertyId = propertyId;
    newContract.userId = owner;
    newContract.createdBy = user->userId;
    newContract.updatedAt = now;
    // These are the completed terms, or the contract's own text when nothing had to be added.
    newContract.rentalTermsJson = terms;
    AgreementModel newAgreement = agreement;
    newAgreement.agreementId = agreementId;
    newAgreement.contractId = contractId;
    newAgreement.userId = owner;
    newAgreement.propertyId = propertyId;
    newAgreement.createdBy = user->userId;
    newAgreement.updatedAt = now;
    std::optional<PaymentModel> feeRow;
    if (overstayFee && !overstayFee->allocationJson) {
        feeRow = *overstayFee;
        feeRow->paymentId = newLeaseRecordId();
        feeRow->userId = owner;
        feeRow->propertyId = propertyId;
        feeRow->createdBy = user->userId;
        feeRow->updatedAt = now;
    }

    // The file is written before the transaction so that the contract row can already carry its
    // path. Files do not roll back with the database, hence the clean-up in the catch block.
    const std::optional<QString> staged = m_frame.storeContractFileLocally(contractFile, contractId);
    if (staged)
        newContract.governmentContractUrl = staged;
    try {
        // Locals are destroyed in reverse order: the transaction ends first, by commit or
        // rollback, and only then does this object tell the store.
        TransactionEnd transactionEnd {m_store};
        core::Transaction transaction(m_store.database());
        m_store.upsert(ContractModelMapper::toStoreModel(newContract, m_clock));
        m_store.upsert(AgreementModelMapper::toStoreModel(newAgreement, true, m_clock));
        if (feeRow)
            m_store.upsert(PaymentModelMapper::toStoreModel(*feeRow, m_clock));
        // The old contract is closed in the same transaction that adds its successor, so a failure
        // cannot leave both active or neither.
        if (old) {
            ContractModel closed = *old;
            closed.contractEndedOn = now;
            closed.updatedAt = now;
            m_store.upsert(ContractModelMapper::toStoreModel(closed, m_clock));
        }
        // The snapshot loaded earlier may be out of date by now, so it is reloaded inside the
        // transaction before the fee is recorded on it.
        if (oldFinances)
            co_await finance.recordOverstayInsideLeaseWrite(
                finance.reloadInsideLeaseWrite(*oldFinances), *overstayFee);
        transaction.commit();
    } catch (...) {
        // Covers everything up to and including the commit. A failure in the later refresh does
        // not come here, so the file of a committed contract is kept.
        if (staged)
            LeaseWriteFrame::deleteLocalFiles(QStringList {*staged});
        throw;
    }
    // Comes after the commit, so that changes held back during the transaction are not announced
    // for rows that could still be rolled back.
    co_await finance.publishDeferredChanges();

    QStringList contractIds {contractId};
    // A renewal changes two contracts, so the closed one needs its read rows refreshed as well.
    if (old)
        contractIds << *old->contractId;
    const QStringList propertyIds {propertyId};
    co_await m_frame.refreshLeaseReadRows(contractIds, owner, propertyIds);
    co_return CreatedLease {newAgreement, newContract};
}

// --- edit ---

QCoro::Task<core::Result<EditedLease>> LeaseRepositoryImpl::editLease(Contract contract,
    AgreementModel agreement, Payment payment, std::optional<QByteArray> contractFile,
    std::optional<QString> expectedRentalTermsJson, bool removeContract, bool updateRentalTerms)
{
    return LeaseWriteFrame::safeCall<EditedLease>(
        [=, this]() -> QCoro::Task<EditedLease> {
            // The inner call returns the editLeaseNow task directly; its by-value parameters keep
            // the edit's data alive while it waits and runs.
            return m_frame.runSerialized<EditedLease>([=, this]() -> QCoro::Task<EditedLease> {
                return editLeaseNow(contract, agreement, payment, contractFile, expectedRentalTermsJson,
                    removeContract, updateRentalTerms);
            });
        },
        QStringLiteral("Failed to edit lease"));
}

// Has three outcomes: an agreement not stored yet is taken as edited, unchanged rent and cycle
// keep the stored terms history, and a new rent or cycle is applied from a future period. It only
// computes the row; the caller writes it.
AgreementModel LeaseRepositoryImpl::editedAgreement(
    const ContractModel &stored, const AgreementModel &edited, const QString &owner)
{
    const QString contractId = *stored.contractId;
    if (!edited.agreementId)
        throw LeaseError::state(QStringLiteral("The rental agreement no longer exists."));
    // The owner is deliberately not part of the query: a filtered one would hide a row of another
    // workspace, and the later upsert would treat its id as free.
    const std::vector<store::Agreement> rows = m_store.get<store::Agreement>(
        store::StoreQuery::where(QStringLiteral("agreementId"), *edited.agreementId));
    std::optional<AgreementModel> current;
    for (const store::Agreement &row : rows) {
        // An id another contract or workspace holds is not this lease's to overwrite.
        if (row.userId != owner || row.contractId != contractId)
            throw LeaseError::state(QStringLiteral("The rental agreement no longer exists."));
        if (!current)
            current = StoreAgreementMapper::toModel(row);
    }
    AgreementModel result = edited;
    result.contractId = contractId;
    result.userId = owner;
    if (!current)
        return result;
    // Only these two fields decide whether the schedule changes. Moving the rent from 5000 to 6000
    // goes on to the ledger, while editing other fields returns here.
    if (current->rentPrice == edited.rentPrice && current->paymentCycle == edited.paymentCycle) {
        // The stored history replaces the one sent, so an edit that leaves the terms alone cannot
        // rewrite it.
        if (current->termsHistoryJson)
            result.termsHistoryJson = current->termsHistoryJson;
        return result;
    }
    // The schedule is built from the stored contract, not from the edited one, so the new terms
    // attach to the periods as they stand.
    const RentalPaymentLedger schedule = m_frame.loadRentalLedger(stored, owner);
    const std::optional<core::DateTime> effective = schedule.nextTermsEffectiveDate(m_clock.now());
    if (!effective)
        throw LeaseError::state(
            QStringLiteral("No untouched future rental period is available for new terms."));
    AgreementModel changed = result;
    // The ledger answers the base type. Assigning through the base reference replaces those fields
    // and leaves the ones that only the model has.
    static_cast<Agreement &>(changed) = valueOrRaise(schedule.changeTerms(result, *effective));
    // The caller may send the history it was shown. It is accepted when it equals the stored one
    // or the one just computed; a third value means the terms moved in between, and the edit is
    // refused.
    if (edited.termsHistoryJson && edited.termsHistoryJson != current->termsHistoryJson
        && edited.termsHistoryJson != changed.termsHistoryJson)
        throw LeaseError::state(QStringLiteral("Rental terms changed. Review the effective period again."));
    return changed;
}

QCoro::Task<EditedLease> LeaseRepositoryImpl::editLeaseNow(Contract contract, AgreementModel agreement,
    Payment payment, std::optional<QByteArray> contractFile, std::optional<QString> expectedRentalTermsJson,
    bool removeContract, bool updateRentalTerms)
{
    // Remembered before any suspension, for the scope check that follows the access checks.
    const QString signature = m_session.scopeSignature();
    const QString contractId = contract.contractId.value_or(QString()).trimmed();
    if (contractId.isEmpty())
        throw leaseArgumentError(QStringLiteral("Contract ID is required for editing."));
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    const ContractModel stored = storedContract(contractId, owner);

    if (updateRentalTerms) {
        // The caller says which terms it started from. The texts must match exactly, with "none"
        // matching only "none", so an edit based on older terms does not overwrite newer ones.
        if (stored.rentalTermsJson != expectedRentalTermsJson)
            refuseLeaseTerms(QStringLiteral("rentalTermsConflict"));
        if (!contract.rentalTermsJson)
            refuseLeaseTerms(QStringLiteral("rentalTermsValidation"));
        const RentalResult<RentalPolicy> decoded = RentalTermsPolicy::decode(contract.rentalTermsJson);
        // Only format errors are translated into the validation key. Errors of another kind pass
        // on to valueOrRaise and keep their own meaning.
        if (!decoded && decoded.error().kind == RentalErrorKind::format)
            refuseLeaseTerms(QStringLiteral("rentalTermsValidation"));
        const RentalPolicy policy = valueOrRaise(decoded);
        const RentalResult<void> valid = RentalTermsPolicy::validate(policy, true);
        if (!valid && valid.error().kind == RentalErrorKind::format)
            refuseLeaseTerms(QStringLiteral("rentalTermsValidation"));
        valueOrRaise(valid);
        // The accepted terms must hold fixed amounts, as at creation, so that a later rent change
        // does not alter them.
        if (usesMonthlyRentBasis(policy))
            refuseLeaseTerms(QStringLiteral("rentalTermsValidation"));
    }

    // Computed before the access checks suspend, but nothing is stored yet, so a refusal further
    // down leaves the data untouched.
    const AgreementModel agreementRow = editedAgreement(stored, agreement, owner);
    // An edit can end a contract or change an ended one, but it cannot reopen one. A screen loaded
    // before the termination would otherwise clear the end date.
    if (stored.contractEndedOn && !contract.contractEndedOn)
        throw LeaseError::state(QStringLiteral("This contract has ended. Refresh before editing the lease."));
    const QString propertyId = contract.propertyId.value_or(QString()).trimmed();
    // Only an active contract occupies a property, so an ended one may lack a property and skips
    // the conflict check. The contract itself is excluded, or it would conflict with its own row.
    if (!contract.contractEndedOn) {
        if (propertyId.isEmpty())
            throw leaseArgumentError(QStringLiteral("An active contract must have a valid propertyId."));
        assertLeaseAssignmentAvailable(owner, propertyId, contract.tenantId, std::nullopt, contractId);
    }
    // A team member edits only leases of granted properties, and moves them only onto granted ones.
    if (stored.propertyId)
        co_await requirePropertyAccess(owner, *stored.propertyId);
    if (!propertyId.isEmpty() && propertyId != stored.propertyId)
        co_await requirePropertyAccess(owner, propertyId);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    // Checked after the last suspension and before the file is stored, so a refused payment leaves
    // no file behind.
    const std::optional<store::Payment> paymentRow = paymentChangeOf(payment, owner, contractId);

    // Only collected here: the document must survive until the rows that no longer point to it are
    // committed. An address starting with "http" is not a local file and is left out.
    QStringList replaced;
    if ((removeContract || contractFile) && contract.governmentContractUrl
        && !contract.governmentContractUrl->startsWith(QStringLiteral("http")))
        replaced << *contract.governmentContractUrl;
    const std::optional<QString> staged = m_frame.storeContractFileLocally(contractFile, contractId);

    ContractModel row;
    // Fills the base part of the row with the edited values; the assignments that follow then take
    // back the fields an edit may not decide.
    static_cast<Contract &>(row) = contract;
    // Id, workspace and creator are the stored contract's: an edit cannot move a lease elsewhere.
    row.contractId = stored.contractId;
    row.userId = stored.userId;
    row.createdBy = stored.createdBy;
    row.updatedAt = m_clock.now();
    if (removeContract)
        row.governmentContractUrl.reset();
    else if (staged)
        row.governmentContractUrl = staged;
    // Unless the caller asked for a terms update, the stored terms stay, even if the edited
    // contract carries different ones. This keeps unchecked terms out of the row.
    row.rentalTermsJson = updateRentalTerms ? contract.rentalTermsJson : stored.rentalTermsJson;

    try {
        // Contract, agreement and payment change together. The lambda may capture by reference
        // because it runs to its end inside this call.
        writeAtOnce([&] {
            m_store.upsert(ContractModelMapper::toStoreModel(row, m_clock));
            m_store.upsert(AgreementModelMapper::toStoreModel(agreementRow, true, m_clock));
            if (paymentRow)
                m_store.upsert(*paymentRow);
        });
    } catch (...) {
        if (staged)
            LeaseWriteFrame::deleteLocalFiles(QStringList {*staged});
        throw;
    }
    // Reached only after the writes succeeded. Deleting earlier would lose the document of a
    // contract whose edit was rolled back.
    LeaseWriteFrame::deleteLocalFiles(replaced);

    const QStringList contractIds {contractId};
    // When a lease moves from property A to property B, both need a refresh: A to show it gone and
    // B to show it. An unchanged property is listed once.
    QStringList propertyIds;
    if (stored.propertyId)
        propertyIds << *stored.propertyId;
    if (contract.propertyId && !propertyIds.contains(*contract.propertyId))
        propertyIds << *contract.propertyId;
    co_await m_frame.refreshLeaseReadRows(contractIds, owner, propertyIds);
    core::Logger::log(
        QStringLiteral("Lease edited locally and queued for sync: ") + contractId, core::LogLevel::info);
    EditedLease result;
    result.agreement = agreementRow;
    result.contract = row;
    // The answer carries the payment as the caller gave it, not the stored row with its new update
    // stamp.
    static_cast<Payment &>(result.payment) = payment;
    co_return result;
}

// --- termination ---

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::terminateContract(
    AgreementModel agreement, ContractModel contract, PaymentModel payment)
{
    return LeaseWriteFrame::safeCall<void>(
        [=, this]() -> QCoro::Task<> {
            // Serialized like the other lease writes, so the state read at the start is not
            // changed by another queued write while this one waits.
            return m_frame.runSerialized<void>(
                [=, this]() -> QCoro::Task<> { return terminateContractNow(agreement, contract, payment); });
        },
        QStringLiteral("Failed to terminate contract"));
}

QCoro::Task<> LeaseRepositoryImpl::terminateContractNow(
    AgreementModel agreement, ContractModel contract, PaymentModel payment)
{
    const QString signature = m_session.scopeSignature();
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    // Only the id is taken from the caller's contract. The property, the tenant and the row to be
    // ended come from the store.
    const ContractModel stored = storedContract(contract.contractId, owner);
    const QString propertyId = stored.propertyId.value_or(QString());
    const QString overstayKind = QStringLiteral("overstay_fee");
    if (payment.paymentKind && *payment.paymentKind != overstayKind)
        throw LeaseError::state(QStringLiteral("The one-time payment type is not supported."));
    // The kind alone separates the two uses of the payment: with one it is a new overstay fee,
    // without one it is a change to an existing payment, or nothing when it has no id.
    const bool withFee = payment.paymentKind.has_value();
    if (withFee) {
        // A fee with an id would be written twice: once new, once under its own id.
        if (!m_session.user() || !payment.isOverstayFee() || payment.paymentId
            || !isPositiveAmount(payment.paidAmount) || payment.paidForCycle != 0 || !payment.actualPayedDate)
            throw LeaseError::state(QStringLiteral("The overstay fee details are invalid."));
        // Applies to terminations with a fee only. Without one, an already ended contract passes
        // and keeps its end date, as set further down.
        if (stored.contractEndedOn)
            throw LeaseError::state(QStringLiteral("This contract has already been finished."));
        if (!payment.agreementId || payment.agreementId != agreement.agreementId
            || payment.propertyId != stored.propertyId)
            throw LeaseError::state(QStringLiteral("The overstay fee no longer matches this lease."));
        // The fee refers to this agreement, so it must still be exactly one row of the workspace
        // and belong to the contract being ended.
        const std::vector<store::Agreement> agreements = m_store.get<store::Agreement>(
            store::StoreQuery::where(QStringLiteral("agreementId"), *agreement.agreementId)
                .andEquals(QStringLiteral("userId"), owner));
        if (agreements.size() != 1 || agreements.front().contractId != stored.contractId)
            throw LeaseError::state(QStringLiteral("The rental agreement changed. Refresh to finish."));
    }
    if (!propertyId.isEmpty())
        co_await requirePropertyAccess(owner, propertyId);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    // A new fee has no stored row to compare with, so the change check is skipped for it. For an
    // ordinary payment it runs after the scope check and before the transaction, so a refusal
    // writes nothing.
    const std::optional<store::Payment> paymentRow
        = withFee ? std::nullopt : paymentChangeOf(payment, owner, *stored.contractId);

    ContractFinanceStore finance(m_store, m_readSide, m_session, m_clock);
    std::optional<ContractFinanceSnapshot> finances;
    // The finances are read ahead of the transaction because the load is awaited; inside it they
    // are only reloaded.
    if (withFee && payment.allocationJson) {
        finances = co_await finance.load(propertyId, *stored.contractId, overstayDecisionCurrency(payment));
        requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    }

    const core::DateTime now = m_clock.now();
    bool released = false;
    {
        // The fee, the end of the contract, the fee records and the tenant's release: all or none.
        TransactionEnd transactionEnd {m_store};
        // Without a commit the destructor rolls back, so an exception from any step below undoes
        // the earlier ones.
        core::Transaction transaction(m_store.database());
        // A fee with a funding decision is skipped here because the finance store records it
        // below; writing it in both places would count it twice.
        if (withFee && !payment.allocationJson) {
            PaymentModel fee = payment;
            fee.paymentId = newLeaseRecordId();
            fee.userId = owner;
            fee.propertyId = stored.propertyId;
            fee.createdBy = m_session.user()->userId;
            fee.updatedAt = now;
            m_store.upsert(PaymentModelMapper::toStoreModel(fee, m_clock));
        }
        ContractModel ended = stored;
        // A contract that ended on 1 March and is terminated again on 5 March keeps 1 March; only
        // the update stamp moves.
        ended.contractEndedOn = stored.contractEndedOn.value_or(now);
        ended.updatedAt = now;
        m_store.upsert(ContractModelMapper::toStoreModel(ended, m_clock));
        // Comes after the contract's end has been written, within the same transaction.
        if (finances)
            co_await finance.recordOverstayInsideLeaseWrite(
                finance.reloadInsideLeaseWrite(*finances), payment);
        if (paymentRow)
            m_store.upsert(*paymentRow);

        const QString tenantId = stored.tenantId.value_or(QString());
        // Asked after the ended contract has been written, so this lease no longer counts as
        // active. A tenant who is still assigned through another lease is not released.
        if (!tenantId.isEmpty() && !isTenantAssignedLocally(tenantId, owner)) {
            const std::vector<store::Tenant> tenants
                = m_store.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), tenantId)
                                                 .andEquals(QStringLiteral("userId"), owner));
            // A tenant already moved to another property keeps that assignment; only the link to
            // this contract's property is removed.
            if (!tenants.empty() && tenants.front().propertyId == stored.propertyId) {
                store::Tenant tenant = tenants.front();
                tenant.propertyId.reset();
                tenant.updatedAt = now;
                m_store.upsert(tenant);
                released = true;
            }
        }
        transaction.commit();
    }
    // Outside the block on purpose: both the transaction and the notice to the store have finished
    // by now.
    co_await finance.publishDeferredChanges();
    core::Logger::log(QStringLiteral("Contract ") + contract.contractId.value_or(QString())
            + QStringLiteral(" marked as terminated and queued for sync."),
        core::LogLevel::info);
    // The flag is set inside the transaction but reported only here, so a rolled back release is
    // not logged.
    if (released)
        core::Logger::log(QStringLiteral("Tenant ") + contract.tenantId.value_or(QString())
                + QStringLiteral(" released from property and queued for sync."),
            core::LogLevel::info);

    const QStringList contractIds {*stored.contractId};
    QStringList propertyIds;
    if (stored.propertyId)
        propertyIds << *stored.propertyId;
    co_await m_frame.refreshLeaseReadRows(contractIds, owner, propertyIds);
}

// --- deletion ---

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::deleteLease(QString contractId)
{
    return LeaseWriteFrame::safeCall<void>(
        [=, this]() -> QCoro::Task<> {
            return m_frame.runSerialized<void>(
                [=, this]() -> QCoro::Task<> { return deleteLeaseNow(contractId); });
        },
        QStringLiteral("Failed to delete lease"));
}

QCoro::Task<> LeaseRepositoryImpl::deleteLeaseNow(QString contractId)
{
    // The access checks below can suspend, so the scope is compared again before anything is
    // removed.
    const QString signature = m_session.scopeSignature();
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    const std::vector<store::Contract> contracts
        = m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), contractId)
                                           .andEquals(QStringLiteral("userId"), owner));
    // Properties and documents are gathered while the rows still exist; after the deletion there
    // would be nothing left to read them from.
    QStringList propertyIds;
    QStringList documents;
    for (const store::Contract &contract : contracts) {
        if (contract.propertyId && !propertyIds.contains(*contract.propertyId))
            propertyIds << *contract.propertyId;
        if (contract.governmentContractUrl)
            documents << *contract.governmentContractUrl;
    }
    // Access is required for each property found before the first removal, so a refusal leaves the
    // lease whole.
    for (const QString &propertyId : propertyIds)
        co_await requirePropertyAccess(owner, propertyId);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    // Rent collected on any of its agreements, the earlier ones too, keeps a contract: it can only
    // be terminated.
    for (const store::Agreement &agreement :
        m_store.get<store::Agreement>(store::StoreQuery::where(QStringLiteral("contractId"), contractId))) {
        // An agreement without an owner is included, as in the removal below; both loops must use
        // the same rule, or a payment could be deleted without having been checked.
        if ((agreement.userId && *agreement.userId != owner) || !agreement.agreementId)
            continue;
        // Only a payment with a paid date blocks the deletion. An agreement with three unpaid rows
        // can go, but one paid row among them refuses the whole lease.
        for (const store::Payment &payment : m_store.get<store::Payment>(
                 store::StoreQuery::where(QStringLiteral("agreementId"), *agreement.agreementId)))
            if ((!payment.userId || *payment.userId == owner) && payment.actualPayedDate)
                throw LeaseFailureError(
                    core::Failure::generic(LeaseWriteFrame::contractWithPaymentsMessage()));
    }

    // Payments go first, then their agreement, then the contract, because each level is found
    // through the id of the one above. If no contract matched, the loop does not run and nothing
    // is removed.
    writeAtOnce([&] {
        for (const store::Contract &contract : contracts) {
            // Rows without an owner are the contract's too; another workspace's are not.
            for (const store::Agreement &agreement : m_store.get<store::Agreement>(
                     store::StoreQuery::where(QStringLiteral("contractId"), contractId))) {
                if (agreement.userId && *agreement.userId != owner)
                    continue;
                if (agreement.agreementId) {
                    // Queried again inside the transaction, so the removal works on the rows as
                    // they are now.
                    for (const store::Payment &payment : m_store.get<store::Payment>(store::StoreQuery::where(
                             QStringLiteral("agreementId"), *agreement.agreementId))) {
                        if (!payment.userId || *payment.userId == owner)
                            m_store.remove(payment);
                    }
                }
                m_store.remove(agreement);
            }
            m_store.remove(contract);
        }
    });
    // The documents go once the rows are gone for good.
    LeaseWriteFrame::deleteLocalFiles(documents);
    core::Logger::log(
        QStringLiteral("Lease deleted locally and queued for sync: ") + contractId, core::LogLevel::info);
    const QStringList contractIds {contractId};
    // The property list was gathered before the deletion, so the refresh still knows which
    // properties lost the lease.
    co_await m_frame.refreshLeaseReadRows(contractIds, owner, propertyIds);
}

} // namespace lease
