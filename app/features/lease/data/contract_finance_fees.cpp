// The fee records a lease write produces (late fees with a receipt, orphaned and deleted receipts'
// fees, the overstay fee) and their name-based record ids.

#include "features/lease/data/contract_finance_store.h"

#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/store_property_log_mapper.h"
#include "store/vadar_repository.h"

#include <QUuid>

namespace lease {

namespace {

// Seeds every id made by nameBased. With another value the same fee would get a different id and
// no longer match rows already stored.
const QUuid feeUrlNamespace {QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8")};

// Leaves by throwing, so code after a refused condition may rely on that condition being false.
[[noreturn]] void refuseFee(const QString &message)
{
    throw ContractFinanceError(message);
}

// Amounts are compared and summed as whole minor units, since doubles that stand for the same sum
// can differ in their last bits.
qint64 feeMinor(double amount)
{
    return valueOrRaise(rentMinorUnits(amount));
}

// The part shared by the cash id and the note id of one late fee. Owner "u1", contract "c1",
// period "p1" and no receipt give "u1/c1/p1/legacy"; with receipt "r1" the last part is "r1". The
// order and separators are part of the id and must stay as they are.
QString lateFeeBase(const QString &owner, const QString &contractId, const QString &periodKey,
    const std::optional<QString> &receiptId)
{
    return owner + QLatin1Char('/') + contractId + QLatin1Char('/') + periodKey + QLatin1Char('/')
        + receiptId.value_or(QStringLiteral("legacy"));
}

// The owner of a contract's fee rows. An absent owner would widen every query to unowned rows.
QString feeOwnerOf(const Contract &contract)
{
    // An owner made only of spaces counts as missing, and callers get the trimmed id.
    const QString owner = contract.userId.value_or(QString()).trimmed();
    if (owner.isEmpty())
        throw LeaseError::state(QStringLiteral("Active workspace owner is missing."));
    return owner;
}

// These are the two kinds recordFeesInsideLeaseWrite gives its payments. An absent kind matches
// neither.
bool isLateFeeKind(const std::optional<QString> &kind)
{
    return kind == QStringLiteral("late_fee") || kind == QStringLiteral("late_fee_deposit");
}

} // namespace

// A version 5 UUID is a hash of namespace and name, so the same name gives the same id each time.
// Recording a fee again therefore addresses the same row instead of adding another.
QString FinanceRecordIds::nameBased(const QString &name)
{
    return QUuid::createUuidV5(feeUrlNamespace, name.toUtf8()).toString(QUuid::WithoutBraces);
}

// Differs from lateFeeNote only in the prefix, which keeps the payment and the note of one fee
// from sharing an id.
QString FinanceRecordIds::lateFeeCash(const QString &owner, const QString &contractId,
    const QString &periodKey, const std::optional<QString> &receiptId)
{
    return nameBased(QStringLiteral("late-fee-cash/") + lateFeeBase(owner, contractId, periodKey, receiptId));
}

QString FinanceRecordIds::lateFeeNote(const QString &owner, const QString &contractId,
    const QString &periodKey, const std::optional<QString> &receiptId)
{
    return nameBased(QStringLiteral("late-fee/") + lateFeeBase(owner, contractId, periodKey, receiptId));
}

// Neither a period nor a receipt enters the name, so an owner's contract has exactly one overstay
// cash id.
QString FinanceRecordIds::overstayCash(const QString &owner, const QString &contractId)
{
    return nameBased(
        QStringLiteral("fee-cash/") + owner + QLatin1Char('/') + contractId + QStringLiteral("/overstay"));
}

QString FinanceRecordIds::overstayNote(const QString &owner, const QString &contractId)
{
    return nameBased(
        QStringLiteral("fee/") + owner + QLatin1Char('/') + contractId + QStringLiteral("/overstay"));
}

// Derived from the note's id alone, so each fee note maps to one settlement payment.
QString FinanceRecordIds::settlementCash(const QString &feeNoteId)
{
    return nameBased(QStringLiteral("fee-settlement/") + feeNoteId);
}

// Compares the decisions with the ledger and schedule of the snapshot and throws at the first
// mismatch. It writes nothing, so it has to run before the first upsert.
void ContractFinanceStore::validateFeeDecisions(const ContractFinanceSnapshot &snapshot,
    const QList<RentalFeeDecision> &decisions, const core::DateTime &day) const
{
    const ContractFinancialLedger &ledger = snapshot.ledger;
    const RentalPolicy policy = valueOrRaise(RentalTermsPolicy::decode(ledger.contract().rentalTermsJson));
    // Runs before the loop, so a currency mismatch is refused even when the list of decisions is
    // empty. Only a custom fee with a fixed amount is checked here.
    if (policy.lateFee.mode == RentalTermMode::custom && policy.lateFee.basis == RentalAmountBasis::fixed
        && policy.lateFee.currency != ledger.currency())
        refuseFee(QStringLiteral(
            "The late fee uses another currency. Review the rental terms before recording it."));

    QSet<QString> seen;
    // Deposit deductions are added up over all decisions, because each may fit while the total
    // does not: with 1000 minor units held, two fees of 600 pass one by one, but their sum of 1200
    // is refused. The sum must be covered both by the deposit held overall and by the deposit held
    // at `day`.
    qint64 fromDeposit = 0;
    for (const RentalFeeDecision &decision : decisions) {
        const QString &key = decision.periodKey;
        const RentalPeriod *period = nullptr;
        int matches = 0;
        // Counts the matches instead of stopping at the first, so that two periods due on the same
        // day are noticed as ambiguous.
        for (const RentalPeriod &candidate : snapshot.schedule.periods()) {
            if (rentalDayKey(candidate.dueDate) == key) {
                period = &candidate;
                ++matches;
            }
        }
        // Refuses a period listed twice, a key with no or several matching periods, and a fee the
        // ledger already has. Past this point exactly one period matched, which is what makes
        // dereferencing `period` below valid.
        if (seen.contains(key) || matches != 1 || valueOrRaise(ledger.feeRecorded(key)))
            refuseFee(
                QStringLiteral("A late fee for this period was already reviewed. Refresh the payment."));
        seen.insert(key);

        // The fee is worked out afresh for `day` and must equal the decided amount to the minor
        // unit. A decision taken on an earlier day fails if the fee has grown since. Landlord
        // funding is refused here as well.
        const std::optional<double> due
            = valueOrRaise(ContractFinancialLedger::lateFeeForPeriod(*period, policy, day));
        if (!due || decision.currency != ledger.currency() || feeMinor(*due) != feeMinor(decision.amount)
            || decision.funding == RentalFunding::landlord)
            refuseFee(QStringLiteral("The late fee changed. Review the payment again."));
        if (decision.funding == RentalFunding::deposit) {
            if (!decision.agreed)
                refuseFee(
                    QStringLiteral("Confirm landlord and tenant agreement before a deposit deduction."));
            fromDeposit += feeMinor(decision.amount);
        }
    }
    // Only deductions need the deposit: a deposit below zero does not stop tenant-paid fees.
    if (fromDeposit > 0
        && (valueOrRaise(ledger.heldMinor()) < fromDeposit
            || valueOrRaise(ledger.heldMinorAt(day)) < fromDeposit))
        refuseFee(QStringLiteral("The security deposit held is insufficient."));
}

// Validates first, then writes a note for each decision and, for tenant or deposit funding, a cash
// payment. The parameters are taken by value because a coroutine keeps its own copies across a
// suspension, while references could dangle.
QCoro::Task<> ContractFinanceStore::recordFeesInsideLeaseWrite(ContractFinanceSnapshot snapshot,
    QList<RentalFeeDecision> decisions, core::DateTime date, std::optional<QString> receiptId)
{
    validateFeeDecisions(snapshot, decisions, date);
    // Taken once at the start, so that each check in the loop compares against the scope in which
    // the write began.
    const QString signature = m_session.scopeSignature();
    const Contract &contract = snapshot.ledger.contract();
    const QString owner = feeOwnerOf(contract);
    const QString contractId = contract.contractId.value_or(QString());
    const QString propertyId = contract.propertyId.value_or(QString());

    // All decisions share one block, so a failure at a later fee does not leave earlier ones
    // recorded alone.
    allOrNothing([&] {
        for (const RentalFeeDecision &decision : decisions) {
            check(signature);
            // Stays empty for any other funding; the note then has no linked payment.
            std::optional<QString> cashId;
            if (decision.funding == RentalFunding::tenant || decision.funding == RentalFunding::deposit) {
                cashId = FinanceRecordIds::lateFeeCash(owner, contractId, decision.periodKey, receiptId);
                const QString kind = decision.funding == RentalFunding::deposit
                    ? QStringLiteral("late_fee_deposit")
                    : QStringLiteral("late_fee");
                m_store.upsert(cashPayment(snapshot, *cashId, date, decision.amount, propertyId, kind));
            }
            RentalFinanceEntry entry;
            entry.id = FinanceRecordIds::lateFeeNote(owner, contractId, decision.periodKey, receiptId);
            entry.contractId = contractId;
            entry.tenantId = contract.tenantId.value_or(QString());
            entry.kind = RentalFinanceKind::lateFee;
            entry.amount = decision.amount;
            entry.currency = snapshot.ledger.currency();
            entry.date = date;
            entry.funding = decision.funding;
            entry.agreed = decision.agreed;
            entry.periodKey = decision.periodKey;
            // This link is how resetFees later finds the payment that belongs to the note.
            entry.paymentId = cashId;
            entry.receiptId = receiptId;
            check(signature);
            m_store.upsert(
                properties::PropertyLogModelMapper::toStoreModel(note(propertyId, entry), m_clock));
        }
    });
    // Without decisions nothing was written, so no change is announced.
    if (!decisions.isEmpty())
        co_await changed(propertyId);
}

// Looks for late fees of the given periods that no payment in the schedule claims, and deletes
// them. Entries of another kind or without a period key are left alone. The result tells whether
// there was anything to delete.
QCoro::Task<bool> ContractFinanceStore::clearOrphanFeesInsideLeaseWrite(
    ContractFinanceSnapshot snapshot, QSet<QString> periodKeys)
{
    QSet<QString> orphans;
    for (const RentalFinanceEntry &entry : snapshot.ledger.entries()) {
        if (entry.kind != RentalFinanceKind::lateFee || !entry.periodKey
            || !periodKeys.contains(*entry.periodKey))
            continue;
        bool owned = false;
        for (const Payment &receipt : snapshot.schedule.payments()) {
            if (valueOrRaise(ContractFinancialLedger::feeBelongsToReceipt(entry, receipt))) {
                owned = true;
                break;
            }
        }
        if (!owned)
            orphans.insert(entry.id);
    }
    // Returning here matters because resetFees announces a change even when it is given no notes.
    if (orphans.isEmpty())
        co_return false;
    co_await resetFees(std::move(snapshot), std::move(orphans));
    co_return true;
}

// Deletes a receipt together with the fees that belong to it. There is no early return for an
// empty fee set, since the receipt itself still has to go.
QCoro::Task<> ContractFinanceStore::resetReceiptInsideLeaseWrite(
    ContractFinanceSnapshot snapshot, store::Payment receipt)
{
    // The model form serves only for matching fees; the stored row is what gets removed.
    const Payment shown = StorePaymentMapper::toModel(receipt);
    QSet<QString> fees;
    for (const RentalFinanceEntry &entry : snapshot.ledger.entries()) {
        if (valueOrRaise(ContractFinancialLedger::feeBelongsToReceipt(entry, shown)))
            fees.insert(entry.id);
    }
    co_await resetFees(std::move(snapshot), std::move(fees), std::move(receipt));
}

// The deletion shared by the two methods above. It reads and checks the rows first and removes
// them afterwards, so a refusal leaves everything in place.
QCoro::Task<> ContractFinanceStore::resetFees(
    ContractFinanceSnapshot snapshot, QSet<QString> noteIds, std::optional<store::Payment> receipt)
{
    const QString signature = m_session.scopeSignature();
    const Contract &contract = snapshot.ledger.contract();
    const QString owner = feeOwnerOf(contract);
    const QString propertyId = contract.propertyId.value_or(QString());

    std::vector<store::PropertyLog> notes;
    if (!noteIds.isEmpty()) {
        std::vector<core::SqlValue> ids(noteIds.begin(), noteIds.end());
        // Owner and property narrow the query in addition to the ids, so a note id alone cannot
        // reach a row of another owner or property.
        notes = m_store.get<store::PropertyLog>(store::StoreQuery::where(QStringLiteral("userId"), owner)
                                                    .andEquals(QStringLiteral("propertyId"), propertyId)
                                                    .andIn(QStringLiteral("logId"), std::move(ids)));
    }
    std::vector<core::SqlValue> cashIds;
    // The payment links come from the notes as stored now, not from the snapshot's entries. A row
    // that is no finance entry, or has no payment, adds no id.
    for (const store::PropertyLog &row : notes) {
        const properties::PropertyLogModel log = properties::StorePropertyLogMapper::toModel(row, m_clock);
        const std::optional<RentalFinanceEntry> entry = valueOrRaise(RentalFinanceEntry::fromLog(log));
        if (entry && entry->paymentId)
            cashIds.emplace_back(*entry->paymentId);
    }
    std::vector<store::Payment> cash;
    if (!cashIds.empty())
        cash = m_store.get<store::Payment>(store::StoreQuery::where(QStringLiteral("userId"), owner)
                                               .andEquals(QStringLiteral("propertyId"), propertyId)
                                               .andIn(QStringLiteral("paymentId"), std::move(cashIds)));
    // A linked payment must still be of a late fee kind. One that has become something else, such
    // as rent, stops the whole deletion before any row is removed.
    for (const store::Payment &payment : cash) {
        if (!isLateFeeKind(payment.paymentKind))
            refuseFee(QStringLiteral("The linked fee receipt changed. Refresh before deleting."));
    }

    allOrNothing([&] {
        for (const store::PropertyLog &row : notes) {
            check(signature);
            m_store.remove(row);
        }
        for (const store::Payment &payment : cash) {
            check(signature);
            m_store.remove(payment);
        }
        // Present only when called from resetReceiptInsideLeaseWrite; clearing orphans leaves the
        // receipts untouched.
        if (receipt) {
            check(signature);
            m_store.remove(*receipt);
        }
    });
    co_await changed(propertyId);
}

// Records the single overstay fee of a contract. The amount and date come from the payment, while
// funding and agreement are read from its allocationJson.
QCoro::Task<> ContractFinanceStore::recordOverstayInsideLeaseWrite(
    ContractFinanceSnapshot snapshot, PaymentModel fee)
{
    const QString signature = m_session.scopeSignature();
    check(signature);
    const Contract &contract = snapshot.ledger.contract();
    const QString invalid = QStringLiteral("This overstay fee was already reviewed or is invalid.");

    // Parsing with exceptions turned off yields a non-object for malformed text, so broken and
    // absent JSON end in the same refusal below.
    const core::OrderedJson decision = fee.allocationJson
        ? core::OrderedJson::parse(core::toStdString(*fee.allocationJson), nullptr, false)
        : core::OrderedJson();
    if (!decision.is_object())
        refuseFee(invalid);
    const std::optional<QString> fundingName = core::jsonString(decision, "funding");
    const RentalFunding funding = valueOrRaise(rentalFundingFromName(fundingName.value_or(QString())));
    // A missing flag counts as not agreed.
    const bool agreed = core::jsonBool(decision, "agreed") == true;
    // A missing amount becomes 0 and is refused by the minimum of one minor unit below.
    const double amount = fee.paidAmount.value_or(0);

    // Calendar days as the values hold them.
    if (!contract.contractEndDate || !fee.actualPayedDate
        || fee.actualPayedDate->date() <= contract.contractEndDate->date())
        refuseFee(QStringLiteral("An overstay fee requires a stay after the contract end date."));
    // A second overstay fee would get the same ids as the first and land on its rows, so an
    // existing entry blocks it.
    const bool recorded = std::ranges::any_of(snapshot.ledger.entries(),
        [](const RentalFinanceEntry &entry) { return entry.kind == RentalFinanceKind::overstayFee; });
    if (feeMinor(amount) < 1 || funding == RentalFunding::landlord || recorded)
        refuseFee(invalid);
    // Agreement and a sufficient deposit are needed only for a deduction; a fee the tenant pays
    // skips both conditions.
    if (funding == RentalFunding::deposit
        && (!agreed || valueOrRaise(snapshot.ledger.heldMinor()) < feeMinor(amount)))
        refuseFee(QStringLiteral(
            "Confirm the agreement and sufficient security deposit before deducting this fee."));

    const QString owner = feeOwnerOf(contract);
    const QString contractId = contract.contractId.value_or(QString());
    const QString propertyId = contract.propertyId.value_or(QString());
    // The missing date was refused above, so this dereference is valid. Payment and note both
    // carry this date.
    const core::DateTime date = *fee.actualPayedDate;
    allOrNothing([&] {
        // Mirrors the late fee: the payment goes in first, and the note then refers to it by id.
        std::optional<QString> cashId;
        if (funding == RentalFunding::tenant || funding == RentalFunding::deposit) {
            cashId = FinanceRecordIds::overstayCash(owner, contractId);
            const QString kind = funding == RentalFunding::deposit ? QStringLiteral("overstay_fee_deposit")
                                                                   : QStringLiteral("overstay_fee");
            m_store.upsert(cashPayment(snapshot, *cashId, date, amount, propertyId, kind));
        }
        check(signature);
        RentalFinanceEntry entry;
        entry.id = FinanceRecordIds::overstayNote(owner, contractId);
        entry.contractId = contractId;
        entry.tenantId = contract.tenantId.value_or(QString());
        entry.kind = RentalFinanceKind::overstayFee;
        entry.amount = amount;
        entry.currency = snapshot.ledger.currency();
        entry.date = date;
        entry.funding = funding;
        entry.agreed = agreed;
        // The period key and receipt id stay unset, as this fee belongs to the contract as a
        // whole.
        entry.paymentId = cashId;
        m_store.upsert(properties::PropertyLogModelMapper::toStoreModel(note(propertyId, entry), m_clock));
    });
    co_await changed(propertyId);
}

} // namespace lease
