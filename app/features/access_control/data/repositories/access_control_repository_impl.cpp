/*
 * Reads, grants and revokes access to properties, working on the local store first and leaving the
 * upload to the store's request queue. A grant or revoke checks the user's right, drops quick
 * repeats, then cancels queued requests for the same pair and writes the new state in one
 * transaction. The team list is fetched from the backend and replaces the local copy, except where
 * a queued request shows a newer local change. If the fetch fails, the local rows answer instead.
 * Both lists are narrowed to what the signed-in user may see.
 */
#include "features/access_control/data/repositories/access_control_repository_impl.h"

#include "core/safe_call.h"

#include "core/app_exception.h"
#include "core/logger.h"
#include "core/statement.h"
#include "store/backend_error.h"
#include "store/models/property.h"

namespace access_control {

namespace {

// Matched as a part of a queued request's URL to tell grant requests from those of other tables.
const QString grantsTableInUrls = QStringLiteral("user_property_access");

// A change of access the signed-in user may not make.
class AccessChangeRefused : public core::AppException {
public:
    explicit AccessChangeRefused(const QString &message) : core::AppException(message) { }
};

// Whether a queued request of the grants table concerns the pair (its id in the URL, or both ids
// in the URL or the body).
bool accessRequestConcerns(const store::HttpJobRow &row, const QString &userId, const QString &propertyId)
{
    const QString url = row.url.isNull() ? QString() : row.url;
    const QString body = row.body.isNull() ? QString() : row.body;
    if (url.isEmpty() && body.isEmpty())
        return false;
    // The body alone is not enough: a request of another table may carry both ids too, so the URL
    // has to name the grants table.
    if (!url.contains(grantsTableInUrls))
        return false;
    const QString grantId = UserPropertyAccess::idFor(userId, propertyId);
    return url.contains(grantId) || (url.contains(userId) && url.contains(propertyId))
        || (body.contains(userId) && body.contains(propertyId));
}

UserPropertyAccess accessEntityOf(const store::UserPropertyAccess &row)
{
    return VadarUserPropertyAccessMapper::toModel(row);
}

} // namespace

AccessControlRepositoryImpl::AccessControlRepositoryImpl(AccessControlRemoteDataSource &remote,
    store::VadarRepository &store, core::UserSession &session, const core::Clock &clock)
    : m_remote(remote), m_store(store), m_session(session), m_clock(clock)
{
}

// Runs the action and turns what it throws into a Failure. A refusal keeps its own message as
// permission denied; anything else becomes a server failure. The refusal type exists so that this
// handler can tell the two apart.
template<class T>
core::Result<T> AccessControlRepositoryImpl::safeCall(const std::function<T()> &action)
{
    return core::safeCall<T>(action, [](const std::exception_ptr &error) {
        try {
            std::rethrow_exception(error);
        } catch (const AccessChangeRefused &refused) {
            return core::Failure::permissionDenied(refused.message());
        } catch (...) {
            return core::Failure::server(store::backendErrorText(error));
        }
    });
}

QCoro::Task<core::Result<QStringList>> AccessControlRepositoryImpl::getUserAccessRights(QString userId)
{
    co_return safeCall<QStringList>([&] {
        QStringList ids;
        for (const store::UserPropertyAccess &grant : m_store.get<store::UserPropertyAccess>(
                 store::StoreQuery::where(QStringLiteral("userId"), userId))) {
            // Grants without a property id are left out, so the caller gets usable ids only.
            if (!grant.propertyId.isNull())
                ids << grant.propertyId;
        }
        return ids;
    });
}

QCoro::Task<core::Result<void>> AccessControlRepositoryImpl::grantUserAccess(QString propertyId, QString userId)
{
    co_return safeCall<void>([&] {
        // A repeat within the debounce time returns here and counts as success, while a refusal
        // throws and reaches the caller as a failure.
        if (!startChange(QStringLiteral("grant_"), userId, propertyId))
            return;
        m_store.inOneTransaction([&] {
            // Cancelling comes before the lookup and in the same transaction. Take a grant made
            // after a revoke that has not been uploaded: the queued delete is dropped, no row is
            // found, and a new one is written below. If the row exists and nothing was cancelled,
            // nothing is written.
            const int cancelled = cancelAllConflictingOperations(userId, propertyId);
            const std::vector<store::UserPropertyAccess> stored = storedGrants(userId, propertyId);
            if (!stored.empty()) {
                // The cancelled request may have been this grant's own upload: queue it again.
                if (cancelled > 0)
                    m_store.upsert(stored.front());
                return;
            }
            UserPropertyAccessModel grant;
            grant.id = UserPropertyAccess::idFor(userId, propertyId);
            grant.userId = userId;
            grant.propertyId = propertyId;
            grant.updatedAt = m_clock.now();
            m_store.upsert(grant.toStoreModel());
        });
    });
}

QCoro::Task<core::Result<void>> AccessControlRepositoryImpl::revokeUserAccess(QString propertyId, QString userId)
{
    co_return safeCall<void>([&] {
        if (!startChange(QStringLiteral("revoke_"), userId, propertyId))
            return;
        m_store.inOneTransaction([&] {
            // Revoking a grant that is still waiting for its upload cancels that upload, then
            // removes the stored row. With no stored row and nothing cancelled there is nothing to
            // undo, and no delete is queued.
            const int cancelled = cancelAllConflictingOperations(userId, propertyId);
            const std::vector<store::UserPropertyAccess> stored = storedGrants(userId, propertyId);
            if (!stored.empty())
                m_store.remove(stored.front());
            else if (cancelled > 0)
                // The cancelled request may have been an earlier revoke's delete: queue it again.
                m_store.remove(store::UserPropertyAccess::grant(userId, propertyId, std::nullopt));
        });
    });
}

QCoro::Task<core::Result<std::vector<UserPropertyAccess>>> AccessControlRepositoryImpl::getAllAccessGrantsForTeam(
    QString landlordId)
{
    // Empty means the fetch failed. A successful fetch with no grants is an empty vector instead,
    // and that does replace the local rows.
    std::optional<std::vector<UserPropertyAccessModel>> fetched;
    try {
        fetched = co_await m_remote.getAllAccessGrantsForTeam(landlordId);
    } catch (...) {
        fetched.reset();
    }
    if (!fetched) {
        // Offline: what this device holds, of this team and as far as the user may see it.
        co_return safeCall<std::vector<UserPropertyAccess>>(
            [&] { return filterGrantsByUserRole(localTeamGrants(landlordId)); });
    }
    // The store takes the fetched grants before the filter runs, so the user's role narrows only
    // the returned list.
    co_return safeCall<std::vector<UserPropertyAccess>>(
        [&] { return filterGrantsByUserRole(replaceLocalTeamGrants(landlordId, *fetched)); });
}

bool AccessControlRepositoryImpl::startChange(
    const QString &keyPrefix, const QString &userId, const QString &propertyId)
{
    // The check comes first so that a refused call leaves no mark and a repeat of it is refused
    // again instead of passing as a debounced success.
    checkMayChangeAccess(propertyId);
    // The prefix keeps grants and revokes apart: a revoke right after a grant of the same pair is
    // not held back.
    const QString key = keyPrefix + userId + QLatin1Char('_') + propertyId;
    if (shouldDebounce(key))
        return false;
    markOperationInFlight(key);
    return true;
}

bool AccessControlRepositoryImpl::shouldDebounce(const QString &key) const
{
    const auto started = m_inFlight.constFind(key);
    // The clock counts microseconds and the limit is in milliseconds, hence the factor: a limit of
    // 500 would mean 500000. A call exactly at the limit goes through.
    return started != m_inFlight.constEnd()
        && m_clock.nowMicrosecondsSinceEpoch() - *started < debounceMilliseconds * 1000;
}

void AccessControlRepositoryImpl::markOperationInFlight(const QString &key)
{
    // The mark is a start time and not a lock: it runs out by age, and a later change with the
    // same key overwrites it.
    m_inFlight.insert(key, m_clock.nowMicrosecondsSinceEpoch());
}

void AccessControlRepositoryImpl::checkMayChangeAccess(const QString &propertyId) const
{
    const std::shared_ptr<const core::User> &user = m_session.user();
    if (!user || user->userId.isEmpty())
        throw AccessChangeRefused(QStringLiteral("Could not identify the current user."));
    // A user without a role counts as landlord, here and in filterGrantsByUserRole().
    if (user->role.value_or(core::UserRole::landlord) != core::UserRole::landlord)
        throw AccessChangeRefused(QStringLiteral("Only the landlord can change property access."));
    // Ownership is judged by the local store, so a property not yet on this device is refused as
    // well. One row is enough to prove it.
    const std::vector<store::Property> owned
        = m_store.get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), propertyId)
                                           .andEquals(QStringLiteral("userId"), user->userId)
                                           .limitedTo(1));
    if (propertyId.isEmpty() || owned.empty())
        throw AccessChangeRefused(QStringLiteral("This property is not in your workspace."));
}

int AccessControlRepositoryImpl::cancelAllConflictingOperations(
    const QString &userId, const QString &propertyId)
{
    int cancelled = 0;
    for (const store::HttpJobRow &row : m_store.queue().rows()) {
        // Counts only the requests remove() reports as removed. The callers depend on this number
        // to decide whether a write must be queued again.
        if (accessRequestConcerns(row, userId, propertyId) && m_store.queue().remove(row.id))
            ++cancelled;
    }
    if (cancelled > 0)
        core::Logger::log(QStringLiteral("✅ Cancelled %1 conflicting operations for %2")
                        .arg(cancelled)
                        .arg(UserPropertyAccess::idFor(userId, propertyId)),
            core::LogLevel::info);
    return cancelled;
}

std::vector<store::UserPropertyAccess> AccessControlRepositoryImpl::storedGrants(
    const QString &userId, const QString &propertyId)
{
    // One row at most is returned, as the callers only look at the first.
    return m_store.get<store::UserPropertyAccess>(store::StoreQuery::where(QStringLiteral("userId"), userId)
                                                      .andEquals(QStringLiteral("propertyId"), propertyId)
                                                      .limitedTo(1));
}

// Deletes the row with plain SQL instead of m_store.remove(), which would queue a delete for the
// backend. That must not happen while the local copy is only being refreshed.
void AccessControlRepositoryImpl::removeLocalGrant(const store::UserPropertyAccess &grant)
{
    // Without a primary key there is no local row to address.
    if (!grant.primaryKey)
        return;
    core::Statement remove = m_store.database().prepare(
        QStringLiteral("DELETE FROM \"%1\" WHERE \"_vadar_id\" = ?")
            .arg(store::localAdapterFor<store::UserPropertyAccess>().localTableName()));
    remove.bind(1, *grant.primaryKey);
    remove.exec();
}

QSet<QString> AccessControlRepositoryImpl::ownedPropertyIds(const QString &landlordId)
{
    QSet<QString> ids;
    for (const store::Property &property :
        m_store.get<store::Property>(store::StoreQuery::where(QStringLiteral("userId"), landlordId))) {
        if (property.propertyId && !property.propertyId->isEmpty())
            ids.insert(*property.propertyId);
    }
    return ids;
}

// Picks out the queued requests of the grants table once, so that the refresh can test many grants
// against the list without reading the queue again for each.
std::vector<store::HttpJobRow> AccessControlRepositoryImpl::pendingGrantRequests()
{
    std::vector<store::HttpJobRow> pending;
    for (store::HttpJobRow &row : m_store.queue().rows()) {
        if (!row.url.isNull() && row.url.contains(grantsTableInUrls))
            pending.push_back(std::move(row));
    }
    return pending;
}

bool AccessControlRepositoryImpl::isNamedByPendingWork(
    const QString &userId, const QString &propertyId, const std::vector<store::HttpJobRow> &pending)
{
    return std::ranges::any_of(pending,
        [&](const store::HttpJobRow &row) { return accessRequestConcerns(row, userId, propertyId); });
}

// Swaps the local grants on the landlord's properties for the fetched ones and returns the merged
// list. Say the store holds A and B, A has a queued request, and the backend sends A, B and C. A
// stays as it is, B is deleted and written anew, C is added, and the result is B, C, A.
std::vector<UserPropertyAccess> AccessControlRepositoryImpl::replaceLocalTeamGrants(
    const QString &landlordId, const std::vector<UserPropertyAccessModel> &fetched)
{
    std::vector<UserPropertyAccess> result;
    m_store.inOneTransaction([&] {
        result.clear();
        // Grants and revokes not yet uploaded keep their local state: the backend's copy is older.
        const std::vector<store::HttpJobRow> pending = pendingGrantRequests();
        const QSet<QString> owned = ownedPropertyIds(landlordId);
        std::vector<store::UserPropertyAccess> keptLocal;
        // If no property of the landlord is known locally, nothing is deleted, but the fetched
        // grants are still stored.
        if (!owned.isEmpty()) {
            for (const store::UserPropertyAccess &grant : m_store.get<store::UserPropertyAccess>()) {
                // Grants on other owners' properties are not part of this team's list and stay
                // untouched.
                if (!owned.contains(grant.propertyId))
                    continue;
                if (isNamedByPendingWork(grant.userId, grant.propertyId, pending))
                    keptLocal.push_back(grant);
                else
                    removeLocalGrant(grant);
            }
        }
        // Ids already in the result, so that a grant sent twice or also kept locally appears once.
        QSet<QString> listed;
        for (const UserPropertyAccessModel &grant : fetched) {
            // This also keeps a revoked grant from coming back: its row is gone here, but the
            // backend still lists it until the queued delete has been sent.
            if (isNamedByPendingWork(grant.userId, grant.propertyId, pending))
                continue;
            m_store.upsertLocalOnly(grant.toStoreModel());
            if (!listed.contains(grant.id)) {
                listed.insert(grant.id);
                result.push_back(grant);
            }
        }
        // Added last, so a fetched grant wins if both have the same id.
        for (const store::UserPropertyAccess &grant : keptLocal) {
            if (!listed.contains(grant.id)) {
                listed.insert(grant.id);
                result.push_back(accessEntityOf(grant));
            }
        }
    });
    return result;
}

std::vector<UserPropertyAccess> AccessControlRepositoryImpl::localTeamGrants(const QString &landlordId)
{
    // Goes by the landlord's id and not the signed-in user's, so a team member's device finds the
    // team's properties too.
    const QSet<QString> owned = ownedPropertyIds(landlordId);
    std::vector<UserPropertyAccess> grants;
    for (const store::UserPropertyAccess &grant : m_store.get<store::UserPropertyAccess>()) {
        if (owned.contains(grant.propertyId))
            grants.push_back(accessEntityOf(grant));
    }
    return grants;
}

// Without a signed-in user the list is empty; a landlord sees it whole, and other roles see only
// their own grants.
std::vector<UserPropertyAccess> AccessControlRepositoryImpl::filterGrantsByUserRole(
    std::vector<UserPropertyAccess> grants) const
{
    const std::shared_ptr<const core::User> &user = m_session.user();
    if (!user)
        return {};
    if (user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord)
        return grants;
    std::erase_if(grants, [&](const UserPropertyAccess &grant) { return grant.userId != user->userId; });
    return grants;
}

} // namespace access_control
