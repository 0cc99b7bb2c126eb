/*
 * Checks the grant repository against a real store: what a grant, a revoke and a team refresh
 * leave in the grants table and in the upload queue, and who may do them. Changes are made by the
 * signed-in landlord and give one row and one queued request per pair, while a refresh brings the
 * table in line with the remote source without losing changes still waiting in the queue. Many
 * tests take a snapshot with allTables and compare it afterwards, which shows that a refused or
 * failed operation left no trace.
 */
#include "access_control/access_control_fixture.h"

using accesstest::accessGrantOf;
using accesstest::accessPairsOf;
using accesstest::AccessStoreTest;

namespace {

const QString memberA = QStringLiteral("member-a");
const QString memberB = QStringLiteral("member-b");

class AccessControlRepository : public AccessStoreTest { };

TEST_F(AccessControlRepository, GrantWritesOneRecordAndOneQueuedUploadWithinTheDebounce)
{
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p1"), memberA)));
    // The clock has not moved, so this repeat falls within the debounce. It still reports success,
    // but adds neither a row nor a request.
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p1"), memberA)));
    EXPECT_EQ(storedPairs(), QStringList {QStringLiteral("member-a/p1")});
    EXPECT_EQ(queuedGrantRequests(), QStringList {QStringLiteral("POST member-a_p1")});

    const auto stored = m_store->get<store::UserPropertyAccess>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, QStringLiteral("member-a_p1"));
    // The time comes from the injected clock, which stands still here, so the comparison is exact.
    EXPECT_EQ(stored[0].updatedAt, m_clock.now());
    EXPECT_EQ(runTask(repository().getUserAccessRights(memberA)).value(), QStringList {QStringLiteral("p1")});
}

TEST_F(AccessControlRepository, AGrantAgainAfterTheDebounceKeepsTheQueuedUpload)
{
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p1"), memberA)));
    // Half a second is past the debounce, so the repeat is really carried out and meets the row
    // and the upload left by the first grant.
    m_clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p1"), memberA)));
    EXPECT_EQ(storedPairs(), QStringList {QStringLiteral("member-a/p1")});
    EXPECT_EQ(queuedGrantRequests().size(), 1);

    // An uploaded grant that exists already: nothing is written or queued.
    storeUploadedGrant(memberB, QStringLiteral("p2"));
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p2"), memberB)));
    // Still the one request of member-a for p1: the repeated grant on p2 added none.
    EXPECT_EQ(queuedGrantRequests().size(), 1);
}

TEST_F(AccessControlRepository, RevokeRightAfterGrantCancelsTheUploadAndQueuesTheDelete)
{
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p1"), memberA)));
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p2"), memberA)));
    // The upload for p1 is still queued at this point. The revoke removes it and queues a delete
    // in its place, although the grant has not left the queue; the upload for p2 is not touched.
    ASSERT_TRUE(runTask(repository().revokeUserAccess(QStringLiteral("p1"), memberA)));

    EXPECT_EQ(storedPairs(), QStringList {QStringLiteral("member-a/p2")});
    QStringList queued = queuedGrantRequests();
    // Sorted because the order in the queue is not what is checked here.
    queued.sort();
    EXPECT_EQ(queued, (QStringList {"DELETE member-a_p1", "POST member-a_p2"}));

    // A second revoke later: the queued delete stays queued.
    m_clock.advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(runTask(repository().revokeUserAccess(QStringLiteral("p1"), memberA)));
    queued = queuedGrantRequests();
    queued.sort();
    EXPECT_EQ(queued, (QStringList {"DELETE member-a_p1", "POST member-a_p2"}));

    // Nothing to revoke: nothing changes.
    const auto before = allTables();
    // member-b was never granted p3. The revoke succeeds, and the unchanged tables show that no
    // delete was queued for a row that does not exist.
    ASSERT_TRUE(runTask(repository().revokeUserAccess(QStringLiteral("p3"), memberB)));
    EXPECT_EQ(allTables(), before);
}

TEST_F(AccessControlRepository, OnlyTheLandlordOwningThePropertyChangesAccess)
{
    addOwnedProperty(QStringLiteral("foreign"), QStringLiteral("owner-2"));
    struct Case {
        const char *name;
        std::optional<core::User> user;
        QString propertyId;
        core::FailureKind kind;
        QString message;
    };
    // The first three cases are refused because of the user, the last two because of the property.
    // A property of another landlord and one that does not exist get the same answer.
    const std::vector<Case> cases = {
        {"manager", leasetest::member(memberA, owner()), QStringLiteral("p1"),
            core::FailureKind::permissionDeniedFailure,
            QStringLiteral("Only the landlord can change property access.")},
        {"assistant", leasetest::member(memberA, owner(), core::UserRole::assistant), QStringLiteral("p1"),
            core::FailureKind::permissionDeniedFailure,
            QStringLiteral("Only the landlord can change property access.")},
        {"signed out", std::nullopt, QStringLiteral("p1"), core::FailureKind::permissionDeniedFailure,
            QStringLiteral("Could not identify the current user.")},
        {"another landlord's property", leasetest::landlord(owner()), QStringLiteral("foreign"),
            core::FailureKind::permissionDeniedFailure, QStringLiteral("This property is not in your workspace.")},
        {"unknown property", leasetest::landlord(owner()), QStringLiteral("nowhere"),
            core::FailureKind::permissionDeniedFailure, QStringLiteral("This property is not in your workspace.")},
    };
    // Gives the revoke on the foreign property a row it could delete; without it the unchanged
    // tables would prove little for that case.
    storeUploadedGrant(memberB, QStringLiteral("foreign"));
    const auto before = allTables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_session.updateUser(c.user);
        // Both directions are tried for each of the five cases, which makes ten refusals. The
        // snapshot is compared once after the loops, so a change made by one of them would show
        // there.
        for (const bool grant : {true, false}) {
            const core::Result<void> result = grant ? runTask(repository().grantUserAccess(c.propertyId, memberB))
                                              : runTask(repository().revokeUserAccess(c.propertyId, memberB));
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, c.kind);
            EXPECT_EQ(result.error().customErrorMessage, c.message);
        }
    }
    EXPECT_EQ(allTables(), before);
}

TEST_F(AccessControlRepository, AStoreErrorFailsTheGrantAndLeavesEverythingAsItWas)
{
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p1"), memberA)));
    m_clock.advance(std::chrono::milliseconds(600));
    // Taken while the grant's upload is still queued, so the comparison at the end covers the
    // queue as well as the row.
    const auto before = allTables();
    // The first write to the grants table from here on fails, which breaks the revoke off in the
    // middle of its change to the store.
    failWriteNumber(QStringLiteral("UserPropertyAccess"), 1);
    const core::Result<void> revoked = runTask(repository().revokeUserAccess(QStringLiteral("p1"), memberA));
    ASSERT_FALSE(revoked);
    EXPECT_EQ(revoked.error().kind, core::FailureKind::serverFailure);
    // The queued upload the revoke cancelled comes back with the rollback.
    EXPECT_EQ(allTables(), before);
}

TEST_F(AccessControlRepository, TeamRefreshMirrorsTheBackendButKeepsChangesNotYetUploaded)
{
    // Uploaded grants, one of which the backend no longer has.
    storeUploadedGrant(memberA, QStringLiteral("p1"));
    storeUploadedGrant(memberB, QStringLiteral("p1"));
    // A revoke and a grant made here, not yet uploaded.
    ASSERT_TRUE(runTask(repository().revokeUserAccess(QStringLiteral("p1"), memberA)));
    ASSERT_TRUE(runTask(repository().grantUserAccess(QStringLiteral("p3"), memberB)));
    // Another workspace's grant stays untouched.
    addOwnedProperty(QStringLiteral("foreign"), QStringLiteral("owner-2"));
    storeUploadedGrant(memberB, QStringLiteral("foreign"));
    // Holds the delete for member-a/p1 and the upload for member-b/p3; the refresh must leave both
    // as they are.
    const QStringList queuedBefore = queuedGrantRequests();

    // The backend still holds the revoked grant and has a new one; member-b/p1 was revoked elsewhere.
    m_remote.grants
        = {accessGrantOf(memberA, QStringLiteral("p1")), accessGrantOf(memberA, QStringLiteral("p2"))};
    const auto refreshed = runTask(repository().getAllAccessGrantsForTeam(owner()));
    ASSERT_TRUE(refreshed) << refreshed.error().customErrorMessage.toStdString();

    // member-a/p1 is in the answer, but its queued delete keeps it from coming back. member-a/p2
    // is new and is added. member-b/p1 was uploaded and is gone from the answer, so it is removed.
    // member-b/p3 is missing there too, but its upload is still queued, so it stays.
    EXPECT_EQ(accessPairsOf(*refreshed), (QStringList {"member-a/p2", "member-b/p3"}));
    // The foreign grant is not in the returned list but is still stored: a refresh removes rows
    // within the landlord's own properties, not beyond them.
    EXPECT_EQ(storedPairs(), (QStringList {"member-a/p2", "member-b/foreign", "member-b/p3"}));
    // The rows taken over from the remote source were written without queueing uploads of their
    // own.
    EXPECT_EQ(queuedGrantRequests(), queuedBefore);
    EXPECT_EQ(m_remote.asked, QStringList {owner()});
}

TEST_F(AccessControlRepository, TeamRefreshShowsAMemberOnlyTheMembersOwnGrants)
{
    m_remote.grants
        = {accessGrantOf(memberA, QStringLiteral("p1")), accessGrantOf(memberB, QStringLiteral("p2"))};
    m_session.updateUser(leasetest::member(memberA, owner()));
    const auto refreshed = runTask(repository().getAllAccessGrantsForTeam(owner()));
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(accessPairsOf(*refreshed), QStringList {"member-a/p1"});
    // The filter applies to the returned list. The store still takes over the whole answer,
    // including the grant of member-b.
    EXPECT_EQ(storedPairs(), (QStringList {"member-a/p1", "member-b/p2"}));

    m_session.updateUser(std::nullopt);
    // Signed out, the call still returns a value, an empty list, and not an error.
    EXPECT_TRUE(runTask(repository().getAllAccessGrantsForTeam(owner()))->empty());
}

TEST_F(AccessControlRepository, OfflineTeamRefreshReturnsOnlyWhatTheUserMaySee)
{
    storeUploadedGrant(memberA, QStringLiteral("p1"));
    storeUploadedGrant(memberB, QStringLiteral("p2"));
    addOwnedProperty(QStringLiteral("foreign"), QStringLiteral("owner-2"));
    storeUploadedGrant(memberB, QStringLiteral("foreign"));
    // The remote source now throws. The calls below still succeed, because the repository falls
    // back on the stored grants.
    m_remote.offline = true;
    const auto before = allTables();

    const auto landlordView = runTask(repository().getAllAccessGrantsForTeam(owner()));
    ASSERT_TRUE(landlordView);
    // The stored grant on the foreign property is left out, so the fallback filters by workspace
    // just as a refresh does.
    EXPECT_EQ(accessPairsOf(*landlordView), (QStringList {"member-a/p1", "member-b/p2"}));

    m_session.updateUser(leasetest::member(memberA, owner()));
    const auto memberView = runTask(repository().getAllAccessGrantsForTeam(owner()));
    ASSERT_TRUE(memberView);
    EXPECT_EQ(accessPairsOf(*memberView), QStringList {"member-a/p1"});
    // A failed request is not taken for an empty team: no stored grant was removed.
    EXPECT_EQ(allTables(), before);
}

} // namespace
