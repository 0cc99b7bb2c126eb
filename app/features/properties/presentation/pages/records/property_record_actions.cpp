/*
 * Carries out the writes on a property's owners and logs. Each write first confirms that the
 * caller's scope still matches the session and that the property can still be edited, and reads an
 * existing record again before most changes to it. Problems travel as exceptions, and
 * propertyRecordError() turns them into text for the user. Most writes then refresh the affected
 * rows and notify through changed(), but saveLog() leaves that to finishLogWritesForProperties(),
 * and deleteRecord() can leave it to finishSelectedDeletes(), so that several writes can share one
 * refresh.
 */
#include "features/properties/presentation/pages/records/property_record_actions.h"

#include "core/clock.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/domain/repositories/property_log_repository.h"
#include "features/properties/domain/repositories/property_repository.h"

#include <cmath>

namespace properties {

namespace {

constexpr char settlementKey[] = "rental_settlement";

// The message reaches the user as it stands, because propertyRecordError() returns the text of
// this exception type.
[[noreturn]] void fail(const QString &message)
{
    throw PropertyRecordStateError(message);
}

// A failure without a message of its own reads as the general one, not as an empty text.
[[noreturn]] void failWith(const core::Failure &failure)
{
    if (failure.customErrorMessage.trimmed().isEmpty())
        throw std::runtime_error("write failed");
    fail(failure.customErrorMessage);
}

// Turns a failed result into an exception, so the callers can write their steps in a row without
// testing each one.
template<class T>
T valueOrFail(core::Result<T> result)
{
    if (!result)
        failWith(result.error());
    return std::move(*result);
}

void valueOrFail(core::Result<void> result)
{
    if (!result)
        failWith(result.error());
}

// An owner's id comes before a log's; a row with neither gives an empty id.
QString recordIdOf(const pms::PropertyRecordRow &row)
{
    if (row.owner)
        return row.owner->id;
    return row.log ? row.log->id : QString();
}

} // namespace

// A snapshot of the session at the start of an action. ownerId is the workspace's owner while
// userId is the person acting, and the two may differ. Without a user, userId and isLandlord keep
// their defaults.
PropertyRecordScope PropertyRecordScope::of(const core::UserSession &session)
{
    PropertyRecordScope scope;
    scope.signature = session.scopeSignature();
    scope.ownerId = session.workspaceOwnerId().value_or(QString());
    if (const auto &user = session.user()) {
        scope.userId = user->userId;
        scope.isLandlord = user->role == core::UserRole::landlord;
    }
    return scope;
}

// Rethrowing is how an exception_ptr is sorted by type. A null pointer or another type, such as
// the "write failed" error from failWith(), gets the general text.
QString propertyRecordError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const PropertyRecordStateError &state) {
        return state.message();
    } catch (...) {
    }
    return QStringLiteral("Unable to complete this request. Please try again.");
}

// Compares the snapshot with the session as it is now. It is called again after a wait because the
// user or workspace can change while a coroutine is suspended.
void PropertyRecordActions::checkScope(const PropertyRecordScope &scope) const
{
    if (!scope.isValid() || scope.signature != m.session.scopeSignature())
        fail(scopeChangedMessage());
}

// The arguments are taken by value, here and in the other coroutines, because references to a
// caller's temporaries could dangle after the first wait.
QCoro::Task<PropertyModel> PropertyRecordActions::checkProperty(PropertyRecordScope scope, QString propertyId)
{
    checkScope(scope);
    const std::optional<PropertyModel> property
        = co_await m.propertyForEdit(scope.isLandlord, scope.ownerId, propertyId, scope.userId);
    // Comes before the test for a missing property, so a changed session is reported as that and
    // not as lost access.
    checkScope(scope);
    if (!property)
        fail(QStringLiteral("This property is unavailable or you no longer have access."));
    co_return *property;
}

// Fetches the record afresh by both ids, so one deleted since the page was loaded ends in an
// error. The scope is checked only after the query; the callers have run checkProperty()
// beforehand.
QCoro::Task<pms::PropertyRecordRow> PropertyRecordActions::checkRecord(
    PropertyRecordScope scope, PropertyRecordKind kind, QString propertyId, QString recordId)
{
    pms::PropertyRecordFilter filter;
    filter.propertyId = propertyId;
    filter.recordId = recordId;
    filter.limit = 1;
    const pms::PropertyRecordPage page
        = co_await m.records.getPropertyRecords(scope.isLandlord, kind, scope.ownerId, scope.userId, filter);
    checkScope(scope);
    if (page.rows.empty())
        fail(QStringLiteral("This record has been removed. Refresh the page."));
    co_return page.rows.front();
}

QCoro::Task<> PropertyRecordActions::changed(
    PropertyRecordScope scope, QString propertyId, core::DataType type)
{
    bool committed = true;
    const QStringList ids {propertyId};
    try {
        // A log change falls back to the property refresh when no log refresh is set. With neither
        // set nothing is refreshed and committed stays true.
        if (type == core::DataType::log && m.refreshLogRows)
            co_await m.refreshLogRows(scope.ownerId, ids);
        else if (m.refreshPropertyRows)
            co_await m.refreshPropertyRows(scope.ownerId, ids);
    } catch (...) {
        // The write itself is already done, so a failed refresh is not thrown; it only reaches the
        // notifier as committed being false.
        committed = false;
    }
    m.notifier.notify(type, QStringLiteral("property-records"), committed);
}

QCoro::Task<> PropertyRecordActions::saveOwner(
    PropertyRecordScope scope, QString propertyId, PropertyOwner owner, bool isNew)
{
    const PropertyModel property = co_await checkProperty(scope, propertyId);
    // A new owner keeps its id across attempts: one that an earlier attempt already stored is
    // written again in place, never added a second time.
    const std::vector<PropertyOwner> stored = property.owners.value_or(std::vector<PropertyOwner> {});
    // There are three outcomes: a new owner whose id is not stored is added, a new one whose id is
    // stored becomes an update, and an existing one must first be found by checkRecord().
    if (isNew && std::ranges::any_of(stored, [&](const PropertyOwner &o) { return o.id == owner.id; }))
        isNew = false;
    else if (!isNew)
        co_await checkRecord(scope, PropertyRecordKind::owners, propertyId, owner.id);
    // Leaves out the owner being saved, whose old share is about to be replaced. With A at 60 and
    // B at 40, changing B to 30 gives 60 + 30 = 90 and passes, while 45 gives 105 and fails. A
    // missing share counts as 0.
    double others = 0;
    for (const PropertyOwner &other : stored) {
        if (other.id != owner.id)
            others += other.ownershipPercentage.value_or(0);
    }
    if (owner.ownershipPercentage) {
        const double share = *owner.ownershipPercentage;
        // isfinite() is needed because each comparison with NaN is false and would let it through.
        // The sliver above 100 allows for rounding when fractional shares are added up.
        if (!std::isfinite(share) || share < 0 || share > 100 || others + share > 100.000001)
            fail(QStringLiteral("Combined ownership cannot exceed 100%."));
    }
    if (isNew)
        valueOrFail(co_await m.properties.addOwnerToProperty(owner, propertyId));
    else
        valueOrFail(co_await m.properties.updateOwnerInProperty(propertyId, owner));
    co_await changed(scope, propertyId, core::DataType::property);
}

// Writes only; the caller has to run finishLogWritesForProperties() afterwards for the refresh and
// the notification.
QCoro::Task<> PropertyRecordActions::saveLog(PropertyRecordScope scope, PropertyLogModel entry, bool isNew)
{
    co_await checkProperty(scope, entry.propertyId);
    // Logs are kept under the workspace owner's id, whoever is acting.
    if (entry.userId != scope.ownerId)
        fail(QStringLiteral("Invalid workspace."));
    if (!isNew) {
        const PropertyRecordKind kind = entry.logType == core::LogType::expense ? PropertyRecordKind::expenses
                                                                                : PropertyRecordKind::issues;
        const pms::PropertyRecordRow row = co_await checkRecord(scope, kind, entry.propertyId, entry.id);
        const PropertyLogModel stored = row.log.value_or(PropertyLogModel {});
        // The key is looked up only when metadata is present and is an object; otherwise the log
        // counts as having no stored settlement.
        const auto storedSettlement
            = stored.metadata && stored.metadata->is_object() && stored.metadata->contains(settlementKey)
            ? std::optional((*stored.metadata)[settlementKey])
            : std::nullopt;
        // Differing times mean that the log was written after the caller's copy was read. That
        // stops the save only when a settlement is stored and the copy's differs from it or is
        // missing; the two are compared as serialised text.
        if (stored.updatedAt != entry.updatedAt && storedSettlement) {
            const bool same = entry.metadata && entry.metadata->is_object()
                && entry.metadata->contains(settlementKey)
                && (*entry.metadata)[settlementKey].dump() == storedSettlement->dump();
            if (!same)
                fail(QStringLiteral("This expense settlement changed. Refresh before editing."));
        }
        const auto readable = lease::RentalExpenseSettlement::fromLog(stored);
        // The result has two levels, and both must hold a value for the lock to apply. On a
        // resolved log with a settlement, changing the amount from 500 to 450 is refused while a
        // new title passes.
        if (stored.resolvedAt && readable && *readable
            && (stored.amount != entry.amount || stored.createdAt != entry.createdAt))
            fail(QStringLiteral("Undo the expense settlement before changing its amount or date."));
    }
    if (isNew)
        valueOrFail(co_await m.logs.createLog(entry));
    else
        valueOrFail(co_await m.logs.updateLog(entry));
}

// An empty set skips the refresh but still notifies, unlike finishSelectedDeletes(). Refresh
// errors are not thrown, so a caller can run this after a failed write too.
QCoro::Task<> PropertyRecordActions::finishLogWritesForProperties(
    PropertyRecordScope scope, QSet<QString> propertyIds)
{
    bool committed = true;
    try {
        if (m.refreshLogRows && !propertyIds.isEmpty())
            co_await m.refreshLogRows(scope.ownerId, QStringList(propertyIds.begin(), propertyIds.end()));
    } catch (...) {
        committed = false;
    }
    m.notifier.notify(core::DataType::log, QStringLiteral("property-records"), committed);
}

QCoro::Task<> PropertyRecordActions::toggleResolved(PropertyRecordScope scope, PropertyRecordKind kind,
    pms::PropertyRecordRow row, std::optional<lease::RentalExpenseSettlement> settlement)
{
    const QString propertyId = row.property.propertyId.value_or(QString());
    co_await checkProperty(scope, propertyId);
    const pms::PropertyRecordRow stored = co_await checkRecord(scope, kind, propertyId, recordIdOf(row));
    const PropertyLog entry = stored.log.value_or(PropertyLogModel {});
    // The stored log decides the direction, not the row passed in: if it was resolved since the
    // page was loaded, this call reopens it.
    const bool resolving = !entry.resolvedAt;
    // Money a tenancy's ledger counts is written and taken back only by the contract finances.
    if (resolving && settlement && !settlement->contractId.isEmpty()) {
        if (!m.resolveThroughTenancy)
            fail(tenancySettlementMessage());
        // On this path the log is not updated here, and changed() is not called either.
        co_await m.resolveThroughTenancy(entry, *settlement);
        co_return;
    }
    if (!resolving) {
        const auto current = lease::RentalExpenseSettlement::fromLog(entry);
        // Reopening is refused when the settlement names a contract, and also when fromLog() gives
        // no outer value, since it cannot be told then whether a contract is involved.
        if (!current || (*current && !(*current)->contractId.isEmpty()))
            fail(tenancySettlementMessage());
    }
    // Paid by the landlord: the log keeps no settlement, which reads as the landlord's (only the
    // contract finances write settlements).
    PropertyLog written = entry.copyWith({
        .resolvedAt = resolving ? std::optional(core::Clock::system().now()) : std::nullopt,
        .forceClearResolved = !resolving,
    });
    valueOrFail(co_await m.logs.updateLog(written));
    co_await changed(scope, propertyId, core::DataType::log);
}

QCoro::Task<> PropertyRecordActions::transferLog(
    PropertyRecordScope scope, PropertyRecordKind kind, pms::PropertyRecordRow row, core::LogType type)
{
    const QString propertyId = row.property.propertyId.value_or(QString());
    co_await checkProperty(scope, propertyId);
    const pms::PropertyRecordRow stored = co_await checkRecord(scope, kind, propertyId, recordIdOf(row));
    const PropertyLog entry = stored.log.value_or(PropertyLogModel {});
    // Already of the wanted type, so there is no write and no notification.
    if (entry.logType == type)
        co_return;
    // The new updatedAt lets saveLog() notice that an editor's copy was read before the move.
    valueOrFail(co_await m.logs.updateLog(
        entry.copyWith({.logType = type, .updatedAt = core::Clock::system().now()})));
    co_await changed(scope, propertyId, core::DataType::log);
}

// With refreshAfterWrite false nothing is refreshed or notified, and a caller deleting several
// records follows up with one finishSelectedDeletes().
QCoro::Task<> PropertyRecordActions::deleteRecord(
    PropertyRecordScope scope, PropertyRecordKind kind, pms::PropertyRecordRow row, bool refreshAfterWrite)
{
    const QString propertyId = row.property.propertyId.value_or(QString());
    co_await checkProperty(scope, propertyId);
    const QString recordId = recordIdOf(row);
    // Makes deleting a record that is already gone an error the user sees, not a silent success.
    co_await checkRecord(scope, kind, propertyId, recordId);
    // An owner is removed from its property and needs both ids; the other kinds are logs and go by
    // their own id.
    if (kind == PropertyRecordKind::owners)
        valueOrFail(co_await m.properties.removeOwnerFromProperty(recordId, propertyId));
    else
        valueOrFail(co_await m.logs.deleteLog(recordId));
    if (refreshAfterWrite)
        co_await changed(scope, propertyId,
            kind == PropertyRecordKind::owners ? core::DataType::property : core::DataType::log);
}

QCoro::Task<> PropertyRecordActions::finishSelectedDeletes(
    PropertyRecordScope scope, PropertyRecordKind kind, QSet<QString> propertyIds)
{
    // With no property affected there is nothing to announce, so not even a notification is sent.
    if (propertyIds.isEmpty())
        co_return;
    const QStringList ids(propertyIds.begin(), propertyIds.end());
    const bool owners = kind == PropertyRecordKind::owners;
    bool committed = true;
    try {
        // Only the refresh that fits the kind is used, with no fallback to the other; when it is
        // not set, committed stays true.
        if (owners && m.refreshPropertyRows)
            co_await m.refreshPropertyRows(scope.ownerId, ids);
        else if (!owners && m.refreshLogRows)
            co_await m.refreshLogRows(scope.ownerId, ids);
    } catch (...) {
        committed = false;
    }
    // One notification covers the whole batch, under a different tag from the one used for single
    // changes.
    m.notifier.notify(owners ? core::DataType::property : core::DataType::log,
        QStringLiteral("property-records-bulk-delete"), committed);
}

} // namespace properties
