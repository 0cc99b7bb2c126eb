/*
 * Reads a contract's deposits, fees and expenses from local rows and records changes to them. An
 * operation notes the session's scope signature first and compares it again after waiting, so data
 * of one account is not used under another. The three queued writes then follow one path: reload
 * the snapshot when their turn comes, test the request against it, store the rows as one unit and
 * announce the change. Inside a caller's transaction the announcement is held back until
 * publishDeferredChanges runs on the same object.
 */
#include "features/lease/data/contract_finance_store.h"

#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/transaction.h"
#include "features/lease/data/contract_rows.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/store_property_log_mapper.h"
#include "store/vadar_repository.h"

#include <QUuid>

namespace lease {

namespace {

// Names this store as the origin in both notifications that changed() sends.
const QString financeSource = QStringLiteral("contract-finances");

// Marked noreturn so that code after a refusal may rely on the tested condition. Thrown inside a
// coroutine, the exception reaches whoever awaits the task.
[[noreturn]] void refuseFinance(const QString &message)
{
    throw ContractFinanceError(message);
}

// Amounts are compared as whole minor units, because two doubles meant to be the same sum may
// differ in their last bits.
qint64 financeMinor(double amount)
{
    return valueOrRaise(rentMinorUnits(amount));
}

// Gives no value for a log that is not a finance note, which is how propertyLogs tells notes from
// ordinary logs; a conversion error is raised instead.
std::optional<RentalFinanceEntry> financeEntryOf(const properties::PropertyLog &log)
{
    return valueOrRaise(RentalFinanceEntry::fromLog(log));
}

// An overstay fee paid from the deposit gives "overstay_fee_deposit", a late fee paid by the
// tenant "late_fee". Any kind other than overstayFee takes the late fee name, so a new fee kind
// needs its own case here.
QString feePaymentKind(RentalFinanceKind kind, RentalFunding funding)
{
    QString name = kind == RentalFinanceKind::overstayFee ? QStringLiteral("overstay_fee")
                                                          : QStringLiteral("late_fee");
    if (funding == RentalFunding::deposit)
        name += QStringLiteral("_deposit");
    return name;
}

} // namespace

ContractFinanceStore::ContractFinanceStore(store::VadarRepository &store, LeaseReadSide &readSide,
    core::UserSession &session, const core::Clock &clock)
    : m_store(store), m_readSide(readSide), m_session(session), m_clock(clock)
{
}

// --- frame ---

QString ContractFinanceStore::dataOwner() const
{
    // A missing owner and one made only of spaces both end up empty here and are refused alike.
    const QString owner = m_session.workspaceOwnerId().value_or(QString()).trimmed();
    if (owner.isEmpty())
        refuseFinance(scopeChangedMessage());
    return owner;
}

void ContractFinanceStore::check(const QString &signature) const
{
    if (signature != m_session.scopeSignature() || !m_session.isLoggedIn())
        refuseFinance(scopeChangedMessage());
    // Called only for the exception it raises when the session has no data owner; the result is
    // not needed.
    dataOwner();
}

QCoro::Task<> ContractFinanceStore::authorize(QString propertyId, QString signature)
{
    check(signature);
    const core::User &user = *m_session.user();
    // A user without a role counts as a landlord.
    const bool isLandlord = user.role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
    const std::optional<properties::PropertyModel> property
        = co_await m_readSide.getPropertyForEdit(isLandlord, dataOwner(), propertyId, user.userId);
    // The session may have changed during the wait. This test comes before the one for the
    // property, so a switched account is reported as such and not as an unavailable property.
    check(signature);
    if (!property)
        refuseFinance(QStringLiteral("This property is unavailable or you no longer have access."));
}

QCoro::Task<> ContractFinanceStore::changed(QString propertyId)
{
    // Inside a caller's transaction nothing may wait (another write would join it) and nothing
    // is told before the commit: the caller publishes these afterwards.
    if (m_store.database().inTransaction()) {
        // Being a set, it holds a property once however many writes of the same transaction
        // touched it.
        m_deferredChanges.insert(propertyId);
        co_return;
    }
    // Stays false when there is no owner or the refresh throws. The notifications below go out
    // either way, since the local rows are already stored; only the log notification carries this
    // flag.
    bool projected = false;
    if (const std::optional<QString> owner = m_session.workspaceOwnerId();
        owner && !owner->trimmed().isEmpty()) {
        try {
            const QString ownerId = owner->trimmed();
            const QStringList propertyIds {propertyId};
            co_await m_readSide.refreshPropertyLogRowsNow(ownerId, propertyIds);
            projected = true;
        } catch (...) {
            // The projection queue catches up; the screens only learn the rows are not projected yet.
        }
    }
    core::DataChangeNotifier &notifier = core::DataChangeNotifier::instance();
    notifier.notify(core::DataType::log, financeSource, projected);
    notifier.notify(core::DataType::lease, financeSource);
}

// Wraps a finance entry in a property note. The amount is not copied to a field of the log; it
// travels only inside the metadata.
properties::PropertyLogModel ContractFinanceStore::note(
    const QString &propertyId, const RentalFinanceEntry &entry) const
{
    properties::PropertyLogModel log;
    // The note takes the entry's id, so storing a changed entry under the same id replaces the
    // earlier note instead of adding a second one.
    log.id = entry.id;
    log.propertyId = propertyId;
    log.userId = dataOwner();
    log.logType = core::LogType::note;
    log.title = core::enumName(entry.kind);
    // The creation time is the entry's own date and the update time is the moment of writing. A
    // deposit received on 3 May and entered on 5 May is created on the 3rd and updated on the 5th.
    log.createdAt = entry.date;
    log.metadata = core::OrderedJson {{"rental_finance", entry.toJson()}};
    log.updatedAt = m_clock.now();
    return log;
}

// The writes are a plain function that cannot suspend, so no other coroutine on this thread gets
// in between the first row and the last.
void ContractFinanceStore::allOrNothing(const std::function<void()> &writes)
{
    core::Database &db = m_store.database();
    if (!db.inTransaction()) {
        m_store.inOneTransaction(writes);
        return;
    }
    // Inside a caller's transaction only this write's own rows go back on a failure.
    core::Savepoint savepoint(db, QStringLiteral("contract_finance_write"));
    writes();
    // Not reached when the writes throw; the savepoint then goes out of scope unreleased.
    savepoint.release();
}

store::Payment ContractFinanceStore::cashPayment(const ContractFinanceSnapshot &snapshot,
    const QString &paymentId, const core::DateTime &paidOn, double amount, const QString &propertyId,
    const QString &kind) const
{
    store::Payment cash;
    cash.paymentId = paymentId;
    cash.agreementId = snapshot.schedule.agreement().agreementId;
    cash.actualPayedDate = paidOn;
    cash.paidAmount = amount;
    cash.paidForCycle = 0;
    // The payment is filed under the workspace's data owner, while createdBy below names the
    // signed-in user. The two differ when a team member records the payment.
    cash.userId = dataOwner();
    cash.propertyId = propertyId;
    cash.updatedAt = m_clock.now();
    cash.createdBy = m_session.user() ? std::optional<QString>(m_session.user()->userId) : std::nullopt;
    cash.paymentKind = kind;
    return cash;
}

// Filters by owner as well as property, so rows another account left in the local store are not
// mixed in.
QList<properties::PropertyLogModel> ContractFinanceStore::logsOf(
    const QString &propertyId, const QString &ownerId)
{
    QList<properties::PropertyLogModel> logs;
    for (const store::PropertyLog &row :
        m_store.get<store::PropertyLog>(store::StoreQuery::where(QStringLiteral("userId"), ownerId)
                                            .andEquals(QStringLiteral("propertyId"), propertyId)))
        logs.append(properties::StorePropertyLogMapper::toModel(row, m_clock));
    return logs;
}

QList<Contract> ContractFinanceStore::contractsOf(const QString &propertyId, const QString &ownerId)
{
    QList<Contract> contracts;
    for (const store::Contract &row :
        m_store.get<store::Contract>(store::StoreQuery::where(QStringLiteral("userId"), ownerId)
                                         .andEquals(QStringLiteral("propertyId"), propertyId)))
        contracts.append(StoreContractMapper::toModel(row, m_clock));
    return contracts;
}

// --- reads ---

QCoro::Task<ContractFinanceSnapshot> ContractFinanceStore::load(
    QString propertyId, QString contractId, QString currency)
{
    const QString signature = m_session.scopeSignature();
    // The signature is read before the first wait and handed down, so the whole load is measured
    // against the scope in which it was asked for.
    co_return co_await loadChecked(propertyId, contractId, currency, signature);
}

QCoro::Task<ContractFinanceSnapshot> ContractFinanceStore::loadChecked(
    QString propertyId, QString contractId, QString currency, QString signature)
{
    co_await authorize(propertyId, signature);
    co_return snapshotOf(propertyId, contractId, currency, signature);
}

// A snapshot whose contract has no id passes an empty string on; a missing id does not equal an
// empty one, so snapshotOf refuses it.
ContractFinanceSnapshot ContractFinanceStore::reloadInsideLeaseWrite(const ContractFinanceSnapshot &snapshot)
{
    const Contract &contract = snapshot.ledger.contract();
    const QString signature = m_session.scopeSignature();
    // With a signature read one line above, this tests that somebody is signed in and that a data
    // owner exists.
    check(signature);
    return snapshotOf(contract.propertyId.value_or(QString()), contract.contractId.value_or(QString()),
        snapshot.ledger.currency(), signature);
}

QCoro::Task<> ContractFinanceStore::publishDeferredChanges()
{
    // The set is emptied before the first wait, so changes deferred meanwhile are kept for the
    // next call. If this runs while the transaction is still open, changed() just puts the ids
    // back and nothing is announced.
    const QSet<QString> properties = std::exchange(m_deferredChanges, {});
    for (const QString &propertyId : properties)
        co_await changed(propertyId);
}

// Builds the snapshot from local rows without suspending, which is what lets
// reloadInsideLeaseWrite use it in an open transaction. It does not test access to the property;
// callers must have done that.
ContractFinanceSnapshot ContractFinanceStore::snapshotOf(
    const QString &propertyId, const QString &contractId, const QString &currency, const QString &signature)
{
    const QString owner = dataOwner();

    // The ledger needs the property's other contracts beside the chosen one, so all of them are
    // read and the match is picked out afterwards.
    const QList<Contract> contracts = contractsOf(propertyId, owner);
    QList<Contract> matching;
    for (const Contract &contract : contracts) {
        if (contract.contractId == contractId)
            matching.append(contract);
    }
    // Refuses both no match and a duplicated contract id, since neither tells which contract is
    // meant.
    if (matching.size() != 1)
        refuseFinance(QStringLiteral("This rental contract is unavailable."));
    const Contract &contract = matching.front();

    QList<properties::PropertyLog> logs;
    for (const properties::PropertyLogModel &log : logsOf(propertyId, owner))
        logs.append(log);

    const ContractRows rows = ContractRows::read(m_store, owner, contractId);
    check(signature);

    // One reading of the clock serves the ledger and the schedule, so both describe the same
    // moment.
    const core::DateTime now = m_clock.now();
    ContractFinancialLedger ledger = valueOrRaise(
        ContractFinancialLedger::build(contract, contracts, currency, logs, now, rows.payments));
    const RentalScheduleContext context {core::EthiopianCalendarService::isEthiopianCalendar(), now};
    RentalPaymentLedger schedule
        = valueOrRaise(RentalPaymentLedger::calculate(rows.agreements, contract, rows.payments, context));
    return ContractFinanceSnapshot {std::move(ledger), std::move(schedule)};
}

QCoro::Task<QList<properties::PropertyLogModel>> ContractFinanceStore::propertyLogs(
    QString propertyId, std::optional<QSet<QString>> contractIds)
{
    const QString signature = m_session.scopeSignature();
    co_await authorize(propertyId, signature);
    const QList<properties::PropertyLogModel> logs = logsOf(propertyId, dataOwner());
    check(signature);
    // No filter returns the whole log, while an empty filter returns nothing.
    if (!contractIds)
        co_return logs;
    if (contractIds->isEmpty())
        co_return {};

    // The full list is kept beside the filtered one because expenseBelongsToContract judges a
    // contract against all contracts of the property.
    const QList<Contract> contracts = contractsOf(propertyId, dataOwner());
    check(signature);
    QList<Contract> kept;
    for (const Contract &contract : contracts) {
        if (contract.contractId && contractIds->contains(*contract.contractId))
            kept.append(contract);
    }
    const core::DateTime now = m_clock.now();
    QList<properties::PropertyLogModel> chosen;
    for (const properties::PropertyLogModel &log : logs) {
        bool belongs = false;
        // A finance note names its contract and tenant, and both must match a kept contract. Other
        // logs carry no such entry, so the ledger's rule decides for them.
        if (const std::optional<RentalFinanceEntry> entry = financeEntryOf(log)) {
            belongs = std::ranges::any_of(kept, [&](const Contract &contract) {
                return contract.contractId == entry->contractId && contract.tenantId == entry->tenantId;
            });
        } else {
            for (const Contract &contract : kept) {
                if (valueOrRaise(
                        ContractFinancialLedger::expenseBelongsToContract(log, contract, contracts, now))) {
                    belongs = true;
                    // One matching contract is enough, so a log claimed by two kept contracts
                    // still appears once.
                    break;
                }
            }
        }
        if (belongs)
            chosen.append(log);
    }
    co_return chosen;
}

QCoro::Task<std::optional<ContractFinanceSnapshot>> ContractFinanceStore::forExpense(
    properties::PropertyLogModel expense, QString currency)
{
    const QString signature = m_session.scopeSignature();
    co_await authorize(expense.propertyId, signature);
    const QList<Contract> contracts = contractsOf(expense.propertyId, dataOwner());
    check(signature);
    const core::DateTime now = m_clock.now();
    QList<Contract> owners;
    for (const Contract &contract : contracts) {
        if (valueOrRaise(
                ContractFinancialLedger::expenseBelongsToContract(expense, contract, contracts, now)))
            owners.append(contract);
    }
    // With no owner or with two the expense cannot be assigned, and the caller gets an empty
    // result, not an error.
    if (owners.size() != 1)
        co_return std::nullopt;
    // load reads the signature anew and authorizes again, so the snapshot does not rest on the
    // test made above.
    co_return co_await load(expense.propertyId, owners.front().contractId.value_or(QString()), currency);
}

// --- queued writes ---

QCoro::Task<> ContractFinanceStore::settleFee(
    QString propertyId, QString contractId, RentalFinanceEntry fee, RentalFunding funding, bool agreed)
{
    // The arguments are captured by copy because the job may start long after this call returned.
    // It works through self, the copy that write() keeps, and so does not depend on this object.
    // As this method is no coroutine itself, write() reads the signature at the moment of the
    // call, not when the turn comes.
    return write<void>([=](ContractFinanceStore &self) {
        return self.settleFeeNow(propertyId, contractId, fee, funding, agreed);
    });
}

// Settles an unpaid fee by replacing its note and, unless it is waived, adding a payment. The
// snapshot is loaded inside the job, so it includes what earlier jobs in the queue stored.
QCoro::Task<> ContractFinanceStore::settleFeeNow(
    QString propertyId, QString contractId, RentalFinanceEntry fee, RentalFunding funding, bool agreed)
{
    const QString signature = m_session.scopeSignature();
    const ContractFinanceSnapshot snapshot
        = co_await loadChecked(propertyId, contractId, fee.currency, signature);

    QList<RentalFinanceEntry> stored;
    for (const RentalFinanceEntry &entry : snapshot.ledger.entries()) {
        if (entry.id == fee.id)
            stored.append(entry);
    }
    // Only these three outcomes settle a fee; landlord and unpaid are refused below.
    const bool settles = funding == RentalFunding::tenant || funding == RentalFunding::deposit
        || funding == RentalFunding::waived;
    // The fee must exist once and still be unpaid. When the same fee is settled twice, the second
    // job finds it with its new funding and is refused, so it is not charged again.
    if (stored.size() != 1 || stored.front().funding != RentalFunding::unpaid || !settles)
        refuseFinance(QStringLiteral("This fee changed. Refresh before settling it."));
    // The stored record is what gets settled; the screen's copy may be older.
    const RentalFinanceEntry &unpaid = stored.front();
    // A balance equal to the fee is enough: with 50000 minor units held, a fee of 50000 passes and
    // one of 50001 is refused. Payment by the tenant and waiving skip this test.
    if (funding == RentalFunding::deposit
        && (!agreed || valueOrRaise(snapshot.ledger.heldMinor()) < financeMinor(unpaid.amount)))
        refuseFinance(QStringLiteral("Confirm the agreement and sufficient security deposit."));
    check(signature);

    const core::DateTime now = m_clock.now();
    std::optional<QString> cashId;
    // Waiving moves no money, so it gets no payment row and the note's payment id stays empty.
    if (funding != RentalFunding::waived)
        cashId = FinanceRecordIds::settlementCash(unpaid.id);

    // Starting from the stored entry keeps its id, date, kind and amount. The same id makes the
    // upsert below overwrite the unpaid note.
    RentalFinanceEntry settled = unpaid;
    settled.contractId = contractId;
    settled.funding = funding;
    settled.agreed = agreed;
    settled.paymentId = cashId;
    settled.settledAt = now;
    properties::PropertyLogModel settledNote = note(propertyId, settled);
    // note() always fills the metadata, so it can be dereferenced without a test. The two extra
    // keys stand beside the entry's own JSON.
    core::OrderedJson metadata = *settledNote.metadata;
    metadata["settled_at"] = core::toStdString(now.toIso8601String());
    metadata["previous_funding"] = "unpaid";
    settledNote.metadata = std::move(metadata);

    // Payment and note must be stored together: a payment alone would leave the fee open to be
    // settled again, and a settled note alone would point to a payment that does not exist.
    allOrNothing([&] {
        if (cashId)
            m_store.upsert(cashPayment(
                snapshot, *cashId, now, unpaid.amount, propertyId, feePaymentKind(unpaid.kind, funding)));
        m_store.upsert(properties::PropertyLogModelMapper::toStoreModel(settledNote, m_clock));
    });
    // Called after the rows are stored, because the refresh it starts has to see them.
    co_await changed(propertyId);
}

QCoro::Task<> ContractFinanceStore::recordDeposit(QString propertyId, QString contractId, QString currency,
    core::DateTime date, QString reason, double amount, bool refund)
{
    return write<void>([=](ContractFinanceStore &self) {
        return self.recordDepositNow(propertyId, contractId, currency, date, reason, amount, refund);
    });
}

// Records a deposit received or refunded as a single note; no payment row is written for it.
QCoro::Task<> ContractFinanceStore::recordDepositNow(QString propertyId, QString contractId, QString currency,
    core::DateTime date, QString reason, double amount, bool refund)
{
    const QString signature = m_session.scopeSignature();
    const ContractFinanceSnapshot snapshot
        = co_await loadChecked(propertyId, contractId, currency, signature);
    const qint64 minor = financeMinor(amount);
    // Tested in minor units, so zero and negative amounts are refused, for refunds as well.
    if (minor < 1)
        refuseFinance(QStringLiteral("Enter a positive amount."));
    if (date.isAfter(m_clock.now()))
        refuseFinance(QStringLiteral("The received or refund date cannot be in the future."));
    // A refund must be covered both by what is held now and by what was held on its date. With
    // 20000 minor units held now and 100000 on that date, a refund of 40000 is refused, because
    // later entries already used up the rest.
    if (refund
        && (valueOrRaise(snapshot.ledger.heldMinor()) < minor
            || valueOrRaise(snapshot.ledger.heldMinorAt(date)) < minor))
        refuseFinance(QStringLiteral("The refund exceeds the security deposit still held."));

    RentalFinanceEntry entry;
    // A random id makes each call a new record, so repeating the call adds a second deposit. Fees
    // differ here, as their settlement payment id is derived from the fee.
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.contractId = contractId;
    entry.tenantId = snapshot.ledger.contract().tenantId.value_or(QString());
    // The amount stays positive for a refund too; only the kind tells money in from money out.
    entry.kind = refund ? RentalFinanceKind::depositRefunded : RentalFinanceKind::depositReceived;
    entry.amount = amount;
    entry.currency = currency;
    entry.date = date;
    entry.funding = RentalFunding::tenant;
    entry.agreed = false;
    entry.reason = reason;

    check(signature);
    const store::PropertyLog row
        = properties::PropertyLogModelMapper::toStoreModel(note(propertyId, entry), m_clock);
    allOrNothing([&] { m_store.upsert(row); });
    co_await changed(propertyId);
}

QCoro::Task<> ContractFinanceStore::resolveExpense(
    properties::PropertyLogModel shown, RentalExpenseSettlement settlement)
{
    return write<void>([=](ContractFinanceStore &self) { return self.resolveExpenseNow(shown, settlement); });
}

// Marks an expense as resolved and records who bears it in the log's metadata. No payment row is
// written, even when the deposit covers the cost.
QCoro::Task<> ContractFinanceStore::resolveExpenseNow(
    properties::PropertyLogModel shown, RentalExpenseSettlement settlement)
{
    const QString signature = m_session.scopeSignature();
    const ContractFinanceSnapshot snapshot
        = co_await loadChecked(shown.propertyId, settlement.contractId, settlement.currency, signature);

    QList<properties::PropertyLog> stored;
    for (const properties::PropertyLog &log : snapshot.ledger.expenses()) {
        if (log.id == shown.id)
            stored.append(log);
    }
    // The expense is looked up among those the ledger assigned to this contract, so one of another
    // tenancy is refused even if its id exists.
    if (stored.size() != 1)
        refuseFinance(QStringLiteral("This expense does not belong to the selected tenancy."));
    const properties::PropertyLog &log = stored.front();
    // The user decided on what the screen showed, so the stored row must still have the same
    // update time and amount and be unresolved. The settlement must also name the contract's
    // tenant and cover the full amount: 700 against an expense of 1200 is refused. A missing
    // amount counts as 0.
    const bool unchanged = log.updatedAt == shown.updatedAt && !log.resolvedAt && log.amount == shown.amount
        && settlement.tenantId == snapshot.ledger.contract().tenantId.value_or(QString())
        && financeMinor(settlement.amount) == financeMinor(log.amount.value_or(0));
    if (!unchanged)
        refuseFinance(QStringLiteral("This expense changed. Refresh before resolving it."));
    if (settlement.funding != RentalFunding::landlord && settlement.funding != RentalFunding::tenant
        && settlement.funding != RentalFunding::deposit)
        refuseFinance(QStringLiteral("Choose who paid this expense."));
    // An expense the landlord bears needs no agreement; charging the tenant or the deposit does.
    if (settlement.funding != RentalFunding::landlord && !settlement.agreed)
        refuseFinance(QStringLiteral("Confirm landlord and tenant agreement before charging the tenant."));
    if (settlement.funding == RentalFunding::deposit
        && valueOrRaise(snapshot.ledger.heldMinor()) < financeMinor(settlement.amount))
        refuseFinance(QStringLiteral("The security deposit held is insufficient."));
    check(signature);

    const core::DateTime now = m_clock.now();
    // Built from the stored log and not from the screen's copy, so fields this method does not set
    // keep their stored values.
    properties::PropertyLogModel resolved = properties::PropertyLogModel::fromEntity(log);
    resolved.resolvedAt = now;
    resolved.updatedAt = now;
    // An issue that cost something becomes an expense; without a positive amount the log keeps its
    // type.
    if (log.amount.value_or(0) > 0)
        resolved.logType = core::LogType::expense;
    // Existing keys are kept. Missing metadata, or metadata that is not an object, is replaced by
    // an empty object so that the keys below can be set.
    core::OrderedJson metadata
        = log.metadata && log.metadata->is_object() ? *log.metadata : core::OrderedJson::object();
    // Asks the stored log, because the type in the resolved copy may just have been changed. An
    // issue with an amount of 300 is thus saved as an expense that still says it was reported as
    // an issue.
    if (log.logType == core::LogType::issue)
        metadata["reported_as_issue"] = true;
    metadata["rental_settlement"] = settlement.toJson();
    resolved.metadata = std::move(metadata);

    const store::PropertyLog row = properties::PropertyLogModelMapper::toStoreModel(resolved, m_clock);
    // Goes through allOrNothing although it is a single row, so it also works inside a caller's
    // transaction.
    allOrNothing([&] { m_store.upsert(row); });
    co_await changed(shown.propertyId);
}

} // namespace lease
