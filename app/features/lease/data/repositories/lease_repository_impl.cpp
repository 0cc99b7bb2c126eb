/*
 * Checks whether a property or tenant is free for a lease, and records, deletes, edits and adjusts
 * rent payments in the local store. A payment write passes through safeCall and runSerialized into
 * its matching "Now" coroutine, so that two payment writes do not interleave. Such a coroutine
 * notes the session's scope signature at the start, reads the stored rows again instead of relying
 * on the caller's copies, and compares the signature after waiting. Recording, deleting and
 * adjusting then write inside a transaction and refresh the lease read rows after it, while the
 * terms and date edits save a single row.
 */
#include "features/lease/data/repositories/lease_repository_impl.h"

#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "features/lease/data/contract_finance_store.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "store/vadar_repository.h"

#include <QSet>
#include <QUuid>

#include <cmath>

namespace lease {

namespace {

// Treats blank text like a missing value, so callers need one test for both: "  " gives nullopt
// and " t1 " gives "t1".
std::optional<QString> leaseRepoTrimmed(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

LeaseRepositoryImpl::LeaseRepositoryImpl(
    core::UserSession &session, store::VadarRepository &store, LeaseReadSide &readSide, const core::Clock &clock)
    : m_session(session), m_store(store), m_readSide(readSide), m_clock(clock),
      m_frame(session, store, readSide, clock)
{
}

// Must be declared before the core::Transaction in the same scope. Locals are destroyed in reverse
// order, so the transaction has committed or rolled back by the time the store hears that it
// ended.
LeaseRepositoryImpl::TransactionEnd::~TransactionEnd()
{
    store.ownTransactionEnded();
}

// --- occupancy ---

bool LeaseRepositoryImpl::sqliteBool(const core::SqlValue &value)
{
    // The value can arrive in several storage types, and the rules differ by type. Null is false
    // and a number is true when it is not zero, so integer 2 is true, whereas the text "2" is
    // false because text has to read "1" or "true" in upper or lower case.
    if (std::holds_alternative<std::nullptr_t>(value))
        return false;
    if (const auto *number = std::get_if<qint64>(&value))
        return *number != 0;
    if (const auto *real = std::get_if<double>(&value))
        return *real != 0;
    QString text;
    if (const auto *string = std::get_if<QString>(&value))
        text = *string;
    else
        text = QString::fromUtf8(std::get<QByteArray>(value));
    text = text.toLower();
    return text == QStringLiteral("1") || text == QStringLiteral("true");
}

// Collects the property, its ancestors and its descendants, then looks for an open contract with a
// tenant on one of them. Siblings are left out: with units U1 and U2 under building B, a lease on
// U1 blocks B but not U2, while a lease on B blocks both units. An open contract with a blank
// tenant does not occupy anything.
LeaseRepositoryImpl::Occupancy LeaseRepositoryImpl::propertyHierarchyOccupancy(const QString &ownerId,
    const QString &propertyId, const std::optional<QString> &excludingContractId) const
{
    // UNION (not UNION ALL) of (id, parent) pairs ends a parent chain that loops.
    core::Statement query = m_store.database().prepare(QStringLiteral(
        "WITH RECURSIVE"
        " ancestors(property_id, parent_id) AS ("
        "  SELECT property_id, parent_id FROM Property WHERE user_id = ?1 AND property_id = ?2"
        "  UNION"
        "  SELECT p.property_id, p.parent_id FROM Property p JOIN ancestors a ON p.property_id = a.parent_id"
        "  WHERE p.user_id = ?1),"
        " descendants(property_id, parent_id) AS ("
        "  SELECT property_id, parent_id FROM Property WHERE user_id = ?1 AND property_id = ?2"
        "  UNION"
        "  SELECT p.property_id, p.parent_id FROM Property p JOIN descendants d ON p.parent_id = "
        "d.property_id"
        "  WHERE p.user_id = ?1),"
        " related(property_id) AS ("
        "  SELECT ?2 UNION SELECT property_id FROM ancestors UNION SELECT property_id FROM descendants)"
        " SELECT"
        "  EXISTS (SELECT 1 FROM Property WHERE user_id = ?1 AND property_id = ?2) AS property_exists,"
        "  EXISTS (SELECT 1 FROM Contract c WHERE c.user_id = ?1"
        "   AND c.property_id IN (SELECT property_id FROM related)"
        "   AND c.contract_ended_on IS NULL"
        "   AND c.tenant_id IS NOT NULL AND trim(c.tenant_id) <> ''"
        "   AND (?3 IS NULL OR c.contract_id IS NULL OR c.contract_id <> ?3)) AS is_occupied"));
    // A null third parameter switches the exclusion off. When it is set, that contract is skipped
    // so it does not conflict with itself, but a contract row without an id still counts, because
    // it cannot be shown to be the excluded one.
    query.bind(1, ownerId).bind(2, propertyId).bind(3, excludingContractId);
    if (!query.step())
        return {};
    // The braces fill Occupancy by position, and is_occupied is the second selected column, hence
    // index 1 before index 0. Reordering either the SELECT or the struct needs a matching change
    // here.
    return {sqliteBool(query.columnValue(1)), sqliteBool(query.columnValue(0))};
}

// Looks at the owner's open contracts on whatever property, since a tenant may hold one active
// lease in the workspace. The id is compared exactly as given, so callers trim it first.
bool LeaseRepositoryImpl::isTenantAssignedLocally(
    const QString &tenantId, const QString &ownerId, const std::optional<QString> &excludingContractId) const
{
    core::Statement query = m_store.database().prepare(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM Contract WHERE user_id = ?1 AND tenant_id = ?2"
                       " AND contract_ended_on IS NULL"
                       " AND (?3 IS NULL OR contract_id IS NULL OR contract_id <> ?3)) AS has_conflict"));
    query.bind(1, ownerId).bind(2, tenantId).bind(3, excludingContractId);
    if (!query.step())
        return false;
    return sqliteBool(query.columnValue(0));
}

// Throws on the first conflict, in the order missing property, occupied hierarchy, busy tenant.
// The caller's activeLeaseMessage replaces the text of the last two; a missing property keeps its
// own message. A blank tenant skips the tenant test.
void LeaseRepositoryImpl::assertLeaseAssignmentAvailable(const QString &ownerId, const QString &propertyId,
    const std::optional<QString> &tenantId, const std::optional<QString> &activeLeaseMessage,
    const std::optional<QString> &excludingContractId) const
{
    const Occupancy occupancy = propertyHierarchyOccupancy(ownerId, propertyId, excludingContractId);
    if (!occupancy.propertyExists)
        throw LeaseAssignmentConflictException(QStringLiteral(
            "Cannot create lease: the selected property does not exist in the active workspace."));
    if (occupancy.isOccupied)
        throw LeaseAssignmentConflictException(activeLeaseMessage.value_or(
            QStringLiteral("Cannot create lease: the selected property, one of its ancestors, or one of its "
                           "descendants already has an active lease.")));
    if (const std::optional<QString> tenant = leaseRepoTrimmed(tenantId);
        tenant && isTenantAssignedLocally(*tenant, ownerId, excludingContractId))
        throw LeaseAssignmentConflictException(activeLeaseMessage.value_or(
            QStringLiteral("Cannot create lease: the selected tenant already has an active lease.")));
}

// Answers false for a conflict but throws when both ids are blank, because then there is nothing
// to check. One id alone is enough, and a property that does not exist in the workspace counts as
// unavailable.
bool LeaseRepositoryImpl::validateLeaseAssignmentLocally(
    const std::optional<QString> &propertyId, const std::optional<QString> &tenantId) const
{
    const std::optional<QString> property = leaseRepoTrimmed(propertyId);
    const std::optional<QString> tenant = leaseRepoTrimmed(tenantId);
    if (!property && !tenant)
        throw LeaseFailureError(
            core::Failure::generic(QStringLiteral("At least one of propertyId or tenantId must be provided.")));
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    if (tenant && isTenantAssignedLocally(*tenant, owner))
        return false;
    if (property) {
        const Occupancy occupancy = propertyHierarchyOccupancy(owner, *property);
        if (!occupancy.propertyExists || occupancy.isOccupied)
            return false;
    }
    return true;
}

QCoro::Task<core::Result<bool>> LeaseRepositoryImpl::validateLeaseAssignment(
    std::optional<QString> propertyId, std::optional<QString> tenantId)
{
    // Runs outside the serialized queue because it only reads, so the answer describes this moment
    // and does not reserve the property or the tenant.
    return LeaseWriteFrame::safeCall<bool>([this, propertyId, tenantId]() -> QCoro::Task<bool> {
        co_return validateLeaseAssignmentLocally(propertyId, tenantId);
    });
}

// --- shared steps ---

bool LeaseRepositoryImpl::isLandlord() const
{
    // A user without a role counts as a landlord; no signed-in user at all gives false.
    const std::shared_ptr<const core::User> &user = m_session.user();
    return user && user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
}

// Landlords pass without a lookup. Other roles need the read side to return the property for their
// user id, which suspends the coroutine, so callers have to compare the scope signature again
// afterwards.
QCoro::Task<> LeaseRepositoryImpl::requirePropertyAccess(QString ownerId, QString propertyId)
{
    if (isLandlord())
        co_return;
    // Copying the shared pointer keeps this user object alive while the lookup below is suspended,
    // even if the session switches to another user.
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        throw LeaseError::plain(QStringLiteral("User not authenticated."));
    const std::optional<properties::PropertyModel> property
        = co_await m_readSide.getPropertyForEdit(false, ownerId, propertyId, user->userId);
    if (!property)
        throw LeaseError::state(QStringLiteral("Access to this rental property is unavailable."));
}

// Stores the agreement with its terms history fixed, once: an agreement that already has
// termsHistoryJson is left alone. Callers run it inside their transaction so it is undone together
// with a failed receipt write. Afterwards updatePaymentTermsNow refuses to edit receipts of that
// agreement.
void LeaseRepositoryImpl::freezeTermsIfNeeded(const RentalPaymentLedger &schedule)
{
    if (schedule.agreement().termsHistoryJson)
        return;
    AgreementModel frozen;
    // Assigns just the Agreement base part of the model; fields that AgreementModel adds on top
    // keep their defaults.
    static_cast<Agreement &>(frozen) = valueOrRaise(schedule.freezeHistoricalTerms());
    m_store.upsert(AgreementModelMapper::toStoreModel(frozen, false, m_clock));
}

// The session can change while a coroutine is suspended. Comparing with the signature taken at the
// start stops a write that was checked for one account from landing under another.
void LeaseRepositoryImpl::requireScope(const QString &signature, const QString &message) const
{
    if (m_session.scopeSignature() != signature)
        throw LeaseError::state(message);
}

// Expects a start value in whole milliseconds, taken from the same clock. With the clock at
// 5,250,900 microseconds and a start of 5,000, the result is 5,250 - 5,000 = 250.
qint64 LeaseRepositoryImpl::elapsedMs(qint64 startedMs) const
{
    return m_clock.nowMicrosecondsSinceEpoch() / core::DateTime::microsPerMilli - startedMs;
}

// --- recording ---

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::recordPayment(
    ContractModel contract, AgreementModel agreement, PaymentModel payment)
{
    // Taken before the call joins the queue, so the time spent waiting there can be reported as
    // queue_ms.
    const qint64 started = m_clock.nowMicrosecondsSinceEpoch() / core::DateTime::microsPerMilli;
    return LeaseWriteFrame::safeCall<void>([=, this]() -> QCoro::Task<> {
        // The inner lambda returns the coroutine instead of being one. Its arguments are copied
        // into the coroutine's own parameters, so they outlive the lambda across suspensions.
        return m_frame.runSerialized<void>(
            [=, this]() -> QCoro::Task<> { return recordPaymentNow(contract, agreement, payment, started); });
    });
}

// Works in three stages: checks against stored rows, waiting steps such as access and finance
// loading, then the transaction. A new check that has to wait belongs before the transaction
// opens.
QCoro::Task<> LeaseRepositoryImpl::recordPaymentNow(
    ContractModel contract, AgreementModel agreement, PaymentModel payment, qint64 startedMs)
{
    const qint64 queueMs = elapsedMs(startedMs);
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        throw LeaseError::plain(QStringLiteral("User not authenticated."));
    const QString signature = m_session.scopeSignature();
    // A landlord owns the workspace; another role works in the workspace of the user who created
    // it. Without a creator the owner is empty, which the contract check below turns into an
    // error.
    const QString owner = user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord
        ? user->userId
        : user->createdBy.value_or(QString());
    if (!agreement.agreementId)
        throw LeaseError::plain(QStringLiteral("Agreement ID is required."));
    if (!contract.propertyId)
        throw LeaseError::plain(QStringLiteral("Contract must have a propertyId."));

    const QString ended = QStringLiteral("This contract has ended. Refresh before recording a payment.");
    if (!contract.contractId || owner.isEmpty())
        throw LeaseError::state(ended);
    // The contract is read again by id and owner because the caller's copy may predate its end. A
    // missing row and an ended contract get the same message, since refreshing is the remedy for
    // both.
    const std::vector<store::Contract> rows = m_store.get<store::Contract>(
        store::StoreQuery::where(QStringLiteral("contractId"), *contract.contractId)
            .andEquals(QStringLiteral("userId"), owner));
    if (rows.empty() || rows.front().contractEndedOn)
        throw LeaseError::state(ended);
    const ContractModel stored = StoreContractMapper::toModel(rows.front(), m_clock);
    const QString propertyId = stored.propertyId.value_or(QString());
    // The stored contract decides the property; a caller's stale copy may name another one.
    if ((payment.propertyId && *payment.propertyId != propertyId) || *contract.propertyId != propertyId)
        throw LeaseError::state(QStringLiteral("The rental property changed. Review the payment again."));

    // The ledger is built from the stored contract, so a differing agreement id means the caller
    // prepared this payment under other terms.
    const RentalPaymentLedger schedule = m_frame.loadRentalLedger(stored, owner);
    if (schedule.agreement().agreementId != agreement.agreementId)
        throw LeaseError::state(QStringLiteral("Rental terms changed. Review the payment again."));
    // Amount and cycle count form a pair: if one is missing, a receipt without an allocation takes
    // both from the agreement further down.
    const bool explicitTerms = payment.paidAmount.has_value() && payment.paidForCycle.has_value();
    // The finite test is needed because NaN <= 0 is false, so NaN would otherwise pass as a valid
    // amount.
    if (payment.paidAmount && (!std::isfinite(*payment.paidAmount) || *payment.paidAmount <= 0))
        throw LeaseError::state(QStringLiteral("The payment amount must be greater than zero."));
    // A receipt without an allocation is accepted only while the ledger can do without one, and a
    // given cycle count must be at least 1. A receipt with an allocation is judged by the ledger
    // instead, and its cycle count is not tested here.
    if (!payment.allocationJson) {
        const QList<RentalAgreementRecord> current {schedule.agreement()};
        if (RentalPaymentLedger::needsAllocationLedger(current, schedule.payments()))
            throw LeaseError::state(
                QStringLiteral("Use the payment allocation dialog for this rental contract."));
        if (payment.paidForCycle && *payment.paidForCycle < 1)
            throw LeaseError::state(QStringLiteral("A payment must pay at least one rent cycle."));
    } else {
        valueOrRaise(schedule.validateReceipt(payment));
    }
    co_await requirePropertyAccess(owner, propertyId);
    const QString accountChanged = QStringLiteral("Account changed. Payment recording stopped.");
    requireScope(signature, accountChanged);

    // No fee decisions means no snapshot, and the fee steps below are then skipped.
    const QList<RentalFeeDecision> decisions = valueOrRaise(RentalFeeDecision::fromReceipt(payment));
    // The finance store's access check waits for the read side: done before the transaction opens,
    // so no other write can land inside it.
    std::optional<ContractFinanceSnapshot> snapshot;
    ContractFinanceStore finance(m_store, m_readSide, m_session, m_clock);
    if (!decisions.isEmpty()) {
        snapshot = co_await finance.load(propertyId, *stored.contractId, decisions.front().currency);
        requireScope(signature, accountChanged);
    }

    // Every write below goes back when a later step fails; nothing inside waits.
    TransactionEnd transactionEnd {m_store};
    core::Transaction transaction(m_store.database());
    // The history is fixed in the same transaction as the allocated receipt that depends on it. A
    // receipt without an allocation leaves the agreement row untouched.
    if (payment.allocationJson)
        freezeTermsIfNeeded(schedule);
    requireScope(signature, accountChanged);

    if (snapshot) {
        // The snapshot was loaded before the transaction opened, so it is read again here to
        // validate against the rows as they stand now.
        snapshot = finance.reloadInsideLeaseWrite(*snapshot);
        // A set, so two decisions for the same period give one key.
        QSet<QString> periodKeys;
        for (const RentalFeeDecision &decision : decisions)
            periodKeys.insert(decision.periodKey);
        const bool cleared = co_await finance.clearOrphanFeesInsideLeaseWrite(*snapshot, periodKeys);
        // Clearing orphan fees changes the stored rows, so the snapshot has to be reloaded once
        // more or validation would still count the removed fees.
        if (cleared)
            snapshot = finance.reloadInsideLeaseWrite(*snapshot);
        finance.validateFeeDecisions(*snapshot, decisions, payment.actualPayedDate.value_or(m_clock.now()));
    }

    PaymentModel row = payment;
    // A new id replaces one the caller may have set. Owner, property, agreement and creator are
    // likewise taken from the checked values and not from the caller's receipt.
    row.paymentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    row.agreementId = agreement.agreementId;
    // An allocated receipt keeps the amount its allocation was checked against.
    if (!explicitTerms && !(payment.allocationJson && payment.paidAmount))
        row.paidAmount = agreement.rentPrice;
    // An allocated receipt carries zero cycles, because its allocation says what it pays for;
    // adjustPaymentNow keeps to the same rule.
    if (payment.allocationJson)
        row.paidForCycle = 0;
    else if (!explicitTerms)
        row.paidForCycle = agreement.paymentCycle;
    row.userId = owner;
    row.propertyId = propertyId;
    row.updatedAt = m_clock.now();
    row.createdBy = user->userId;
    m_store.upsert(PaymentModelMapper::toStoreModel(row, m_clock));

    if (snapshot) {
        // Fees are written after the receipt because they refer to its new payment id.
        try {
            co_await finance.recordFeesInsideLeaseWrite(
                *snapshot, decisions, row.actualPayedDate.value_or(m_clock.now()), row.paymentId);
        } catch (...) {
            // The rollback below takes the receipt just written away with everything else.
            core::Logger::log(QStringLiteral("❌ Late-fee records failed; payment ") + *row.paymentId
                    + QStringLiteral(" removed again."),
                core::LogLevel::warning);
            // Rethrows the same exception, so control leaves before commit and the caller still
            // gets the original cause.
            throw;
        }
    }
    transaction.commit();
    // Has to follow the commit: an earlier publish could announce changes that a rollback then
    // takes away.
    co_await finance.publishDeferredChanges();
    const qint64 writeEnd = elapsedMs(startedMs);

    // Lists built apart from the co_await (GCC 12 cannot hold braced lists in a coroutine frame).
    const QStringList contractIds {*stored.contractId};
    const QStringList propertyIds {propertyId};
    // Runs after the commit, so a failure here does not undo the saved payment.
    co_await m_frame.refreshLeaseReadRows(contractIds, owner, propertyIds, true);
    const qint64 total = elapsedMs(startedMs);
    // The parts add up to the total: with queueMs 40, writeEnd 100 and total 130, the log shows
    // 40, 60 and 30.
    core::Logger::log(
        QStringLiteral("Payment save: queue_ms=%1 validation_and_write_ms=%2 projection_ms=%3 total_ms=%4")
            .arg(queueMs)
            .arg(writeEnd - queueMs)
            .arg(total - writeEnd)
            .arg(total),
        core::LogLevel::debug);
}

// --- deletion ---

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::deletePayment(QString paymentId)
{
    return LeaseWriteFrame::safeCall<void>(
        [=, this]() -> QCoro::Task<> {
            return m_frame.runSerialized<void>(
                [=, this]() -> QCoro::Task<> { return deletePaymentNow(paymentId); });
        },
        QStringLiteral("Failed to delete payment"));
}

// Resolves the receipt and its links first, does the waiting checks next, and removes it last
// inside a transaction. How it is removed depends on whether it is a rent receipt tied to a
// contract or something else.
QCoro::Task<> LeaseRepositoryImpl::deletePaymentNow(QString paymentId)
{
    // Taken once the queued work starts, so unlike in recordPayment the logged times leave out the
    // wait in the queue.
    const qint64 started = m_clock.nowMicrosecondsSinceEpoch() / core::DateTime::microsPerMilli;
    const QString signature = m_session.scopeSignature();
    // Without a workspace owner nothing tells whose payment this is.
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    // Looks up by payment id alone, so that a row with a different owner raises the scope error
    // below instead of passing for one that is already gone.
    const std::vector<store::Payment> rows
        = m_store.get<store::Payment>(store::StoreQuery::where(QStringLiteral("paymentId"), paymentId));
    const qint64 lookupMs = elapsedMs(started);
    const QString scopeChanged = QStringLiteral("Payment scope changed. Deletion stopped.");
    requireScope(signature, scopeChanged);
    if (rows.empty()) {
        // A payment that is already gone counts as deleted, which makes a repeated call harmless.
        // QString::arg fills both %1 marks with the lookup time, and it applies to the last
        // literal alone, so a percent sign in the id is not touched.
        core::Logger::log(QStringLiteral("Payment deleted locally and queued for sync: ") + paymentId
                + QStringLiteral(" lookup_ms=%1 delete_ms=0 total_ms=%1").arg(lookupMs),
            core::LogLevel::info);
        co_return;
    }
    const store::Payment receipt = rows.front();
    if (receipt.userId && *receipt.userId != owner)
        throw LeaseError::state(scopeChanged);
    if (receipt.propertyId)
        co_await requirePropertyAccess(owner, *receipt.propertyId);
    requireScope(signature, scopeChanged);

    // A receipt with a payment kind may belong to the financial history kept in the property logs.
    // Metadata of the form {"rental_finance": {"payment_id": "p1"}} blocks the deletion of p1;
    // logs with another shape are skipped.
    if (receipt.paymentKind && receipt.propertyId) {
        for (const store::PropertyLog &log : m_store.get<store::PropertyLog>(
                 store::StoreQuery::where(QStringLiteral("propertyId"), *receipt.propertyId)
                     .andEquals(QStringLiteral("userId"), owner))) {
            if (!log.metadata || !log.metadata->is_object())
                continue;
            const auto finance = log.metadata->find("rental_finance");
            if (finance == log.metadata->end() || !finance->is_object())
                continue;
            const auto linked = finance->find("payment_id");
            if (linked != finance->end() && linked->is_string()
                && QString::fromStdString(linked->get<std::string>()) == paymentId)
                throw LeaseError::state(QStringLiteral(
                    "This fee is linked to the contract financial history and cannot be deleted as rent."));
        }
    }

    // Both stay empty when the agreement cannot be found. The receipt is then still removed, but
    // without freezing terms, touching fees or refreshing read rows.
    std::optional<QString> contractId;
    std::optional<store::Agreement> agreement;
    if (receipt.agreementId) {
        const std::vector<store::Agreement> agreements = m_store.get<store::Agreement>(
            store::StoreQuery::where(QStringLiteral("agreementId"), *receipt.agreementId)
                .andEquals(QStringLiteral("userId"), owner));
        if (!agreements.empty()) {
            agreement = agreements.front();
            contractId = agreement->contractId;
        }
    }
    // Fee records are handled for rent receipts, those without a payment kind, and the finance
    // store needs both the contract and the property to load them.
    const bool withFees = contractId && !receipt.paymentKind && receipt.propertyId;
    // The finance store's access check waits: done before the transaction opens.
    ContractFinanceStore finance(m_store, m_readSide, m_session, m_clock);
    std::optional<ContractFinanceSnapshot> snapshot;
    if (withFees) {
        snapshot = co_await finance.load(*receipt.propertyId, *contractId);
        requireScope(signature, scopeChanged);
    }

    TransactionEnd transactionEnd {m_store};
    core::Transaction transaction(m_store.database());
    // Done before the receipt goes, so the ledger behind the frozen terms is built while that
    // receipt is still stored. The test on termsHistoryJson spares loading the ledger when there
    // is nothing to freeze.
    if (agreement && !agreement->termsHistoryJson && contractId) {
        const std::vector<store::Contract> contracts
            = m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), *contractId)
                                               .andEquals(QStringLiteral("userId"), owner));
        if (!contracts.empty())
            freezeTermsIfNeeded(
                m_frame.loadRentalLedger(StoreContractMapper::toModel(contracts.front(), m_clock), owner));
    }
    requireScope(signature, scopeChanged);
    // Without a snapshot the row is simply removed. Otherwise the finance store resets the
    // receipt, working from a snapshot reloaded inside the transaction because the first one was
    // taken before it opened.
    if (!snapshot)
        m_store.remove(receipt);
    else
        co_await finance.resetReceiptInsideLeaseWrite(finance.reloadInsideLeaseWrite(*snapshot), receipt);
    transaction.commit();
    co_await finance.publishDeferredChanges();

    if (contractId && receipt.propertyId) {
        const QStringList contractIds {*contractId};
        const QStringList propertyIds {*receipt.propertyId};
        co_await m_frame.refreshLeaseReadRows(contractIds, owner, propertyIds, true);
    }
    const qint64 total = elapsedMs(started);
    // delete_ms covers everything after the lookup, including access checks and the refresh: a
    // lookup of 5 and a total of 45 give 40.
    core::Logger::log(QStringLiteral("Payment deleted locally and queued for sync: ") + paymentId
            + QStringLiteral(" lookup_ms=%1 delete_ms=%2 total_ms=%3")
                  .arg(lookupMs)
                  .arg(total - lookupMs)
                  .arg(total),
        core::LogLevel::info);
}

// --- terms and date of a stored receipt ---

QCoro::Task<PaymentModel> LeaseRepositoryImpl::accessiblePayment(QString paymentId, QString ownerId)
{
    // Filtering by owner makes a payment from another workspace look the same as one that does not
    // exist. The access check may suspend, so callers compare the scope signature after awaiting
    // this.
    const std::vector<store::Payment> rows
        = m_store.get<store::Payment>(store::StoreQuery::where(QStringLiteral("paymentId"), paymentId)
                                          .andEquals(QStringLiteral("userId"), ownerId));
    if (rows.empty())
        throw LeaseError::plain(
            QStringLiteral("Payment with ID ") + paymentId + QStringLiteral(" not found."));
    const PaymentModel payment = StorePaymentMapper::toModel(rows.front());
    if (payment.propertyId)
        co_await requirePropertyAccess(ownerId, *payment.propertyId);
    co_return payment;
}

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::updatePaymentTerms(
    QString paymentId, double paidAmount, qint64 paidForCycle)
{
    return LeaseWriteFrame::safeCall<void>(
        [=, this]() -> QCoro::Task<> {
            return m_frame.runSerialized<void>([=, this]() -> QCoro::Task<> {
                return updatePaymentTermsNow(paymentId, paidAmount, paidForCycle);
            });
        },
        QStringLiteral("Failed to update payment terms"));
}

// Overwrites the amount and cycles of a receipt whose meaning is not fixed elsewhere. An
// allocation or a frozen terms history refuses the edit, leaving deletion and a new receipt as the
// way to correct it.
QCoro::Task<> LeaseRepositoryImpl::updatePaymentTermsNow(
    QString paymentId, double paidAmount, qint64 paidForCycle)
{
    const QString signature = m_session.scopeSignature();
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    PaymentModel payment = co_await accessiblePayment(paymentId, owner);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    if (payment.allocationJson)
        throw LeaseError::state(
            QStringLiteral("Recorded allocations are immutable. Delete and record a corrected receipt."));
    // Both values are required here, unlike when recording, where missing ones fall back to the
    // agreement. The finite test catches NaN, which the comparison with zero lets through.
    if (!std::isfinite(paidAmount) || paidAmount <= 0 || paidForCycle < 1)
        throw LeaseError::state(QStringLiteral("The payment amount and cycles must be greater than zero."));
    if (payment.agreementId) {
        // An agreement that is no longer stored yields no rows, so the loop does not block the
        // edit.
        for (const store::Agreement &agreement : m_store.get<store::Agreement>(
                 store::StoreQuery::where(QStringLiteral("agreementId"), *payment.agreementId)
                     .andEquals(QStringLiteral("userId"), owner))) {
            if (agreement.termsHistoryJson)
                throw LeaseError::state(QStringLiteral(
                    "Historical receipt terms are preserved. Delete and record a corrected receipt."));
        }
    }
    payment.paidAmount = paidAmount;
    payment.paidForCycle = paidForCycle;
    payment.updatedAt = m_clock.now();
    m_store.upsert(PaymentModelMapper::toStoreModel(payment, m_clock));
    core::Logger::log(QStringLiteral("Payment terms updated locally and queued for sync for ID: ") + paymentId,
        core::LogLevel::info);
}

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::updatePaymentDate(QString paymentId, core::DateTime paidDate)
{
    // Queued like the other payment writes, so a deletion cannot run between its read and its write.
    return LeaseWriteFrame::safeCall<void>(
        [=, this]() -> QCoro::Task<> {
            return m_frame.runSerialized<void>(
                [=, this]() -> QCoro::Task<> { return updatePaymentDateNow(paymentId, paidDate); });
        },
        QStringLiteral("Failed to update payment date"));
}

// Has no test for an allocation or frozen terms, so the date of such a receipt can change too;
// amount, cycles and allocation are written back as they were read.
QCoro::Task<> LeaseRepositoryImpl::updatePaymentDateNow(QString paymentId, core::DateTime paidDate)
{
    const QString signature = m_session.scopeSignature();
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    PaymentModel payment = co_await accessiblePayment(paymentId, owner);
    requireScope(signature, LeaseWriteFrame::scopeChangedMessage());
    payment.actualPayedDate = paidDate;
    payment.updatedAt = m_clock.now();
    m_store.upsert(PaymentModelMapper::toStoreModel(payment, m_clock));
    core::Logger::log(QStringLiteral("Payment date updated locally and queued for sync for ID: ") + paymentId,
        core::LogLevel::info);
}

// --- adjustment ---

QCoro::Task<core::Result<void>> LeaseRepositoryImpl::adjustPayment(
    PaymentModel recordedPayment, PaymentModel adjustedPayment)
{
    return LeaseWriteFrame::safeCall<void>(
        [=, this]() -> QCoro::Task<> {
            return m_frame.runSerialized<void>(
                [=, this]() -> QCoro::Task<> { return adjustPaymentNow(recordedPayment, adjustedPayment); });
        },
        QStringLiteral("Failed to adjust payment"));
}

// Changes a recorded receipt in place. From recordedPayment just the id is used; the stored row
// supplies the values to compare with, so a stale copy from the caller cannot weaken the check.
QCoro::Task<> LeaseRepositoryImpl::adjustPaymentNow(
    PaymentModel recordedPayment, PaymentModel adjustedPayment)
{
    const QString owner = m_frame.workspaceOwnerIdOrThrow();
    const QString signature = m_session.scopeSignature();
    if (!m_session.user())
        throw LeaseError::plain(QStringLiteral("User not authenticated."));

    const QString gone = QStringLiteral("The payment no longer exists in this workspace.");
    if (!recordedPayment.paymentId)
        throw LeaseError::state(gone);
    const std::vector<store::Payment> payments = m_store.get<store::Payment>(
        store::StoreQuery::where(QStringLiteral("paymentId"), *recordedPayment.paymentId)
            .andEquals(QStringLiteral("userId"), owner));
    // Exactly one match is required here and in the two lookups below; a duplicate is refused like
    // a missing row, since there would be no telling which one to change.
    if (payments.size() != 1)
        throw LeaseError::state(gone);
    const PaymentModel stored = StorePaymentMapper::toModel(payments.front());

    std::vector<store::Agreement> agreements;
    if (stored.agreementId)
        agreements = m_store.get<store::Agreement>(
            store::StoreQuery::where(QStringLiteral("agreementId"), *stored.agreementId)
                .andEquals(QStringLiteral("userId"), owner));
    if (agreements.size() != 1 || !agreements.front().contractId)
        throw LeaseError::state(QStringLiteral("The rental agreement no longer exists."));
    const std::vector<store::Contract> contracts = m_store.get<store::Contract>(
        store::StoreQuery::where(QStringLiteral("contractId"), *agreements.front().contractId)
            .andEquals(QStringLiteral("userId"), owner));
    // Follows payment to agreement to contract, and the contract must still be on the receipt's
    // property. A contract without a property fails as well, because an empty optional differs
    // from a filled one.
    if (contracts.size() != 1 || !stored.propertyId || contracts.front().propertyId != stored.propertyId)
        throw LeaseError::state(QStringLiteral("The rental property changed. Review the payment again."));
    const ContractModel contract = StoreContractMapper::toModel(contracts.front(), m_clock);
    co_await requirePropertyAccess(owner, *stored.propertyId);

    // The row as it will be written is what must still fit the stored receipt's one period.
    PaymentModel adjusted = stored;
    // An empty field means "leave as stored", so this call cannot clear a value. If the caller
    // sends just a new date, amount and allocation come from the stored row; other fields of
    // adjustedPayment are ignored.
    if (adjustedPayment.paidAmount)
        adjusted.paidAmount = adjustedPayment.paidAmount;
    if (adjustedPayment.actualPayedDate)
        adjusted.actualPayedDate = adjustedPayment.actualPayedDate;
    if (adjustedPayment.allocationJson)
        adjusted.allocationJson = adjustedPayment.allocationJson;
    adjusted.paidForCycle = 0;
    // Loaded after the access check has finished waiting. Nothing suspends between here and the
    // write, so the ledger used for validation is still current when the receipt is saved.
    const RentalPaymentLedger schedule = m_frame.loadRentalLedger(contract, owner);
    valueOrRaise(schedule.validateReceiptAdjustment(stored, adjusted));
    const QString accountChanged = QStringLiteral("Account changed. Payment adjustment stopped.");
    requireScope(signature, accountChanged);

    adjusted.updatedAt = m_clock.now();
    // Frozen terms and the adjusted receipt are saved together. The step contains no co_await, so
    // it can capture the locals by reference.
    m_store.inOneTransaction([&] {
        freezeTermsIfNeeded(schedule);
        requireScope(signature, accountChanged);
        m_store.upsert(PaymentModelMapper::toStoreModel(adjusted, m_clock));
    });
    const QStringList contractIds {*contract.contractId};
    const QStringList propertyIds {*stored.propertyId};
    co_await m_frame.refreshLeaseReadRows(contractIds, owner, propertyIds, true);
}

} // namespace lease
