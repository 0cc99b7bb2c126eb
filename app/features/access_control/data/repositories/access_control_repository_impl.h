#pragma once

#include "core/clock.h"
#include "core/session/user_session.h"
#include "features/access_control/data/datasources/access_control_remote_data_source.h"
#include "features/access_control/domain/repositories/access_control_repository.h"
#include "store/http_jobs_queue.h"
#include "store/vadar_repository.h"

#include <QHash>

#include <functional>

namespace access_control {

// Grants of team members in the local store, uploaded through the offline queue. Only the landlord
// who owns a property grants or revokes on it. Grant and revoke of one pair are each debounced by
// 500 ms, and each cancels the other's request while it is still queued.
class AccessControlRepositoryImpl final : public AccessControlRepository {
public:
    static constexpr qint64 debounceMilliseconds = 500;

    AccessControlRepositoryImpl(AccessControlRemoteDataSource &remote, store::VadarRepository &store,
        core::UserSession &session, const core::Clock &clock = core::Clock::system());

    QCoro::Task<core::Result<QStringList>> getUserAccessRights(QString userId) override;
    QCoro::Task<core::Result<void>> grantUserAccess(QString propertyId, QString userId) override;
    QCoro::Task<core::Result<void>> revokeUserAccess(QString propertyId, QString userId) override;
    QCoro::Task<core::Result<std::vector<UserPropertyAccess>>> getAllAccessGrantsForTeam(
        QString landlordId) override;

private:
    // Runs action; a raised error becomes a ServerFailure with its text, a refusal its own failure.
    template<class T>
    static core::Result<T> safeCall(const std::function<T()> &action);

    // Checks the caller's right, then the debounce of the operation's key ("grant_" or "revoke_",
    // user id, "_", property id); false when the operation is skipped.
    bool startChange(const QString &keyPrefix, const QString &userId, const QString &propertyId);
    bool shouldDebounce(const QString &key) const;
    void markOperationInFlight(const QString &key);
    // Refuses unless the signed-in user is a landlord and owns the stored property.
    void checkMayChangeAccess(const QString &propertyId) const;
    // Removes the queued requests of the pair; returns how many went.
    int cancelAllConflictingOperations(const QString &userId, const QString &propertyId);
    std::vector<store::UserPropertyAccess> storedGrants(const QString &userId, const QString &propertyId);
    void removeLocalGrant(const store::UserPropertyAccess &grant);
    QSet<QString> ownedPropertyIds(const QString &landlordId);
    // The queued requests of the grants table that are not yet uploaded.
    std::vector<store::HttpJobRow> pendingGrantRequests();
    // The stored grants that queued work of this device names: their local state wins over the
    // backend's until the queue is uploaded.
    static bool isNamedByPendingWork(
        const QString &userId, const QString &propertyId, const std::vector<store::HttpJobRow> &pending);
    // Mirrors the fetched grants locally and returns the team's grants as this device now holds them.
    std::vector<UserPropertyAccess> replaceLocalTeamGrants(
        const QString &landlordId, const std::vector<UserPropertyAccessModel> &fetched);
    std::vector<UserPropertyAccess> localTeamGrants(const QString &landlordId);
    std::vector<UserPropertyAccess> filterGrantsByUserRole(std::vector<UserPropertyAccess> grants) const;

    AccessControlRemoteDataSource &m_remote;
    store::VadarRepository &m_store;
    core::UserSession &m_session;
    const core::Clock &m_clock;
    // Operation key → when it last started (microseconds); entries stay for the process's life.
    QHash<QString, qint64> m_inFlight;
};

} // namespace access_control
