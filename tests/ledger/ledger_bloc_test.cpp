/*
 * Drives the ledger bloc with events, change batches and read-model updates, and checks which
 * states it emits and how often it reads. Two fakes stand in for the database: one answers ledger
 * reads and can hold, fail or throw, the other resolves properties to their parent chains and
 * broadcasts updates. The fixture signs in a landlord, builds the bloc over these and records the
 * states it goes through. Since the work is asynchronous, tests add an event, wait until the bloc
 * is idle, then compare the number of reads and the recorded states.
 */
#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/ledger/presentation/controllers/ledger_bloc.h"
#include "support/event_loop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

lease::ContractModel contractOn(const QString &id, const QString &propertyId)
{
    lease::ContractModel contract;
    contract.contractId = id;
    contract.propertyId = propertyId;
    return contract;
}

// Without a name the property is named after its id, so a test gives a name only when it checks
// for a rename.
properties::PropertyModel propertyOf(const QString &id, const QString &owner, const QString &name = {})
{
    properties::PropertyModel property;
    property.propertyId = id;
    property.userId = owner;
    property.propertyName = name.isEmpty() ? id : name;
    return property;
}

// Answers ledger reads from a map and logs the key of each. A read first waits while its key is
// held, then runs the hook, then throws, fails or returns the data, in that order, so throws wins
// over fail when both are set.
class FakeLedgerQuery final : public lease::LedgerDataQuery {
public:
    QCoro::Task<core::Result<lease::LeaseLedgerData>> getLedgerData(
        std::optional<QString> propertyId) override
    {
        // A read without a property covers the whole workspace and is filed under "*".
        const QString key = propertyId.value_or(QStringLiteral("*"));
        // Logged before the wait, so a test can count a read that is still being held.
        calls << key;
        // Polls once per millisecond, so a test lets the read go on by taking the key out of the
        // set.
        while (held.contains(key))
            co_await QCoro::sleepFor(1ms);
        if (onRead)
            onRead();
        // Thrown inside the coroutine, so the exception reaches the caller where it awaits the
        // task.
        if (throws)
            throw std::runtime_error("broken row");
        if (fail)
            co_return std::unexpected(
                core::Failure {.customErrorMessage = QStringLiteral("database is locked")});
        // A key without data gives an empty ledger, not a failure.
        co_return data.value(key);
    }

    QHash<QString, lease::LeaseLedgerData> data;
    QSet<QString> held;
    QStringList calls;
    std::function<void()> onRead;
    bool fail = false;
    bool throws = false;
};

// Resolves property ids to chains and records what was asked. The page and single-row reads give
// empty answers, and the refresh does nothing.
class FakeHierarchies final : public properties::PropertyCatalogueQuery {
public:
    QCoro::Task<pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>> getPropertyPage(
        pms::PropertyPageRequest, std::optional<pms::PropertyPageCursor>) override
    {
        co_return {};
    }
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(
        QString ownerId, QStringList propertyIds, bool preferSourceImmediately) override
    {
        asked.push_back({ownerId, propertyIds, preferSourceImmediately});
        properties::PropertyHierarchyList chains;
        // An id without a known chain still gets an entry, with an empty chain, so the answer has
        // one entry per id asked.
        for (const QString &id : propertyIds)
            chains.push_back({id, chainOf.value(id)});
        co_return chains;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
    core::Stream<QSet<QString>> propertyUpdates() const override { return updates.stream(); }

    // Tests send owner ids here to play the part of the read model reporting new rows.
    core::Broadcast<QSet<QString>> updates;
    struct Asked {
        QString owner;
        QStringList ids;
        bool prefer = false;
    };
    // Chains run from the root to the property itself, such as site, then p1.
    QHash<QString, std::vector<properties::PropertyModel>> chainOf;
    std::vector<Asked> asked;
};

// Starts each test with a signed-in landlord, one contract each for p1 and p2, and a chain for p1
// alone. The workspace-wide key has no data until a test adds some.
class LedgerBlocTest : public ::testing::Test {
protected:
    LedgerBlocTest()
    {
        // The user is set before the bloc is built, so signing in does not count as a change of
        // scope for it.
        session.updateUser(landlord(QStringLiteral("owner-1")));
        lease::LeaseLedgerData p1;
        p1.contracts = {contractOn(QStringLiteral("c1"), QStringLiteral("p1"))};
        query.data.insert(QStringLiteral("p1"), p1);
        lease::LeaseLedgerData p2;
        p2.contracts = {contractOn(QStringLiteral("c2"), QStringLiteral("p2"))};
        query.data.insert(QStringLiteral("p2"), p2);
        hierarchies.chainOf.insert(QStringLiteral("p1"),
            {propertyOf(QStringLiteral("site"), QStringLiteral("owner-1")),
                propertyOf(QStringLiteral("p1"), QStringLiteral("owner-1"))});
        bloc = std::make_unique<lease::LedgerBloc>(query, hierarchies, session, notifier);
        // Keeps a copy of the state at each signal. A short loading state would be missed by
        // looking at the bloc after the wait.
        QObject::connect(
            bloc.get(), &core::ControllerBase::stateChanged, [this] { states.push_back(bloc->state()); });
    }

    static core::User landlord(const QString &id)
    {
        core::User user;
        user.userId = id;
        user.role = core::UserRole::landlord;
        return user;
    }

    // Points into the bloc's current state, so the pointer must be fetched again after anything
    // that can change the state.
    const lease::LedgerLoaded *loaded() const { return std::get_if<lease::LedgerLoaded>(&bloc->state()); }
    bool idle() const { return bloc->isIdle(); }
    int count(auto predicate) const { return int(std::count_if(states.begin(), states.end(), predicate)); }
    static bool isLoading(const lease::LedgerState &s)
    {
        return std::holds_alternative<lease::LedgerLoading>(s);
    }
    static bool isLoaded(const lease::LedgerState &s)
    {
        return std::holds_alternative<lease::LedgerLoaded>(s);
    }

    // Returns void because the fatal assertion inside needs it. A failure here leaves only this
    // helper, and the calling test goes on.
    void open(const QString &key)
    {
        bloc->add(lease::NavigateToLedger {key, false});
        ASSERT_TRUE(waitUntil([&] { return idle() && loaded() && loaded()->propertyId == key; }));
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    FakeLedgerQuery query;
    FakeHierarchies hierarchies;
    // Declared after the session, notifier and fakes it is built from. Members are destroyed in
    // reverse order, so the bloc goes before the objects it still uses.
    std::unique_ptr<lease::LedgerBloc> bloc;
    std::vector<lease::LedgerState> states;
};

TEST_F(LedgerBlocTest, RequestsForARunningFetchJoinIt)
{
    // Holding the key keeps the first fetch running while the other requests arrive.
    query.held << QStringLiteral("p1");
    bloc->add(lease::NavigateToLedger {QStringLiteral("p1"), false});
    bloc->add(lease::NavigateToLedger {QStringLiteral("p1"), false});
    // Even a forced fetch joins the running one instead of starting a second read.
    bloc->add(lease::FetchLedger {QStringLiteral("p1"), true});
    // Lets the bloc take up the requests while the read is still held. Releasing it earlier could
    // let the fetch end before the others had a chance to join.
    drainEvents();
    query.held.clear();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(query.calls, QStringList {QStringLiteral("p1")});
    EXPECT_EQ(count(isLoading), 1);
    EXPECT_EQ(count(isLoaded), 1);
    ASSERT_NE(loaded(), nullptr);
    EXPECT_EQ(loaded()->ownerId, QStringLiteral("owner-1"));
    EXPECT_EQ(loaded()->contracts.size(), 1);
    ASSERT_NE(loaded()->dataStore, nullptr);
    EXPECT_EQ(loaded()->dataStore->getContractsForProperty(QStringLiteral("p1")).size(), 1);
}

TEST_F(LedgerBlocTest, FreshEntriesAnswerWithoutReading)
{
    open(QStringLiteral("p1"));
    open(QStringLiteral("p2"));
    const auto shownStates = states.size();
    bloc->add(lease::NavigateToLedger {QStringLiteral("p2"), false});
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(states.size(), shownStates) << "a shown, fresh ledger emits nothing";

    // p1 is fresh but not the ledger on screen, so the kept entry is shown again with one new
    // state, without a loading state and without a read.
    bloc->add(lease::NavigateToLedger {QStringLiteral("p1"), false});
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    ASSERT_EQ(states.size(), shownStates + 1);
    EXPECT_EQ(loaded()->propertyId, QStringLiteral("p1"));
    EXPECT_EQ(query.calls.size(), 2);

    // A counted lease change makes the entry stale before its batch arrives.
    notifier.notify(core::DataType::lease);
    // notify alone marks the entry as stale, so the same navigation that was answered from memory
    // above now reads for the third time.
    bloc->add(lease::NavigateToLedger {QStringLiteral("p1"), false});
    ASSERT_TRUE(waitUntil([&] { return idle() && query.calls.size() >= 3; }));
}

TEST_F(LedgerBlocTest, ABatchReReadsOnlyAShownLedger)
{
    open(QStringLiteral("p1"));
    states.clear();
    notifier.notifyBatch({core::DataType::lease});
    ASSERT_TRUE(waitUntil([&] { return idle() && query.calls.size() == 2; }));
    // The re-read goes through loading and then loaded, and nothing else is emitted on the way.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(isLoading(states[0]));
    EXPECT_TRUE(isLoaded(states[1]));
    EXPECT_EQ(loaded()->propertyId, QStringLiteral("p1"));

    // Unrelated kinds are ignored.
    bloc->add(lease::ClearLedgerCache {});
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    // The cleared bloc shows no ledger, so there is nothing to read again, and the count stays at
    // the two reads made before.
    notifier.notifyBatch({core::DataType::lease});
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(query.calls.size(), 2) << "a batch over the initial state reads nothing";

    // The third read is the failing one. An error is not a shown ledger either, so the batch after
    // it must not retry.
    query.fail = true;
    bloc->add(lease::NavigateToLedger {QStringLiteral("p2"), false});
    ASSERT_TRUE(
        waitUntil([&] { return idle() && std::holds_alternative<lease::LedgerError>(bloc->state()); }));
    notifier.notifyBatch({core::DataType::tenant});
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(query.calls.size(), 3) << "a batch over an error reads nothing";
}

// While the pages of the ledger are known and none is on screen, a change reads nothing; the shown
// ledger is read again once, when a page of it is shown.
TEST_F(LedgerBlocTest, AChangeWhileNoPageShowsTheLedgerIsReadWhenOneIsShown)
{
    open(QStringLiteral("p1"));
    // The page serves only as an identity for the bloc, so a plain QObject is enough.
    QObject page;
    // From here the bloc knows of a page and knows that it is hidden. With no page registered, as
    // in the other tests, a change is read at once.
    bloc->setViewShown(&page, false);
    const qsizetype before = query.calls.size();
    notifier.notifyBatch({core::DataType::lease});
    hierarchies.updates.send({QStringLiteral("owner-1")});
    // Waiting the full 600 ms gives a delayed read time to show up, so a false result means that
    // none was made.
    EXPECT_FALSE(waitUntil([&] { return query.calls.size() > before; }, 600ms)) << "read while hidden";
    EXPECT_TRUE(bloc->hasRereadWaiting());

    // The batch and the owner's update both came while the page was hidden, yet showing it costs a
    // single read.
    bloc->setViewShown(&page, true);
    ASSERT_TRUE(waitUntil([&] { return idle() && query.calls.size() == before + 1; }));
    EXPECT_FALSE(bloc->hasRereadWaiting());
    EXPECT_EQ(loaded()->propertyId, QStringLiteral("p1"));
    // The page is a local and is destroyed before the bloc, so it is taken out of the bloc first.
    bloc->forgetView(&page);
}

// Rows the read model wrote after their batch (a Receive's) are read again for the workspace's
// owner only, once for a burst of updates.
TEST_F(LedgerBlocTest, TheShownLedgerIsReadAgainOnceTheReadModelHasTheOwnersRows)
{
    open(QStringLiteral("p1"));
    const qsizetype before = query.calls.size();
    // The update names a different owner than the one signed in, so it must not cost a read.
    hierarchies.updates.send({QStringLiteral("someone-else")});
    EXPECT_FALSE(waitUntil([&] { return query.calls.size() > before; }, 400ms)) << "another owner's rows";
    for (int i = 0; i < 3; ++i)
        hierarchies.updates.send({QStringLiteral("owner-1")});
    ASSERT_TRUE(waitUntil([&] { return idle() && query.calls.size() == before + 1; }));
    // The wait above ends at the first read. This second one catches a later read caused by the
    // rest of the burst.
    EXPECT_FALSE(waitUntil([&] { return query.calls.size() > before + 1; }, 400ms))
        << "one read for the burst";
    EXPECT_EQ(loaded()->propertyId, QStringLiteral("p1"));
}

TEST_F(LedgerBlocTest, ABatchOverTheWorkspaceLedgerClearsIt)
{
    bloc->add(lease::NavigateToLedger {std::nullopt, false});
    ASSERT_TRUE(waitUntil([&] { return idle() && loaded(); }));
    // A ledger over the whole workspace is not read again on a batch. It goes back to the initial
    // state, and the count stays at one until somebody asks for it.
    notifier.notifyBatch({core::DataType::property});
    ASSERT_TRUE(
        waitUntil([&] { return idle() && std::holds_alternative<lease::LedgerInitial>(bloc->state()); }));
    EXPECT_EQ(query.calls.size(), 1);
}

TEST_F(LedgerBlocTest, ACascadeDeleteDropsTheKeptCatalogue)
{
    // The catalogue handed in holds a property of another owner, which must not reach the store of
    // owner-1. That leaves p9 alone.
    bloc->add(lease::UpdateLedgerProperties {{propertyOf(QStringLiteral("p9"), QStringLiteral("owner-1")),
        propertyOf(QStringLiteral("other"), QStringLiteral("owner-2"))}});
    bloc->add(lease::NavigateToLedger {std::nullopt, false});
    ASSERT_TRUE(waitUntil([&] { return idle() && loaded(); }));
    ASSERT_EQ(loaded()->dataStore->properties().size(), 1);
    EXPECT_EQ(loaded()->dataStore->properties()[0].propertyId, QStringLiteral("p9"));
    EXPECT_TRUE(hierarchies.asked.empty());

    // The second argument marks the batch as a cascade delete. It resets the ledger and also drops
    // the catalogue that was handed in before.
    notifier.notifyBatch({core::DataType::property}, QStringLiteral("property-cascade-delete"));
    ASSERT_TRUE(
        waitUntil([&] { return idle() && std::holds_alternative<lease::LedgerInitial>(bloc->state()); }));
    // The workspace-wide data was empty until now. With a contract on p1 there is a property to
    // resolve, and without a kept catalogue the bloc has to ask for its chain.
    query.data.insert(QStringLiteral("*"), query.data.value(QStringLiteral("p1")));
    bloc->add(lease::NavigateToLedger {std::nullopt, false});
    ASSERT_TRUE(waitUntil([&] { return idle() && loaded(); }));
    ASSERT_EQ(hierarchies.asked.size(), 1u);
    EXPECT_FALSE(hierarchies.asked[0].prefer) << "the workspace-wide ledger does not insist on the source";
}

TEST_F(LedgerBlocTest, ResolvedPropertiesFlattenTheChainsRootFirst)
{
    // Both chains start at the same site, but this one carries a newer name for it, so the test
    // can tell which copy wins.
    hierarchies.chainOf.insert(QStringLiteral("p2"),
        {propertyOf(QStringLiteral("site"), QStringLiteral("owner-1"), QStringLiteral("Site renamed")),
            propertyOf(QStringLiteral("p2"), QStringLiteral("owner-1"))});
    lease::LeaseLedgerData both;
    // c3 has no property and must not be asked for. The tenant below repeats p1, which must be
    // asked for once.
    both.contracts = {contractOn(QStringLiteral("c1"), QStringLiteral("p1")),
        contractOn(QStringLiteral("c2"), QStringLiteral("p2")), contractOn(QStringLiteral("c3"), QString())};
    lease::TenantModel tenant;
    tenant.propertyId = QStringLiteral("p1");
    both.tenants = {tenant};
    query.data.insert(QStringLiteral("p1"), both);
    open(QStringLiteral("p1"));
    ASSERT_EQ(hierarchies.asked.size(), 1u);
    EXPECT_EQ(hierarchies.asked[0].ids, (QStringList {QStringLiteral("p1"), QStringLiteral("p2")}));
    // A ledger of one property insists on the source, unlike the workspace-wide one.
    EXPECT_TRUE(hierarchies.asked[0].prefer);
    EXPECT_EQ(hierarchies.asked[0].owner, QStringLiteral("owner-1"));
    const auto &props = loaded()->dataStore->properties();
    // Two chains of two give three properties, because the shared site is kept once. Its second
    // copy replaces the first in place, so the order stays site, p1, p2.
    ASSERT_EQ(props.size(), 3);
    EXPECT_EQ(props[0].propertyId, QStringLiteral("site"));
    EXPECT_EQ(props[0].propertyName, QStringLiteral("Site renamed"))
        << "a property met again keeps its place";
    EXPECT_EQ(props[1].propertyId, QStringLiteral("p1"));
    EXPECT_EQ(props[2].propertyId, QStringLiteral("p2"));
}

TEST_F(LedgerBlocTest, AScopeChangeDuringAFetchEmitsNothingOfIt)
{
    query.held << QStringLiteral("p1");
    bloc->add(lease::NavigateToLedger {QStringLiteral("p1"), false});
    drainEvents();
    // The user changes while the read of the previous user is still held, so the ledger is reset
    // before that read can answer.
    session.updateUser(landlord(QStringLiteral("owner-2")));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<lease::LedgerInitial>(bloc->state()); }));
    // Now the old read returns its data. The result belongs to the previous owner and must be
    // dropped, which leaves the initial state in place.
    query.held.clear();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_TRUE(std::holds_alternative<lease::LedgerInitial>(bloc->state()));
    EXPECT_EQ(count(isLoaded), 0);

    // With nobody signed in the navigation makes no read, so the one call counted below is the
    // held one from before.
    session.updateUser(std::nullopt);
    bloc->add(lease::NavigateToLedger {QStringLiteral("p1"), false});
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_TRUE(std::holds_alternative<lease::LedgerInitial>(bloc->state()));
    EXPECT_EQ(query.calls.size(), 1) << "nobody signed in reads nothing";
}

TEST_F(LedgerBlocTest, FailuresKeepCachedDataUnlessForced)
{
    open(QStringLiteral("p1"));
    // Marks the kept ledger as stale. Otherwise the unforced fetch below would be answered from
    // memory and never meet the failure.
    notifier.notify(core::DataType::lease);
    query.fail = true;
    bloc->add(lease::FetchLedger {QStringLiteral("p1"), false});
    ASSERT_TRUE(waitUntil([&] { return idle() && query.calls.size() == 2; }));
    EXPECT_NE(loaded(), nullptr) << "the cached ledger stays shown";

    // A forced fetch must not hide its failure behind kept data, so the same error now replaces
    // the shown ledger.
    bloc->add(lease::FetchLedger {QStringLiteral("p1"), true});
    ASSERT_TRUE(waitUntil([&] { return idle() && query.calls.size() == 3; }));
    const auto *error = std::get_if<lease::LedgerError>(&bloc->state());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, QStringLiteral("database is locked"));
    EXPECT_EQ(error->propertyId, QStringLiteral("p1"));

    query.fail = false;
    // An exception is shown as a general message, and its own text, "broken row", does not reach
    // the user. A returned failure, as above, is shown with the message it carries.
    query.throws = true;
    bloc->add(lease::FetchLedger {QStringLiteral("p2"), true});
    ASSERT_TRUE(waitUntil([&] { return idle() && query.calls.size() == 4; }));
    // The earlier pointer referred to the state before this fetch, so it is taken again.
    error = std::get_if<lease::LedgerError>(&bloc->state());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, QStringLiteral("Could not load this ledger. Please retry."));
    EXPECT_EQ(error->propertyId, QStringLiteral("p2"));
}

TEST_F(LedgerBlocTest, CatalogueUpdatesRebuildTheShownStoreOnceAfterABurst)
{
    // Leaves a kept store for both keys with p1 on screen. The last opening is answered from
    // memory, so two reads have been made.
    open(QStringLiteral("p1"));
    open(QStringLiteral("p2"));
    open(QStringLiteral("p1"));
    const auto before = loaded()->dataStore;
    states.clear();
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        bloc->add(lease::UpdateLedgerProperties {
            {propertyOf(QStringLiteral("p1"), QStringLiteral("owner-1"), name)}});
    ASSERT_TRUE(waitUntil([&] { return !states.empty() && idle(); }));
    // Gives a second rebuild time to appear. If the three updates were handled one by one, more
    // states would follow the first.
    EXPECT_FALSE(waitUntil([&] { return states.size() > 1; }, 150ms));
    EXPECT_EQ(states.size(), 1u) << "one rebuild for the burst";
    // The rebuild makes a new store instead of changing the shown one, and it holds the name from
    // the last update, C.
    ASSERT_NE(loaded()->dataStore, before);
    EXPECT_EQ(loaded()->dataStore->getProperty(QStringLiteral("p1"))->propertyName, QStringLiteral("C"));
    EXPECT_EQ(query.calls.size(), 2) << "the rebuild reads nothing";

    // The other key's store was dropped: asking for it reads again.
    open(QStringLiteral("p2"));
    EXPECT_EQ(query.calls.size(), 3);
}

TEST_F(LedgerBlocTest, UpdatesWithoutAnOwnerScheduleNoRebuild)
{
    open(QStringLiteral("p1"));
    states.clear();
    session.updateUser(std::nullopt);
    drainEvents();
    // Signing out may emit states of its own. They are cleared here, so anything recorded
    // afterwards comes from the update.
    states.clear();
    bloc->add(lease::UpdateLedgerProperties {{propertyOf(QStringLiteral("p1"), QStringLiteral("owner-1"))}});
    EXPECT_FALSE(waitUntil([&] { return !states.empty(); }, 150ms));
}

TEST_F(LedgerBlocTest, LargeStoresAreBuiltOnAWorker)
{
    // p1's ledger holds one contract and two properties besides its payments.
    const struct {
        int records;
        int workerBuilds;
    } cases[]
        = {{lease::LedgerBloc::workerRecordThreshold - 1, 0}, {lease::LedgerBloc::workerRecordThreshold, 1}};
    // Both cases run on the same bloc, and the number of worker builds adds up over its life: it
    // is still 0 just below the threshold, and 1 once the threshold itself is reached.
    for (const auto &c : cases) {
        lease::LeaseLedgerData data = query.data.value(QStringLiteral("p1"));
        // The threshold counts contracts, properties and payments together. One contract and the
        // two properties of the chain make three, so the payments fill up the rest.
        data.payments.resize(std::size_t(c.records - 3));
        for (std::size_t i = 0; i < data.payments.size(); ++i)
            data.payments[i].paymentId = QStringLiteral("pay-%1").arg(i);
        query.data.insert(QStringLiteral("p1"), data);
        // Forced, because in the second round p1 is already kept and fresh, and an unforced fetch
        // would not read the larger data.
        bloc->add(lease::FetchLedger {QStringLiteral("p1"), true});
        ASSERT_TRUE(waitUntil([&] { return idle() && loaded(); }, 20s));
        EXPECT_EQ(bloc->workerBuilds(), c.workerBuilds) << c.records;
        EXPECT_EQ(loaded()->dataStore->payments().size(), c.records - 3);
    }
}

} // namespace
