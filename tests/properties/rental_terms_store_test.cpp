/*
 * Runs loading and saving of rental terms against a small property tree and the leases that hang
 * on it. Most tests plant the tree with seedHierarchy, take a store from terms() and run its tasks
 * to the end with runTask. A load is judged by the terms it inherits and the property they come
 * from, a save by the lease rows, queued requests and tables it leaves behind, so snapshots have
 * to be taken before the call. Failures are compared by their reason text or by unchanged tables.
 * The last test sets up a process-wide store of its own and has to reset it however it ends.
 */
#include "features/lease/domain/rental_terms_policy.h"
#include "features/properties/data/rental_terms_store.h"
#include "features/properties/domain/property_error.h"
#include "properties/property_fixture.h"

#include "core/service_registry.h"

#include <QTemporaryDir>

using namespace proptest;
using lease::RentalAmountBasis;
using lease::RentalPolicy;
using lease::RentalTermMode;
using lease::RentalTermSetting;
using lease::RentalTermsPolicy;

namespace {

// The include flag decides whether the fee is carried into leases: a building's true reaches the
// leases below it, while r2's false keeps its lease as it was. The initializers have to follow the
// order in which the fields are declared.
RentalTermSetting lateFee(double amount, std::optional<bool> include)
{
    return {.mode = RentalTermMode::custom,
        .value = amount,
        .basis = RentalAmountBasis::fixed,
        .currency = QStringLiteral("ETB"),
        .includeInLease = include};
}

// Gives the stored text of a policy. save() takes the same text as its last argument, the terms
// the caller believes are stored.
QString encoded(const RentalPolicy &policy)
{
    return RentalTermsPolicy::encode(policy).value();
}

class RentalTermsStoreTest : public PropertyStoreTest {
protected:
    // The session is shared with the fixture, so a store made before an account change still sees
    // the new account. Two tests below rely on this.
    properties::RentalTermsStore terms()
    {
        return properties::RentalTermsStore(*m_store, m_fakeReadSide, m_session, m_clock);
    }

    // site > building (late fee 100 ETB, included) > floors f1 (inherits) and f2 (no late fee) >
    // rooms r1 (inherits) and r2 (own fee, not included) under f1.
    void seedHierarchy()
    {
        // Kept in a member because the tests hand exactly this text to save() as the expected old
        // terms; a different text counts as a change made by someone else.
        m_buildingTerms = encoded(RentalPolicy {.lateFee = lateFee(100, true)});
        addProperty(QStringLiteral("s"), QStringLiteral("site"), std::nullopt);
        addProperty(
            QStringLiteral("b"), QStringLiteral("building"), QStringLiteral("s"), owner(), m_buildingTerms);
        addProperty(QStringLiteral("f1"), QStringLiteral("floor"), QStringLiteral("b"));
        addProperty(QStringLiteral("f2"), QStringLiteral("floor"), QStringLiteral("b"), owner(),
            encoded(RentalPolicy {.lateFee = RentalTermSetting::none()}));
        addProperty(QStringLiteral("r1"), QStringLiteral("room"), QStringLiteral("f1"));
        addProperty(QStringLiteral("r2"), QStringLiteral("room"), QStringLiteral("f1"), owner(),
            encoded(RentalPolicy {.lateFee = lateFee(50, false)}));
        // Of the five leases, only on-f1 should take up the building's fee. declined-r1 already
        // has its answer, on-r2 and on-f2 lie under properties with late fee terms of their own,
        // and ended-r1 is over.
        lease(QStringLiteral("on-f1"), QStringLiteral("f1"));
        // Starts from the full default policy and marks the late fee as none and not included.
        // That is a stored refusal, unlike on-f1, which has no terms at all and may therefore be
        // filled.
        lease(QStringLiteral("declined-r1"), QStringLiteral("r1"),
            encoded(RentalTermsPolicy::resolve({}).withSetting(lease::RentalTermKind::lateFee,
                RentalTermSetting {.mode = RentalTermMode::none, .includeInLease = false})));
        lease(QStringLiteral("on-r2"), QStringLiteral("r2"));
        lease(QStringLiteral("on-f2"), QStringLiteral("f2"));
        store::Contract ended = lease(QStringLiteral("ended-r1"), QStringLiteral("r1"));
        ended.contractEndedOn = core::DateTime::local(2025, 2, 1);
        m_store->upsert(ended);
    }

    // Tenant and agreement ids are built from the lease id, so "on-f1" gets "t-on-f1" and
    // "a-on-f1" and leases do not collide. The contract is returned so that a caller can change it
    // and store it again, as for ended-r1.
    store::Contract lease(
        const QString &id, const QString &propertyId, const std::optional<QString> &terms = std::nullopt)
    {
        store::Contract contract = addContract(id, propertyId, QStringLiteral("t-") + id, terms);
        addAgreement(QStringLiteral("a-") + id, id, 2000);
        return contract;
    }

    // The lease has to exist, since front() on an empty result is undefined. An empty optional
    // means a lease without terms of its own.
    std::optional<QString> leaseTerms(const QString &id)
    {
        return m_store->get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), id))
            .front()
            .rentalTermsJson;
    }

    // Only a PropertyError is turned into its text. Other exceptions pass through and fail the
    // test, and a call that succeeds gives "no error", which matches none of the expected reasons.
    QString failureText(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const properties::PropertyError &error) {
            return error.reason();
        }
        return QStringLiteral("no error");
    }

    QString m_buildingTerms;
};

// For r1 the search goes up: r1 and f1 have no terms, b has the 100 ETB fee, so b is named as the
// source.
TEST_F(RentalTermsStoreTest, LoadResolvesTermsFromTheNearestAncestor)
{
    seedHierarchy();
    auto store = terms();
    const properties::PropertyRentalTerms room = runTask(store.load(QStringLiteral("r1")));
    EXPECT_EQ(room.inherited.lateFee.mode, RentalTermMode::custom);
    EXPECT_EQ(room.inherited.lateFee.sourcePropertyId.value_or(QString()), QStringLiteral("b"));
    // r1 sets nothing itself, so what applies equals what it inherits. The grace period is set
    // nowhere in the tree and comes out as none.
    EXPECT_EQ(room.effective.lateFee, room.inherited.lateFee);
    EXPECT_EQ(room.effective.gracePeriod.mode, RentalTermMode::none);
    // f2 says "no late fee" outright. That is a term of its own and stops the search before it
    // reaches the building's fee.
    const properties::PropertyRentalTerms floor = runTask(store.load(QStringLiteral("f2")));
    EXPECT_EQ(floor.effective.lateFee.mode, RentalTermMode::none);
    // The site has no parent, so it inherits the plain defaults.
    const properties::PropertyRentalTerms site = runTask(store.load(QStringLiteral("s")));
    EXPECT_EQ(site.inherited, RentalTermsPolicy::resolve({}));

    // A parent id that matches no row is an error. Falling back to the defaults would hide that an
    // ancestor's terms may be missing on this device.
    addProperty(QStringLiteral("lost"), QStringLiteral("room"), QStringLiteral("nowhere"));
    EXPECT_EQ(failureText([&] { runTask(store.load(QStringLiteral("lost"))); }),
        QStringLiteral("Parent rental terms are unavailable. Sync and try again."));
    // x and y name each other as parent, so the way up never reaches a root. The load has to
    // notice the loop and stop with a message.
    addProperty(QStringLiteral("x"), QStringLiteral("floor"), QStringLiteral("y"));
    addProperty(QStringLiteral("y"), QStringLiteral("floor"), QStringLiteral("x"));
    EXPECT_EQ(failureText([&] { runTask(store.load(QStringLiteral("x"))); }),
        QStringLiteral("The property hierarchy needs to be reviewed."));
    // r1 loaded a moment ago through this same store object. Now a member without a grant is
    // signed in, so access is judged at each load and not when the store is made.
    signInMember();
    EXPECT_EQ(failureText([&] { runTask(store.load(QStringLiteral("r1"))); }),
        QStringLiteral("This property is unavailable or you no longer have access."));
}

TEST_F(RentalTermsStoreTest, SaveCarriesIncludedTermsIntoActiveLeasesThatLackThem)
{
    seedHierarchy();
    // Reads the four rows anew on each call, so before and the later call are separate snapshots.
    const auto untouched = [&] {
        return std::vector {leaseTerms(QStringLiteral("declined-r1")), leaseTerms(QStringLiteral("on-r2")),
            leaseTerms(QStringLiteral("on-f2")), leaseTerms(QStringLiteral("ended-r1"))};
    };
    const auto before = untouched();
    auto store = terms();
    // The fee is the same one the building already has. The lease without terms is filled all the
    // same, so carrying terms over does not depend on the property's own terms changing.
    const properties::PropertyModel saved = runTask(
        store.save(QStringLiteral("b"), RentalPolicy {.lateFee = lateFee(100, true)}, m_buildingTerms));
    EXPECT_EQ(saved.propertyId.value_or(QString()), QStringLiteral("b"));
    const RentalPolicy carried = RentalTermsPolicy::decode(leaseTerms(QStringLiteral("on-f1"))).value();
    EXPECT_EQ(carried.lateFee.mode, RentalTermMode::custom);
    EXPECT_EQ(carried.lateFee.value, 100);
    // The lease receives a complete policy: a kind that no property sets is written as none.
    EXPECT_EQ(carried.securityDeposit.mode, RentalTermMode::none);
    EXPECT_EQ(untouched(), before);
    // The noted call names the lease, the owner and the property, and shows that on-f1 was
    // refreshed through the read side as part of the save.
    EXPECT_TRUE(m_fakeReadSide.calls.contains(QStringLiteral("leases on-f1 owner-1 f1")));

    // A second page still holding the old terms is stopped.
    EXPECT_EQ(failureText([&] {
        // An empty optional claims that the building had no terms, while its row holds the 100 ETB
        // fee. The mismatch stops the save.
        runTask(store.save(QStringLiteral("b"), RentalPolicy {.lateFee = lateFee(80, true)}, std::nullopt));
    }),
        QStringLiteral("Rental terms changed. Refresh and review before saving."));
}

TEST_F(RentalTermsStoreTest, ATermWithoutIncludedCustomTermsWritesOnlyTheProperty)
{
    seedHierarchy();
    auto store = terms();
    // Empties the queue table directly, so the single request counted below belongs to this save
    // and not to the setup.
    m_store->database().exec(QStringLiteral("DELETE FROM queue.HttpJobs"));
    // The expected old terms are read from the row itself, so the check for a change made
    // elsewhere passes.
    runTask(store.save(QStringLiteral("f2"), RentalPolicy {.lateFee = RentalTermSetting::none()},
        storedRow(QStringLiteral("f2")).rentalTermsJson));
    EXPECT_EQ(queuedRequests().size(), 1);
    EXPECT_TRUE(m_fakeReadSide.calls.filter(QStringLiteral("leases")).isEmpty());
}

// With the two added leases, three contracts lack terms: on-f1, on-r1-a and on-r1-b. Failing write
// 1 stops the save at the first of them, failing write 3 after two are written, so the second
// round shows that finished writes are taken back too.
TEST_F(RentalTermsStoreTest, AFailedLeaseWriteRestoresEveryRow)
{
    seedHierarchy();
    lease(QStringLiteral("on-r1-a"), QStringLiteral("r1"));
    lease(QStringLiteral("on-r1-b"), QStringLiteral("r1"));
    auto store = terms();
    const auto before = allTables();
    for (int n : {1, 3}) {
        failWriteNumber(QStringLiteral("Contract"), n);
        EXPECT_ANY_THROW(runTask(
            store.save(QStringLiteral("b"), RentalPolicy {.lateFee = lateFee(100, true)}, m_buildingTerms)));
        // The fault is lifted before the tables are compared. Both rounds use the same snapshot,
        // since a full restore leaves the second round the rows the first one had.
        clearFaults();
        expectSameTables(before);
    }
}

TEST_F(RentalTermsStoreTest, ASaveQueuedBeforeTheAccountChangedFailsAtItsFirstCheck)
{
    seedHierarchy();
    auto store = terms();
    const auto before = allTables();
    // The task is created while owner-1 is signed in and finished only after the switch to
    // owner-2. It is moved into runTask because a QCoro task cannot be copied.
    auto pending
        = store.save(QStringLiteral("b"), RentalPolicy {.lateFee = lateFee(100, true)}, m_buildingTerms);
    m_session.updateUser(landlord(QStringLiteral("owner-2")));
    EXPECT_EQ(failureText([&] { runTask(std::move(pending)); }),
        properties::RentalTermsStore::scopeChangedMessage());
    expectSameTables(before);
    // Back to the owner of the rows, so the next failure comes from the policy, which is custom
    // but has no value, and not from the account.
    m_session.updateUser(landlord(owner()));
    // An invalid policy fails before anything is queued.
    EXPECT_ANY_THROW(runTask(store.save(
        QStringLiteral("b"), RentalPolicy {.lateFee = {.mode = RentalTermMode::custom}}, m_buildingTerms)));
    expectSameTables(before);
}

// The editor read of one room under "live-site"; nothing else is asked of it here.
class LiveTermsReadSide final : public properties::PropertyReadSide {
public:
    // Answers for whatever id is asked, with a room that has no terms of its own. Its late fee can
    // therefore come only from the parent "live-site".
    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool, QString ownerId, QString propertyId, QString) override
    {
        asked << propertyId;
        properties::PropertyModel room;
        room.propertyId = propertyId;
        room.parentId = QStringLiteral("live-site");
        room.userId = ownerId;
        room.propertyName = QStringLiteral("Room");
        co_return room;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
    QCoro::Task<> refreshLeaseRowsNow(QStringList, QString, QStringList) override { co_return; }
    // There is no work to pause here, but the job still has to run and be awaited, or what it does
    // would be lost without an error.
    QCoro::Task<> withOwnerWorkPaused(QString, std::function<QCoro::Task<>()> job) override
    {
        co_await job();
    }
    void deletePropertyWithLiveCounts(
        const std::function<void()> &step, const QString &, const QString &) override
    {
        step();
    }
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList, QString) override { co_return; }

    QStringList asked;
};

// Undoes the process store of the live store test, also when it fails.
struct LiveTermsRegistrations {
    // A destructor also runs when a failed ASSERT leaves the test early, so the process store does
    // not leak into later tests.
    ~LiveTermsRegistrations() { store::VadarRepository::resetForTesting(); }
};

TEST_F(RentalTermsStoreTest, TheLiveStoreUsesTheRegistrysSessionReadSideAndStore)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Declared after folder and therefore destroyed before it: the store is reset while its folder
    // still exists.
    const LiveTermsRegistrations cleanup;
    // Starts from a clean state in case a process store is already set up; configure, instance and
    // initialize then follow in that order.
    store::VadarRepository::resetForTesting();
    store::StoreSettings settings;
    // A loopback address, so requests of this store do not leave the machine.
    settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
    settings.publicKey = QStringLiteral("public-key");
    settings.storeFolder = folder.path();
    settings.clock = &m_clock;
    ASSERT_TRUE(store::VadarRepository::configure(settings).has_value());
    store::VadarRepository &processStore = store::VadarRepository::instance();
    processStore.initialize();
    store::Property site;
    site.propertyId = QStringLiteral("live-site");
    site.propertyName = QStringLiteral("Live site");
    site.propertyType = core::propertyTypeFromStoredValue(QStringLiteral("site"));
    site.fillHierarchyKinds();
    site.userId = owner();
    site.rentalTermsJson = encoded(RentalPolicy {.lateFee = lateFee(75, true)});
    processStore.upsert(site);

    auto readSide = std::make_shared<LiveTermsReadSide>();
    core::ServiceRegistry registry;
    registry.registerSingleton<properties::PropertyReadSide>(readSide);
    // The session belongs to the fixture. The empty deleter lets the registry share it without
    // destroying it.
    registry.registerSingleton(std::shared_ptr<core::UserSession>(&m_session, [](core::UserSession *) {}));
    registry.registerSingleton<store::VadarRepository>(store::VadarRepository::shared());

    // The site exists only in the registry's store, so its late fee comes from there.
    const properties::PropertyRentalTerms room
        = runTask(properties::RentalTermsStore::live(registry).load(QStringLiteral("live-room")));
    // Shows that the registry's read side was asked for the room. The next two checks show that
    // the parent's 75 came from the registry's store.
    EXPECT_EQ(readSide->asked, QStringList {QStringLiteral("live-room")});
    EXPECT_EQ(room.inherited.lateFee.sourcePropertyId.value_or(QString()), QStringLiteral("live-site"));
    EXPECT_EQ(room.inherited.lateFee.value.value_or(0), 75);
}

} // namespace
