/*
 * Carries out the lease, payment and tenant commands and publishes their progress as states.
 * handle() picks one coroutine per event; that coroutine emits LeaseLoading, awaits a repository
 * and ends in a result state or LeaseError. The object may be destroyed while a handler is
 * suspended, so handlers hold a QPointer to it and take the notifier's reference into their own
 * frame before awaiting a write. A write that succeeded is therefore announced even when nobody is
 * left to receive its state. Reads also compare the session's scope signature, so a late answer
 * never fills the cache or the screen of another scope.
 */
#include "features/leasing/presentation/controllers/lease_bloc.h"

#include <QPointer>

#include <exception>

namespace leasing {

using namespace lease;

using core::DataType;
using core::OperationType;

// With ids "a", "b", "a" this gives paymentId "a", the last entry, and paymentIds "a", "b". An
// empty list gives an empty paymentId and a paymentIds that is set but empty, so onDeletePayment()
// calls no delete at all instead of trying the empty id.
LeaseDeletePayment LeaseDeletePayment::group(
    const QStringList &ids, std::optional<core::PropertyType> propertyType)
{
    QStringList distinct;
    for (const QString &id : ids)
        if (!distinct.contains(id))
            distinct << id;
    return {.paymentId = ids.isEmpty() ? QString() : ids.last(),
        .paymentIds = distinct,
        .propertyType = propertyType};
}

// The active signature is taken from the session here, so only a later change of scope counts as
// one.
LeaseBloc::LeaseBloc(core::UserSession &session, LeaseWriteRepository &writes, LeaseReadRepository &reads,
    core::DataChangeNotifier &notifier, const core::Clock &clock, QObject *parent)
    : Controller(LeaseInitial {}, parent), m_session(session), m_writes(writes), m_reads(reads),
      m_notifier(notifier), m_clock(clock), m_activeScopeSignature(session.scopeSignature())
{
    // With events handled side by side, a scope change can clear the cache while a slow write or
    // read is still suspended. Any member may thus have changed after a co_await.
    handleEventsConcurrently();
    m_sessionListener
        = connect(&m_session, &core::UserSession::changed, this, [this] { handleSessionScopeChanged(); });
}

LeaseBloc::~LeaseBloc()
{
    // Inside a destructor the virtual call resolves to this class's close(). The owner may have
    // closed the controller before; disconnecting an already cut connection does nothing in Qt.
    close();
}

void LeaseBloc::close()
{
    // The listener goes first, so that a session change can no longer reach a controller that is
    // closing.
    disconnect(m_sessionListener);
    Controller::close();
}

void LeaseBloc::emitState(LeaseState next)
{
    // Equal states are dropped, so listeners hear only real changes. The same error twice in a row
    // still gets through when the second command's LeaseLoading came between them.
    if (next == state())
        return;
    setState(std::move(next));
}

void LeaseBloc::resetCache()
{
    // The three fields change together: the flag tells an empty list that was really loaded from
    // no list at all, and -1 marks that no generation belongs to the list.
    m_cachedLeases.clear();
    m_cachedGeneration = -1;
    m_hasCache = false;
}

int LeaseBloc::leaseCacheGeneration() const
{
    // Tenant changes count as well as lease changes, so either kind makes the cached list out of
    // date for onGet().
    return m_notifier.generationForTypes({DataType::lease, DataType::tenant});
}

bool LeaseBloc::scopeStill(const QString &signature) const
{
    // The last comparison matters when the scope moved away and the session signal has not been
    // handled yet, or has been handled since: both the session and the controller must still agree
    // with the signature the read began under.
    return !isClosed() && m_session.scopeSignature() == signature && signature == m_activeScopeSignature;
}

void LeaseBloc::handleSessionScopeChanged()
{
    const QString signature = m_session.scopeSignature();
    // The session's changed signal also comes for changes that leave the scope as it was; those
    // must not throw the cache away.
    if (signature == m_activeScopeSignature)
        return;
    // Stored before the event is queued, so that scopeStill() rejects a running read of the old
    // scope at once, without waiting for the reset to be handled.
    m_activeScopeSignature = signature;
    if (!isClosed())
        add(LeaseSessionScopeChanged {signature});
}

QCoro::Task<> LeaseBloc::handle(LeaseEvent event)
{
    // get_if matches the exact alternative, so a LeaseRenew is not caught by the LeaseCreate
    // branch although it derives from it. Its own branch cuts it down to the base, which loses
    // nothing: the renewal is recognised by renewingContract. The handlers take their event by
    // value, because it must live in their frame across each co_await.
    if (auto *e = std::get_if<LeaseCreate>(&event))
        co_await onCreate(std::move(*e));
    else if (auto *e = std::get_if<LeaseRenew>(&event))
        co_await onCreate(static_cast<LeaseCreate>(std::move(*e)));
    else if (auto *e = std::get_if<LeaseEdit>(&event))
        co_await onEdit(std::move(*e));
    else if (auto *e = std::get_if<LeaseDelete>(&event))
        co_await onDelete(std::move(*e));
    else if (auto *e = std::get_if<LeaseTerminateContract>(&event))
        co_await onTerminate(std::move(*e));
    else if (auto *e = std::get_if<LeaseGet>(&event))
        co_await onGet(*e);
    else if (std::holds_alternative<LeaseClearCache>(event)
        || std::holds_alternative<LeaseSessionScopeChanged>(event)) {
        // The cache is emptied before the state goes out, so a listener that answers LeaseInitial
        // with a LeaseGet finds no old list.
        resetCache();
        emitState(LeaseInitial {});
    } else if (auto *e = std::get_if<LeaseRecordPayment>(&event))
        co_await onRecordPayment(std::move(*e));
    else if (auto *e = std::get_if<LeaseDeletePayment>(&event))
        co_await onDeletePayment(std::move(*e));
    else if (auto *e = std::get_if<LeaseUpdatePaymentTerms>(&event))
        co_await onPaymentWrite(
            e->paymentId, m_writes.updatePaymentTerms(e->paymentId, e->amount, e->paymentCycle));
    else if (auto *e = std::get_if<LeaseAdjustPayment>(&event))
        co_await onPaymentWrite(
            e->original.paymentId.value_or(QString()), m_writes.adjustPayment(e->original, e->adjusted));
    else if (auto *e = std::get_if<LeaseUpdatePaymentDate>(&event))
        co_await onPaymentWrite(e->paymentId, m_writes.updatePaymentDate(e->paymentId, e->date));
    else if (auto *e = std::get_if<LeaseCreateTenant>(&event))
        co_await onCreateTenant(std::move(*e));
    else if (auto *e = std::get_if<LeaseUpdateTenant>(&event))
        co_await onUpdateTenant(std::move(*e));
    else if (auto *e = std::get_if<LeaseReassignTenant>(&event))
        co_await onReassignTenant(std::move(*e));
    else if (auto *e = std::get_if<LeaseRemoveTenant>(&event))
        co_await onRemoveTenant(std::move(*e));
    else if (std::holds_alternative<LeaseGetAvailableTenants>(event))
        co_await onAvailableTenants();
}

// Runs in two steps for a new lease, the assignment check and then the write; a renewal goes
// straight to the write. Exceptions from either step end as a LeaseError with the exception's
// text.
QCoro::Task<> LeaseBloc::onCreate(LeaseCreate event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::createLease});
    try {
        // The shared pointer keeps the user alive in this frame, so the reference passed to
        // createLease() stays valid even if the session changes its user during an await.
        const std::shared_ptr<const core::User> user = m_session.user();
        if (!user) {
            emitState(LeaseError {notAuthenticated, LeaseAction::createLease});
            co_return;
        }
        // A renewal's tenant already holds the property, which is the very situation the check
        // refuses, so the check applies only without a renewingContract.
        if (!event.renewingContract) {
            const core::Result<bool> allowed = co_await m_writes.validateLeaseAssignment(
                event.contract.propertyId, event.contract.tenantId);
            if (!self)
                co_return;
            // Two different failures: an error result means the check could not be completed and
            // carries its own text, while a result of false means it was completed and the
            // assignment is refused.
            if (!allowed) {
                emitState(LeaseError {allowed.error().customErrorMessage, LeaseAction::createLease});
                co_return;
            }
            if (!*allowed) {
                emitState(LeaseError {assignmentRefused, LeaseAction::createLease});
                co_return;
            }
        }
        // After the next co_await this object may be gone, and reading m_notifier would go through
        // it. The local reference lives in the coroutine frame and points at the notifier itself.
        core::DataChangeNotifier &notifier = m_notifier;
        const core::Result<CreatedLease> created = co_await m_writes.createLease(event.agreement,
            event.contract, event.contractFile, *user, event.overstayFee, event.renewingContract);
        // The notice comes before the test of self, since the lease is stored whether or not the
        // controller survived. The other write handlers keep the same order.
        if (created)
            notifier.notify(DataType::lease);
        if (!self)
            co_return;
        if (!created) {
            emitState(LeaseError {created.error().customErrorMessage, LeaseAction::createLease});
            co_return;
        }
        emitState(LeaseDone {.operation = OperationType::create,
            .action = LeaseAction::createLease,
            .contract = created->contract,
            .agreement = created->agreement});
    } catch (const std::exception &error) {
        // The exception can surface after the await, when the controller no longer exists; then
        // there is no one to tell.
        if (self)
            emitState(LeaseError {QString::fromUtf8(error.what()), LeaseAction::createLease});
    }
}

QCoro::Task<> LeaseBloc::onEdit(LeaseEdit event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::updateLease});
    core::DataChangeNotifier &notifier = m_notifier;
    // An unset removeContract counts as false, so the stored document is removed only on an
    // explicit request. The expected rental terms are handed on as they came, set or not.
    const core::Result<EditedLease> edited
        = co_await m_writes.editLease(event.contract, event.agreement, event.payment, event.contractFile,
            event.expectedRentalTermsJson, event.removeContract.value_or(false), event.updateRentalTerms);
    if (edited)
        notifier.notify(DataType::lease);
    if (!self)
        co_return;
    if (!edited) {
        emitState(LeaseError {edited.error().customErrorMessage, LeaseAction::updateLease});
        co_return;
    }
    // The models come from the repository's answer and not from the event, so listeners receive
    // what the write reported.
    emitState(LeaseDone {.operation = OperationType::update,
        .action = LeaseAction::updateLease,
        .contract = edited->contract,
        .agreement = edited->agreement,
        .payment = edited->payment});
}

QCoro::Task<> LeaseBloc::onDelete(LeaseDelete event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::deleteContract, .targetId = event.contractId});
    core::DataChangeNotifier &notifier = m_notifier;
    const core::Result<void> deleted = co_await m_writes.deleteLease(event.contractId);
    if (deleted)
        notifier.notify(DataType::lease);
    if (!self)
        co_return;
    if (!deleted) {
        emitState(
            LeaseError {deleted.error().customErrorMessage, LeaseAction::deleteContract, event.contractId});
        co_return;
    }
    emitState(LeaseDone {.operation = OperationType::delete_,
        .action = LeaseAction::deleteContract,
        .targetId = event.contractId});
}

QCoro::Task<> LeaseBloc::onTerminate(LeaseTerminateContract event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::terminateLease});
    core::DataChangeNotifier &notifier = m_notifier;
    const core::Result<void> ended
        = co_await m_writes.terminateContract(event.agreement, event.contract, event.payment);
    // Ending a contract is announced for both types, so that pages which follow only tenants read
    // again too.
    if (ended) {
        notifier.notify(DataType::lease);
        notifier.notify(DataType::tenant);
    }
    if (!self)
        co_return;
    if (!ended) {
        emitState(LeaseError {ended.error().customErrorMessage, LeaseAction::terminateLease});
        co_return;
    }
    // The write reports only success or failure, so the contract for the state is made here: a
    // copy of the event's, with the controller's clock giving its end time.
    ContractModel contract = event.contract;
    contract.contractEndedOn = m_clock.now();
    // An overstay fee is left out of the state's payment; any other payment is passed on as it
    // came with the event.
    emitState(LeaseDone {.operation = OperationType::update,
        .action = LeaseAction::terminateLease,
        .contract = contract,
        .agreement = event.agreement,
        .payment
        = event.payment.isOverstayFee() ? std::nullopt : std::optional<PaymentModel>(event.payment)});
}

// Answers from the cache when it may, otherwise from the repository. A remote read always goes to
// the repository and, on success, is announced to the other pages.
QCoro::Task<> LeaseBloc::onGet(LeaseGet event)
{
    QPointer<LeaseBloc> self(this);
    const QString signature = m_session.scopeSignature();
    const std::shared_ptr<const core::User> user = m_session.user();
    // A missing user and a user with an empty id are treated alike: no list may remain from
    // whoever was signed in before.
    if (!user || user->userId.isEmpty()) {
        resetCache();
        emitState(LeaseInitial {});
        co_return;
    }
    // All four conditions must hold. If the list was cached at generation 7 and the notifier now
    // reports 8, a lease or tenant has changed since and the repository is read again, even though
    // a list is at hand.
    if (!event.fromRemote && m_hasCache && m_cachedGeneration == leaseCacheGeneration()
        && signature == m_activeScopeSignature) {
        emitState(LeaseLoaded {m_cachedLeases});
        co_return;
    }
    // The old list travels with the loading state so that a screen can keep showing it during a
    // reload. Once the session has moved to another scope the list stays empty, because the cached
    // rows belong to the former one.
    emitState(LeaseLoading {.action = LeaseAction::getLease,
        .leases = signature == m_activeScopeSignature ? m_cachedLeases : std::vector<LeaseRecord> {}});
    core::DataChangeNotifier &notifier = m_notifier;
    core::UserSession &session = m_session;
    const core::Result<std::vector<LeaseRecord>> leases = co_await m_reads.getLease(event.fromRemote);
    if (!self) {
        // What a remote read stored is announced to the pages also when nobody waits for the list.
        if (leases && event.fromRemote && session.scopeSignature() == signature)
            notifier.notify(DataType::lease, QStringLiteral("lease-remote-fetch"));
        co_return;
    }
    // Nothing is emitted for a scope that has passed; the scope event brings the screens to
    // LeaseInitial.
    if (!scopeStill(signature))
        co_return;
    // A failed read leaves the cache untouched, so a later LeaseGet may still be served from it
    // while its generation holds.
    if (!leases) {
        emitState(LeaseError {leases.error().customErrorMessage, LeaseAction::getLease});
        co_return;
    }
    // Must come before the generation is read below. Otherwise this handler's own notice would
    // make the list it is about to cache look out of date.
    if (event.fromRemote)
        m_notifier.notify(DataType::lease, QStringLiteral("lease-remote-fetch"));
    // List, generation and flag are set without a co_await between them, so no other handler sees
    // them half changed.
    m_cachedLeases = *leases;
    m_cachedGeneration = leaseCacheGeneration();
    m_hasCache = true;
    emitState(LeaseLoaded {m_cachedLeases});
}

QCoro::Task<> LeaseBloc::onRecordPayment(LeaseRecordPayment event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::recordPayment, .targetId = event.contractId});
    core::DataChangeNotifier &notifier = m_notifier;
    // recordPayment() returns no models, so the states name only contractId and listeners learn
    // the new figures by reading again after the notice.
    const core::Result<void> recorded
        = co_await m_writes.recordPayment(event.contract, event.agreement, event.payment);
    if (recorded)
        notifier.notify(DataType::lease);
    if (!self)
        co_return;
    if (!recorded) {
        emitState(
            LeaseError {recorded.error().customErrorMessage, LeaseAction::recordPayment, event.contractId});
        co_return;
    }
    emitState(LeaseDone {.operation = OperationType::update,
        .action = LeaseAction::recordPayment,
        .targetId = event.contractId});
}

// Deletes one payment after another and stops at the first failure or change of scope. Payments
// already deleted stay deleted, so each way out sends the lease notice if at least one went
// through, and sends it once for the whole group.
QCoro::Task<> LeaseBloc::onDeletePayment(LeaseDeletePayment event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::deletePayment, .targetId = event.paymentId});
    const QString signature = m_session.scopeSignature();
    // An unset paymentIds means the single paymentId. A list that is set but empty stays empty:
    // the loop does not run, no notice is sent and LeaseDone follows.
    const QStringList ids = event.paymentIds.value_or(QStringList {event.paymentId});
    core::DataChangeNotifier &notifier = m_notifier;
    bool deletedAny = false;
    for (const QString &id : ids) {
        // Tested before each delete, because the remaining ids belong to the scope in which the
        // command began. self comes first in the condition, as the other two tests read members.
        if (!self || isClosed() || m_session.scopeSignature() != signature) {
            if (deletedAny)
                notifier.notify(DataType::lease);
            co_return;
        }
        const core::Result<void> deleted = co_await m_writes.deletePayment(id);
        deletedAny = deletedAny || bool(deleted);
        if (!self) {
            if (deletedAny)
                notifier.notify(DataType::lease);
            co_return;
        }
        if (!deleted) {
            // With three ids where the second fails, the first is gone and the third is never
            // tried; pages must read again although the command ends in an error.
            if (deletedAny)
                m_notifier.notify(DataType::lease);
            if (!isClosed() && m_session.scopeSignature() == signature)
                emitState(LeaseError {
                    deleted.error().customErrorMessage, LeaseAction::deletePayment, event.paymentId});
            co_return;
        }
        deletedAny = true;
    }
    if (deletedAny)
        m_notifier.notify(DataType::lease);
    // The notice above goes out in any scope, but the result state is only for the scope that
    // asked.
    if (!isClosed() && m_session.scopeSignature() == signature)
        emitState(LeaseDone {.operation = OperationType::delete_,
            .action = LeaseAction::deletePayment,
            .targetId = event.paymentId});
}

// The three payment edits differ only in the repository call, so handle() passes that call in as a
// task and this handler gives them the same states and notice. paymentId serves only to name the
// payment in the states.
QCoro::Task<> LeaseBloc::onPaymentWrite(QString paymentId, QCoro::Task<core::Result<void>> write)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::updatePayment, .targetId = paymentId});
    core::DataChangeNotifier &notifier = m_notifier;
    // Awaiting a task needs it as an rvalue here, and it can be awaited only this once.
    const core::Result<void> written = co_await std::move(write);
    if (written)
        notifier.notify(DataType::lease);
    if (!self)
        co_return;
    if (!written) {
        emitState(LeaseError {written.error().customErrorMessage, LeaseAction::updatePayment, paymentId});
        co_return;
    }
    emitState(LeaseDone {
        .operation = OperationType::update, .action = LeaseAction::updatePayment, .targetId = paymentId});
}

QCoro::Task<> LeaseBloc::onCreateTenant(LeaseCreateTenant event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::createTenant});
    try {
        const std::shared_ptr<const core::User> user = m_session.user();
        if (!user) {
            emitState(LeaseError {notAuthenticated, LeaseAction::createTenant});
            co_return;
        }
        TenantModel tenant = event.tenant;
        // A property named by the event wins over the one in the tenant model; without it the
        // model keeps its own.
        if (event.propertyId)
            tenant.propertyId = event.propertyId;
        core::DataChangeNotifier &notifier = m_notifier;
        // The id file comes before the picture. Both have the same type, so exchanging them would
        // compile and store each in the other's place.
        const core::Result<TenantModel> created
            = co_await m_writes.createTenant(*user, event.idFile, event.pictureFile, tenant);
        if (created)
            notifier.notify(DataType::tenant);
        if (!self)
            co_return;
        if (!created) {
            emitState(LeaseError {created.error().customErrorMessage, LeaseAction::createTenant});
            co_return;
        }
        emitState(LeaseDone {
            .operation = OperationType::create, .action = LeaseAction::createTenant, .tenant = *created});
    } catch (const std::exception &error) {
        if (self)
            emitState(LeaseError {QString::fromUtf8(error.what()), LeaseAction::createTenant});
    }
}

QCoro::Task<> LeaseBloc::onUpdateTenant(LeaseUpdateTenant event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::updateTenant});
    core::DataChangeNotifier &notifier = m_notifier;
    // The files and the two removal flags follow the same order, id first and picture second; the
    // compiler would not notice an exchange.
    const core::Result<TenantModel> updated = co_await m_writes.updateTenant(
        event.tenant, event.idFile, event.pictureFile, event.removeId, event.removePicture);
    if (updated)
        notifier.notify(DataType::tenant);
    if (!self)
        co_return;
    if (!updated) {
        emitState(LeaseError {updated.error().customErrorMessage, LeaseAction::updateTenant});
        co_return;
    }
    emitState(LeaseDone {
        .operation = OperationType::update, .action = LeaseAction::updateTenant, .tenant = *updated});
}

QCoro::Task<> LeaseBloc::onReassignTenant(LeaseReassignTenant event)
{
    QPointer<LeaseBloc> self(this);
    // Only an old tenant without a new one is an unassignment. Old and new together, a
    // replacement, count as an assignment. The choice is made once, so that the loading, error and
    // done states name the same action.
    const LeaseAction action
        = event.oldTenantId && !event.newTenantId ? LeaseAction::unassignTenant : LeaseAction::assignTenant;
    emitState(LeaseLoading {.action = action});
    core::DataChangeNotifier &notifier = m_notifier;
    const core::Result<std::optional<TenantModel>> moved
        = co_await m_writes.reassignTenantPropertyId(event.newTenantId, event.oldTenantId, event.propertyId);
    if (moved)
        notifier.notify(DataType::tenant);
    if (!self)
        co_return;
    if (!moved) {
        emitState(LeaseError {moved.error().customErrorMessage, action});
        co_return;
    }
    // The repository's answer may hold no tenant even on success, and the state's tenant is then
    // empty.
    emitState(LeaseDone {.operation = OperationType::update, .action = action, .tenant = *moved});
}

QCoro::Task<> LeaseBloc::onRemoveTenant(LeaseRemoveTenant event)
{
    QPointer<LeaseBloc> self(this);
    emitState(LeaseLoading {.action = LeaseAction::removeTenant});
    core::DataChangeNotifier &notifier = m_notifier;
    const core::Result<void> removed = co_await m_writes.removeTenant(event.tenantId);
    if (removed)
        notifier.notify(DataType::tenant);
    if (!self)
        co_return;
    if (!removed) {
        emitState(LeaseError {removed.error().customErrorMessage, LeaseAction::removeTenant});
        co_return;
    }
    emitState(LeaseDone {.operation = OperationType::delete_, .action = LeaseAction::removeTenant});
}

// Reads without a cache and without a notice. An answer for an earlier scope is dropped silently,
// since its tenants must not be offered in the present one.
QCoro::Task<> LeaseBloc::onAvailableTenants()
{
    QPointer<LeaseBloc> self(this);
    const QString signature = m_session.scopeSignature();
    emitState(LeaseLoading {.action = LeaseAction::getAvailableTenants});
    const core::Result<std::vector<Tenant>> tenants = co_await m_reads.getAvailableTenants();
    if (!self || !scopeStill(signature))
        co_return;
    if (!tenants) {
        emitState(LeaseError {tenants.error().customErrorMessage, LeaseAction::getAvailableTenants});
        co_return;
    }
    emitState(LeaseAvailableTenantsLoaded {*tenants});
}

} // namespace leasing
