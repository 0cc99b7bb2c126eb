/*
 * Prepares tests of the grant repository on top of the lease store fixture: SetUp adds three
 * properties of one landlord and builds the repository over the store, the session, the clock and
 * a fake remote source. A test changes access through repository() and then looks at both results
 * of a change, the stored rows and the requests waiting in the queue. The base SetUp has to run
 * first, since the properties are written to the base's store.
 */
#pragma once

// A store with a landlord's properties, the grant repository over it and a remote source that a
// test fills or makes fail.

#include "features/access_control/data/repositories/access_control_repository_impl.h"
#include "lease/lease_fixture.h"
#include "store/models/property.h"
#include "store/queued_request_url.h"
#include "support/event_loop.h"
#include "support/printers.h"

#include <algorithm>
#include <stdexcept>

namespace accesstest {

class FakeAccessRemote final : public access_control::AccessControlRemoteDataSource {
public:
    QCoro::Task<std::vector<access_control::UserPropertyAccessModel>> getAllAccessGrantsForTeam(
        QString landlordId) override
    {
        // Noted before the offline check, so a request that fails is recorded too.
        asked << landlordId;
        // Thrown inside the coroutine, so the error reaches the caller when the task is awaited.
        if (offline)
            throw std::runtime_error("No internet connection.");
        const std::vector<access_control::UserPropertyAccessModel> answer = grants;
        co_return answer;
    }

    std::vector<access_control::UserPropertyAccessModel> grants;
    bool offline = false;
    QStringList asked;
};

inline access_control::UserPropertyAccessModel accessGrantOf(const QString &userId, const QString &propertyId)
{
    access_control::UserPropertyAccessModel grant;
    // The id is derived from the pair: member-a and p1 give member-a_p1. The update time stays
    // unset.
    grant.id = access_control::UserPropertyAccess::idFor(userId, propertyId);
    grant.userId = userId;
    grant.propertyId = propertyId;
    return grant;
}

// The pairs as "user/property", sorted.
template<class Grants>
QStringList accessPairsOf(const Grants &grants)
{
    QStringList pairs;
    for (const auto &grant : grants)
        pairs << grant.userId + QLatin1Char('/') + grant.propertyId;
    // Sorted so that comparisons do not depend on the order in which the store or the remote
    // returns rows.
    pairs.sort();
    return pairs;
}

class AccessStoreTest : public leasetest::LeaseStoreTest {
protected:
    void SetUp() override
    {
        LeaseStoreTest::SetUp();
        for (const char *id : {"p1", "p2", "p3"})
            addOwnedProperty(QString::fromLatin1(id), owner());
        m_repository = std::make_unique<access_control::AccessControlRepositoryImpl>(
            m_remote, *m_store, m_session, m_clock);
    }

    static QString owner() { return QStringLiteral("owner-1"); }

    void addOwnedProperty(const QString &id, const QString &userId)
    {
        store::Property row;
        row.propertyId = id;
        row.propertyName = QStringLiteral("Name ") + id;
        row.userId = userId;
        // Written without queueing an upload, so the setup leaves no requests behind for the tests
        // to trip over.
        m_store->upsertLocalOnly(row);
    }

    // A grant already uploaded: stored, nothing queued.
    void storeUploadedGrant(const QString &userId, const QString &propertyId)
    {
        m_store->upsertLocalOnly(store::UserPropertyAccess::grant(userId, propertyId, std::nullopt));
    }

    QStringList storedPairs() { return accessPairsOf(m_store->get<store::UserPropertyAccess>()); }

    // The queued requests of the grants table as "METHOD grant-id".
    QStringList queuedGrantRequests()
    {
        QStringList requests;
        for (const store::HttpJobRow &row : m_store->queue().rows()) {
            // The queue is shared with other tables, so rows are picked by the table name in their
            // URL. A request without an id filter appears as its method and a trailing space.
            if (row.url.contains(QStringLiteral("user_property_access")))
                requests << row.requestMethod + QLatin1Char(' ')
                        + store::requestKeyValue(QUrl(row.url), QStringLiteral("id")).value_or(QString());
        }
        return requests;
    }

    access_control::AccessControlRepositoryImpl &repository() { return *m_repository; }

    // Declared before the repository built on it, so it is destroyed after it.
    FakeAccessRemote m_remote;
    std::unique_ptr<access_control::AccessControlRepositoryImpl> m_repository;
};

} // namespace accesstest
