/*
 * Keeps the access rights of one member, or the grants of a whole team, as a single state that is
 * replaced as events arrive. A grant or revoke needs rights that are already loaded: it publishes
 * the changed set first, then waits for the use case, and undoes only its own property if that
 * fails. Handlers interleave at their waits, so each reads the state again after waiting and first
 * checks that the bloc still exists.
 */
#include "features/access_control/presentation/controllers/access_control_bloc.h"

#include "core/crash_reporter.h"
#include "core/logger.h"
#include "core/type_name.h"

#include <QPointer>
#include <QScopeGuard>

namespace access_control {

// The use cases and the session are kept by reference and must outlive the bloc. It starts without
// rights, so grants and revokes are dropped until a load has succeeded.
AccessControlBloc::AccessControlBloc(GetUserAccessRightsUseCase &getUserAccessRights,
    GrantUserAccessUseCase &grantUserAccess, RevokeUserAccessUseCase &revokeUserAccess,
    GetAllAccessGrantsForTeamUseCase &getAllAccessGrantsForTeam, core::UserSession &session, QObject *parent)
    : Controller(AccessControlInitial {}, parent), m_getUserAccessRights(getUserAccessRights),
      m_grantUserAccess(grantUserAccess), m_revokeUserAccess(revokeUserAccess),
      m_getAllAccessGrantsForTeam(getAllAccessGrantsForTeam), m_session(session)
{
}

QCoro::Task<> AccessControlBloc::handle(AccessControlEvent event)
{
    // Every event's handler starts at once and handlers interleave at their waits, so a burst of
    // grants builds on each other's optimistic sets. A dropped task runs on to its end.
    QCoro::Task<> running = start(std::move(event));
    Q_UNUSED(running);
    co_return;
}

// Not a coroutine itself: it picks the handler and returns that handler's task. The handlers take
// their event by value, because the pointers here lead into a parameter that is gone once this
// returns, while a handler may still be waiting.
QCoro::Task<> AccessControlBloc::start(AccessControlEvent event)
{
    if (const auto *load = std::get_if<LoadUserAccessRights>(&event))
        return onLoad(*load);
    if (const auto *grant = std::get_if<GrantAccess>(&event))
        return onGrant(*grant);
    if (const auto *revoke = std::get_if<RevokeAccess>(&event))
        return onRevoke(*revoke);
    return onFetchTeam();
}

QString AccessControlBloc::stateTypeName() const
{
    return core::heldTypeName(state());
}

QCoro::Task<> AccessControlBloc::onLoad(LoadUserAccessRights event)
{
    // The bloc can be destroyed during the wait, so no member may be touched afterwards until this
    // pointer is checked.
    QPointer<AccessControlBloc> self(this);
    setState(AccessControlLoading {});
    const core::Result<QStringList> rights = co_await m_getUserAccessRights.call(event.userId);
    if (!self)
        co_return;
    if (!rights) {
        core::Logger::log(
            QStringLiteral("❌ Failed to load access rights: ") + rights.error().customErrorMessage,
            core::LogLevel::error);
        setState(AccessControlFailure {rights.error().customErrorMessage});
        co_return;
    }
    core::Logger::log(
        QStringLiteral("✅ Loaded %1 access rights for user %2").arg(rights->size()).arg(event.userId),
        core::LogLevel::info);
    // The list becomes a set, so a property id that occurs twice counts once.
    setState(UserAccessRightsLoaded {QSet<QString>(rights->begin(), rights->end())});
}

// Example: with {A} loaded, granting B shows {A, B}; if C is granted while B waits, the state is
// {A, B, C}, and a failure of B then leaves {A, C}. The guard runs when the handler's locals are
// destroyed, so changeApplied comes after its last state.
QCoro::Task<> AccessControlBloc::onGrant(GrantAccess event)
{
    // Told on every way out, unless the bloc is gone.
    const auto applied = qScopeGuard([self = QPointer<AccessControlBloc>(this), id = event.propertyId] {
        if (self)
            emit self->changeApplied(id);
    });
    const auto *loaded = std::get_if<UserAccessRightsLoaded>(&state());
    if (!loaded) {
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("⚠️ Cannot grant access: invalid state ") + stateTypeName(),
            core::LogLevel::warning);
        co_return;
    }
    // A grant already shown ends here without a call to the repository; changeApplied is still
    // emitted.
    if (loaded->propertyIds.contains(event.propertyId)) {
        core::Logger::log(QStringLiteral("⏭️ Access already granted for property ") + event.propertyId,
            core::LogLevel::debug);
        co_return;
    }
    // Handlers overlap, so the number ties the start and the end of one change together in the
    // log.
    const int op = ++m_operationCounter;
    // A copy is changed, because loaded points into the state that setState is about to replace.
    QSet<QString> granted = loaded->propertyIds;
    granted.insert(event.propertyId);
    setState(UserAccessRightsLoaded {granted});
    core::Logger::log(
        QStringLiteral("Optimistic grant of %1 to %2 (op: %3)").arg(event.propertyId, event.userId).arg(op),
        core::LogLevel::debug);

    QPointer<AccessControlBloc> self(this);
    const core::Result<void> result = co_await m_grantUserAccess.call(event.propertyId, event.userId);
    if (!self)
        co_return;
    if (result) {
        core::Logger::log(
            QStringLiteral("✅ Grant access completed successfully (op: %1)").arg(op), core::LogLevel::info);
        co_return;
    }
    const QString message = result.error().customErrorMessage;
    core::Logger::log(
        QStringLiteral("❌ Grant access failed (op: %1): ").arg(op) + message, core::LogLevel::error);
    // Starts from the state as it is now, not from the set taken before the wait, which would wipe
    // out changes made meanwhile. If a load or a failure has replaced the rights, there is nothing
    // to undo and only the failure is published.
    if (const auto *current = std::get_if<UserAccessRightsLoaded>(&state())) {
        QSet<QString> rolledBack = current->propertyIds;
        rolledBack.remove(event.propertyId);
        setState(UserAccessRightsLoaded {rolledBack});
    }
    setState(AccessControlFailure {message});
}

// The mirror of onGrant: the property leaves the set at once and is put back if the repository
// refuses. With {A, B} loaded, revoking A shows {B}, and a failure publishes {A, B} before the
// failure itself.
QCoro::Task<> AccessControlBloc::onRevoke(RevokeAccess event)
{
    // Told on every way out, unless the bloc is gone.
    const auto applied = qScopeGuard([self = QPointer<AccessControlBloc>(this), id = event.propertyId] {
        if (self)
            emit self->changeApplied(id);
    });
    const auto *loaded = std::get_if<UserAccessRightsLoaded>(&state());
    if (!loaded) {
        core::CrashReporter::instance().captureMessage(
            QStringLiteral("⚠️ Cannot revoke access: invalid state ") + stateTypeName(),
            core::LogLevel::warning);
        co_return;
    }
    // Revoking what is not in the shown set changes nothing and sends nothing.
    if (!loaded->propertyIds.contains(event.propertyId)) {
        core::Logger::log(QStringLiteral("⏭️ Access not granted for property ") + event.propertyId,
            core::LogLevel::debug);
        co_return;
    }
    const int op = ++m_operationCounter;
    QSet<QString> remaining = loaded->propertyIds;
    remaining.remove(event.propertyId);
    setState(UserAccessRightsLoaded {remaining});
    core::Logger::log(QStringLiteral("Optimistic revoke of %1 from %2 (op: %3)")
                          .arg(event.propertyId, event.userId)
                          .arg(op),
        core::LogLevel::debug);

    QPointer<AccessControlBloc> self(this);
    const core::Result<void> result = co_await m_revokeUserAccess.call(event.propertyId, event.userId);
    if (!self)
        co_return;
    if (result) {
        core::Logger::log(
            QStringLiteral("✅ Revoke access completed successfully (op: %1)").arg(op), core::LogLevel::info);
        co_return;
    }
    const QString message = result.error().customErrorMessage;
    core::Logger::log(
        QStringLiteral("❌ Revoke access failed (op: %1): ").arg(op) + message, core::LogLevel::error);
    // Only this property is put back, so other grants and revokes made during the wait keep their
    // effect.
    if (const auto *current = std::get_if<UserAccessRightsLoaded>(&state())) {
        QSet<QString> restored = current->propertyIds;
        restored.insert(event.propertyId);
        setState(UserAccessRightsLoaded {restored});
    }
    setState(AccessControlFailure {message});
}

// Loading is published before the user is looked up, so without a signed-in user the states are
// loading and then failure, with no call to the use case.
QCoro::Task<> AccessControlBloc::onFetchTeam()
{
    setState(AccessControlLoading {});
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user) {
        setState(AccessControlFailure {QStringLiteral("Could not identify the current user.")});
        co_return;
    }
    // A landlord, or a user without a role, is asked for under the own id; another role uses the
    // id of the user who created the account. A manager created by L1 therefore fetches the team
    // of L1, and one without a creator passes an empty id.
    const QString landlordId = user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord
        ? user->userId
        : user->createdBy.value_or(QString());
    core::Logger::log(QStringLiteral("🔄 Fetching all access grants for team of landlord ") + landlordId,
        core::LogLevel::info);
    QPointer<AccessControlBloc> self(this);
    const core::Result<std::vector<UserPropertyAccess>> grants
        = co_await m_getAllAccessGrantsForTeam.call(landlordId);
    if (!self)
        co_return;
    if (!grants) {
        core::Logger::log(
            QStringLiteral("❌ Failed to fetch team access grants: ") + grants.error().customErrorMessage,
            core::LogLevel::error);
        setState(AccessControlFailure {grants.error().customErrorMessage});
        co_return;
    }
    core::Logger::log(QStringLiteral("✅ Successfully fetched %1 team access grants").arg(grants->size()),
        core::LogLevel::info);
    setState(AllAccessGrantsLoaded {*grants});
}

} // namespace access_control
