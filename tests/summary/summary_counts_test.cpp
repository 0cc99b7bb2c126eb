// The hierarchy counts: the repositories over the read model and the two controllers that keep the
// totals and the per-property counts in step with data changes and the session.

#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/session/user_session.h"
#include "features/summary/data/models/summary_count_model.h"
#include "features/summary/data/repositories/summary_counts_repository_impl.h"
#include "features/summary/presentation/controllers/summary_bloc.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <deque>

namespace summarytest {

using leasetest::landlord;
using leasetest::member;

// Records the arguments of a read in calls before doing anything else, so a test can check which
// owner and user ids a repository passed down, even for a read that then fails. The fail flag acts
// on the property read and the totals read; getPropertySummary does not look at it.
class FakeSummaryReadSide final : public summary::SummaryReadSide {
public:
    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override
    {
        // The bool is written as a number: a member's read of b-1 is logged as "property 0 owner-1
        // b-1 member-1", the text the repository test looks for.
        calls << QStringLiteral("property %1 %2 %3 %4").arg(isLandlord).arg(ownerId, propertyId, userId);
        // Thrown inside a coroutine, so the exception reaches the repository when it awaits the
        // task, not at the call itself.
        if (fail)
            throw std::runtime_error("database is locked");
        // A landlord gets any stored property; a member also needs its id in visible. A property
        // that is stored but not visible gives the member the same empty answer as an unknown id.
        if (!properties.contains(propertyId) || (!isLandlord && !visible.contains(propertyId)))
            co_return std::nullopt;
        co_return properties.value(propertyId);
    }
    QCoro::Task<properties::SummaryCountModel> getPropertySummary(QString ownerId,
        std::optional<QString> parentId, QString propertyId, core::PropertyType kind) override
    {
        // A missing parent is logged as "-", so the entry still has three parts after the word
        // summary.
        calls << QStringLiteral("summary %1 %2 %3")
                     .arg(ownerId, parentId.value_or(QStringLiteral("-")), propertyId);
        properties::SummaryCountModel model;
        model.propertyId = propertyId;
        model.parentId = parentId;
        model.propertyType = kind;
        model.propertyCounts = {{QStringLiteral("sites"), 0}, {QStringLiteral("buildings"), 0},
            {QStringLiteral("floors"), 3}, {QStringLiteral("rooms"), 12}, {QStringLiteral("tenants"), 4}};
        co_return model;
    }
    QCoro::Task<properties::PortfolioTotals> getPortfolioTotals(
        bool isLandlord, QString ownerId, QString userId) override
    {
        calls << QStringLiteral("totals %1 %2 %3").arg(isLandlord).arg(ownerId, userId);
        if (fail)
            throw std::runtime_error("database is locked");
        co_return totals;
    }

    QStringList calls;
    QHash<QString, properties::PropertyModel> properties;
    QSet<QString> visible;
    // The totals test expects these five numbers back in this order.
    properties::PortfolioTotals totals {1, 2, 3, 12, 4};
    bool fail = false;
};

// The level is given as text, while getAssetCounts asks by enum: "building" here has to match
// PropertyType::building there for counts to come back.
properties::PropertyModel summaryTestProperty(const QString &id, const QString &level, const QString &parent)
{
    properties::PropertyModel model;
    model.propertyId = id;
    model.propertyType = level;
    model.parentId = parent;
    return model;
}

// The first four cases end in an empty list for four different reasons: no id, an empty id, a kind
// that is not the property's, and a property the member cannot see. All of them are successes with
// nothing in them, not failures.
TEST(SummaryCountsRepository, CountsComeOnlyForAVisiblePropertyOfTheAskedKind)
{
    core::UserSession session;
    session.updateUser(member(QStringLiteral("member-1"), QStringLiteral("owner-1")));
    FakeSummaryReadSide readSide;
    readSide.properties.insert(QStringLiteral("b-1"),
        summaryTestProperty(QStringLiteral("b-1"), QStringLiteral("building"), QStringLiteral("s-1")));
    readSide.properties.insert(QStringLiteral("b-2"),
        summaryTestProperty(QStringLiteral("b-2"), QStringLiteral("building"), QStringLiteral("s-1")));
    // b-2 is stored but left out here, so it stands for a property that exists and is hidden from
    // this member.
    readSide.visible = {QStringLiteral("b-1")};
    summary::SummaryCountsRepositoryImpl repository(readSide, session);

    struct CountCase {
        core::PropertyType kind;
        std::optional<QString> id;
        size_t expected;
    };
    for (const CountCase &c : std::vector<CountCase> {{core::PropertyType::building, std::nullopt, 0},
             {core::PropertyType::building, QString(), 0},
             {core::PropertyType::floor, QStringLiteral("b-1"), 0},
             {core::PropertyType::building, QStringLiteral("b-2"), 0},
             {core::PropertyType::building, QStringLiteral("b-1"), 1}}) {
        SCOPED_TRACE(c.id.value_or(QStringLiteral("none")).toStdString());
        const auto counts = runTask(repository.getAssetCounts(c.kind, c.id));
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(counts->size(), c.expected);
    }
    const auto counts
        = runTask(repository.getAssetCounts(core::PropertyType::building, QStringLiteral("b-1")));
    // Asserted rather than expected, because front() on an empty vector is undefined.
    ASSERT_EQ(counts->size(), 1u);
    EXPECT_EQ(counts->front().parentId, QStringLiteral("s-1"));
    EXPECT_EQ(counts->front().propertyCounts.value(QStringLiteral("rooms")), 12);
    EXPECT_TRUE(readSide.calls.contains(QStringLiteral("property 0 owner-1 b-1 member-1")));
    // The caller gave no parent, so the s-1 in this entry can come only from the property read:
    // the repository looks the property up first and hands its parent id on to the summary read.
    EXPECT_TRUE(readSide.calls.contains(QStringLiteral("summary owner-1 s-1 b-1")));

    // The property read now throws; the repository must turn that into a server failure made of
    // its own prefix and the exception's text.
    readSide.fail = true;
    const auto failed
        = runTask(repository.getAssetCounts(core::PropertyType::building, QStringLiteral("b-1")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
        core::Failure::server(QStringLiteral("Failed to compute asset counts: database is locked")));
    // The read side is still set to fail, so a "not authenticated" message here must come from the
    // missing user and not from the database error.
    session.updateUser(std::nullopt);
    const auto signedOut
        = runTask(repository.getAssetCounts(core::PropertyType::building, QStringLiteral("b-1")));
    ASSERT_FALSE(signedOut.has_value());
    EXPECT_TRUE(signedOut.error().customErrorMessage.contains(QStringLiteral("not authenticated")));
}

// Starts signed out, then signs a member in on the same session object: the repository has to look
// at the session on each request rather than keep the user it was built with.
TEST(SummaryCountsRepository, TotalsAreReadForTheWorkspaceOwnerWithTheUsersAccess)
{
    core::UserSession session;
    FakeSummaryReadSide readSide;
    summary::SummaryCountTotalsRepositoryImpl repository(readSide, session);
    const auto signedOut = runTask(repository.getTotalAssetCounts(core::CountType::assets));
    ASSERT_FALSE(signedOut.has_value());
    EXPECT_EQ(signedOut.error(), core::Failure::generic(QStringLiteral("User not authenticated")));

    session.updateUser(member(QStringLiteral("member-1"), QStringLiteral("owner-1")));
    const auto totals = runTask(repository.getTotalAssetCounts(core::CountType::assets));
    ASSERT_TRUE(totals.has_value());
    EXPECT_EQ(*totals, (summary::SummaryCountTotalsEntity {1, 2, 3, 12, 4, core::CountType::assets}));
    // The whole list is compared, so its single entry also shows that the signed-out request above
    // never reached the read side.
    EXPECT_EQ(readSide.calls, QStringList {QStringLiteral("totals 0 owner-1 member-1")});

    readSide.fail = true;
    const auto failed = runTask(repository.getTotalAssetCounts(core::CountType::assets));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(),
        core::Failure::server(QStringLiteral("Failed to get total asset counts: database is locked")));
}

TEST(SummaryCountModels, JsonFormsCarryTheUpperCaseKindAndCountType)
{
    properties::SummaryCountModel model;
    model.propertyId = QStringLiteral("b-1");
    model.propertyType = core::PropertyType::building;
    model.propertyCounts = {{QStringLiteral("rooms"), 12}};
    const core::OrderedJson json = model.toJson();
    // Compared as text, so the order of the keys matters as well as their values. A missing parent
    // is written as null instead of being left out.
    EXPECT_EQ(json.dump(),
        R"({"property_id":"b-1","property_type":"BUILDING","property_counts":{"rooms":12},"parent_id":null})");
    EXPECT_EQ(properties::SummaryCountModel::fromJson(json), model);
    summary::SummaryCountTotalsModel totals;
    totals.totalRooms = 5;
    // The count type was not set above, so "ASSETS" is the default. The other untouched totals are
    // written as zeros.
    EXPECT_EQ(totals.toJson().dump(),
        R"({"total_sites":0,"total_buildings":0,"total_floors":0,"total_rooms":5,"total_tenants":0,"total_count_type":"ASSETS"})");
    EXPECT_EQ(summary::SummaryCountTotalsModel::fromJson(totals.toJson()), totals);
}

// Use cases whose reads wait until the test lets them answer, one by one, in any order.
class HeldTotals final : public summary::GetTotalSummaryCountsUseCase {
public:
    // The base class needs a repository, but the override of call() does not use it.
    explicit HeldTotals(summary::TotalSummaryRepository &repository)
        : GetTotalSummaryCountsUseCase(repository)
    {
    }
    // Each call gets its own gate and answer slot and queues them before it suspends, so the
    // length of waiting is the number of reads still unanswered.
    QCoro::Task<core::Result<summary::SummaryCountTotalsEntity>> call(core::CountType) override
    {
        auto gate = std::make_shared<leasetest::Gate>();
        // Shared between the queue and the suspended coroutine: answer() drops the queue's entry
        // while the coroutine still has to read the slot. The value set here is a placeholder that
        // answer() overwrites.
        auto answer = std::make_shared<core::Result<summary::SummaryCountTotalsEntity>>(
            summary::SummaryCountTotalsEntity {});
        waiting.push_back({gate, answer});
        co_await gate->wait();
        co_return *answer;
    }
    // Answers the n-th waiting read (0: the oldest).
    void answer(size_t n, core::Result<summary::SummaryCountTotalsEntity> value)
    {
        // Copies the two pointers, so they outlive the erase below. With no n-th read waiting,
        // at() throws and the test fails instead of touching memory outside the queue.
        auto [gate, answer] = waiting.at(n);
        // Taking an entry out moves the later ones down by one: after answer(0) the next oldest
        // read is again number 0.
        waiting.erase(waiting.begin() + qsizetype(n));
        *answer = std::move(value);
        // Opened last, because the coroutine copies the slot as soon as it goes on; the value must
        // be in place by then.
        gate->open();
    }
    std::deque<std::pair<std::shared_ptr<leasetest::Gate>,
        std::shared_ptr<core::Result<summary::SummaryCountTotalsEntity>>>>
        waiting;
};

// Exists to satisfy the constructor of HeldTotals, which overrides the call that would have used
// it.
class NoTotals final : public summary::TotalSummaryRepository {
public:
    QCoro::Task<core::Result<summary::SummaryCountTotalsEntity>> getTotalAssetCounts(core::CountType) override
    {
        co_return summary::SummaryCountTotalsEntity {};
    }
};

// Only the rooms differ between calls, so a number such as 13 tells which answer a recorded state
// came from.
summary::SummaryCountTotalsEntity summaryTotals(qint64 rooms)
{
    return summary::SummaryCountTotalsEntity {1, 1, 1, rooms, 0, core::CountType::assets};
}

class TotalSummaryBlocTest : public ::testing::Test {
protected:
    // Runs before a test body builds its bloc, so the bloc starts with a landlord already signed
    // in.
    void SetUp() override { m_session.updateUser(landlord(QStringLiteral("owner-1"))); }

    // Keeps a copy of the state at each signal, so short-lived states such as loading stay visible
    // afterwards. Call it before the first request. The bloc is also the connection's context, so
    // the connection ends with it.
    void recordStates(summary::TotalSummaryBloc &bloc)
    {
        QObject::connect(&bloc, &core::ControllerBase::stateChanged, &bloc,
            [this, &bloc] { states.push_back(bloc.state()); });
    }
    // Drains the loop after notifying, so a reload set off by the change is already in waiting
    // when this returns.
    void changeData(core::DataType type)
    {
        m_notifier.notifyBatch({type}, QStringLiteral("test"));
        drainEvents();
    }

    // Members are built in the order declared: the clock has to precede the notifier and the
    // repository the use case, since each is handed to the next. Blocs live in the test bodies and
    // so are gone before these are destroyed.
    core::FakeClock m_clock {core::DateTime::utc(2025, 3, 10, 9, 0)};
    core::UserSession m_session;
    core::DataChangeNotifier m_notifier {m_clock};
    NoTotals m_repository;
    HeldTotals m_useCase {m_repository};
    std::vector<summary::TotalSummaryState> states;
};

// Follows one bloc through its first load, a change it ignores, a quiet reload and a failed
// reload, with the recorded states as evidence.
TEST_F(TotalSummaryBlocTest, TotalsLoadOnRequestAndReloadQuietlyOnPropertyLeaseOrTenantChanges)
{
    summary::TotalSummaryBloc bloc(m_useCase, m_session, m_notifier);
    recordStates(bloc);
    changeData(core::DataType::property);
    EXPECT_TRUE(m_useCase.waiting.empty()) << "a change before the first request loads nothing";

    // The true flag asks for a loading state, seen below as states[0]. The next test passes false
    // and records no loading state.
    bloc.add(summary::GetTotalSummaryCounts {core::CountType::assets, true, std::nullopt});
    // No drain is needed before this: add() has already started the read, or at() in answer()
    // would throw.
    m_useCase.answer(0, summaryTotals(12));
    drainEvents();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], summary::TotalSummaryState(summary::TotalSummaryLoading {}));
    EXPECT_EQ(states[1], summary::TotalSummaryState(summary::TotalSummaryLoaded {summaryTotals(12)}));

    changeData(core::DataType::log);
    EXPECT_TRUE(m_useCase.waiting.empty()) << "logs alone change no totals";
    changeData(core::DataType::tenant);
    ASSERT_EQ(m_useCase.waiting.size(), 1u);
    m_useCase.answer(0, summaryTotals(13));
    drainEvents();
    // A loading request while totals are shown goes straight to the new totals.
    bloc.add(summary::GetTotalSummaryCounts {core::CountType::assets, true, std::nullopt});
    m_useCase.answer(
        0, core::fail(core::Failure::server(QStringLiteral("Failed to get total asset counts: locked"))));
    drainEvents();
    // Two states were added since the first load, 13 rooms and then the error. Neither the tenant
    // reload nor the second request, despite its true flag, went through loading.
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[2], summary::TotalSummaryState(summary::TotalSummaryLoaded {summaryTotals(13)}));
    EXPECT_EQ(states[3],
        summary::TotalSummaryState(
            summary::TotalSummaryError {QStringLiteral("Failed to get total asset counts: locked")}));
}

// Uses the held reads to answer out of order, which is how a slow old read would overtake a newer
// one in real use.
TEST_F(TotalSummaryBlocTest, OnlyTheNewestRequestEmitsAndAScopeChangeReloadsOrResets)
{
    summary::TotalSummaryBloc bloc(m_useCase, m_session, m_notifier);
    recordStates(bloc);
    bloc.add(summary::GetTotalSummaryCounts {core::CountType::assets, false, std::nullopt});
    bloc.add(summary::GetTotalSummaryCounts {core::CountType::assets, false, std::nullopt});
    ASSERT_EQ(m_useCase.waiting.size(), 2u) << "requests run side by side";
    // The newer read answers first with 2 rooms. The older one then answers with 1, and that late
    // result must be dropped, leaving a single state.
    m_useCase.answer(1, summaryTotals(2));
    m_useCase.answer(0, summaryTotals(1));
    drainEvents();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], summary::TotalSummaryState(summary::TotalSummaryLoaded {summaryTotals(2)}));

    // A read still out when the workspace changes never shows: the clear reloads for the new scope.
    changeData(core::DataType::lease);
    ASSERT_EQ(m_useCase.waiting.size(), 1u);
    m_session.updateUser(member(QStringLiteral("member-1"), QStringLiteral("owner-2")));
    drainEvents();
    // The old workspace's read cannot be taken back, so it still waits beside the new one.
    ASSERT_EQ(m_useCase.waiting.size(), 2u);
    // The first call removes the old read, so the second 0 means the new workspace's read. The 99
    // must not appear in any state.
    m_useCase.answer(0, summaryTotals(99));
    m_useCase.answer(0, summaryTotals(3));
    drainEvents();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1], summary::TotalSummaryState(summary::TotalSummaryLoaded {summaryTotals(3)}));

    m_session.updateUser(std::nullopt);
    drainEvents();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[2], summary::TotalSummaryState(summary::TotalSummaryInitial {}));
    // Signing out resets the state without starting a read, as there is no workspace left to read
    // for.
    EXPECT_TRUE(m_useCase.waiting.empty());
}

// Unlike HeldTotals this one answers without waiting. It logs what was asked, then returns either
// the set failure or one entity with the current value of rooms.
class HeldCounts final : public summary::GetSummaryCountsUseCase {
public:
    explicit HeldCounts(summary::SummaryRepository &repository) : GetSummaryCountsUseCase(repository) { }
    QCoro::Task<core::Result<std::vector<summary::SummaryCountEntity>>> call(
        core::PropertyType kind, std::optional<QString> propertyId) override
    {
        // Only a missing id is logged as "*"; an empty one would leave nothing after the space.
        // The two can therefore be told apart in asked.
        asked << core::enumName(kind) + QLatin1Char(' ') + propertyId.value_or(QStringLiteral("*"));
        if (failWith)
            co_return core::fail(core::Failure::server(*failWith));
        // A request for a whole kind succeeds with no entities, so it adds no key to the bloc's
        // counts although the bloc still tracks it.
        if (!propertyId)
            co_return std::vector<summary::SummaryCountEntity> {};
        summary::SummaryCountEntity entity;
        entity.propertyId = *propertyId;
        entity.propertyType = kind;
        entity.propertyCounts = {{QStringLiteral("rooms"), rooms}};
        co_return std::vector<summary::SummaryCountEntity> {entity};
    }
    QStringList asked;
    qint64 rooms = 1;
    std::optional<QString> failWith;
};

class NoCounts final : public summary::SummaryRepository {
public:
    QCoro::Task<core::Result<std::vector<summary::SummaryCountEntity>>> getAssetCounts(
        core::PropertyType, std::optional<QString>) override
    {
        co_return std::vector<summary::SummaryCountEntity> {};
    }
};

// Drives one bloc from three sides: data changes through the notifier, the logout event through
// the bus, and a user change through the session.
TEST(SummaryBlocTest, TrackedPropertiesAreReadAgainOnChangesAndForgottenOnSignOutOrScopeChange)
{
    core::FakeClock clock {core::DateTime::utc(2025, 3, 10, 9, 0)};
    core::UserSession session;
    session.updateUser(landlord(QStringLiteral("owner-1")));
    core::DataChangeNotifier notifier {clock};
    core::EventBus bus;
    NoCounts repository;
    HeldCounts useCase {repository};
    summary::SummaryBloc bloc(useCase, session, notifier, bus);
    // Any state other than loaded gives an empty map, so a later check for one entry also proves
    // that the bloc is still in the loaded state.
    auto counts = [&] {
        const auto *loaded = std::get_if<summary::SummaryLoaded>(&bloc.state());
        return loaded ? loaded->counts : QMap<QString, summary::SummaryCountEntity> {};
    };

    bloc.add(summary::GetPropertyCounts {core::PropertyType::building, QStringLiteral("b-1")});
    bloc.add(summary::GetPropertyCounts {core::PropertyType::floor, std::nullopt});
    drainEvents();
    EXPECT_EQ(counts().keys(), QStringList {QStringLiteral("b-1")});

    // Changed from 1 so that a value of 7 below can only come from a fresh read.
    useCase.rooms = 7;
    useCase.asked.clear();
    notifier.notifyBatch({core::DataType::log}, QStringLiteral("test"));
    drainEvents();
    EXPECT_TRUE(useCase.asked.isEmpty());
    notifier.notifyBatch({core::DataType::lease}, QStringLiteral("test"));
    drainEvents();
    // Both requests are repeated, including the floor one that returned nothing. The list is
    // compared in order, and that order is not the one in which the requests were made.
    EXPECT_EQ(useCase.asked, (QStringList {QStringLiteral("floor *"), QStringLiteral("building b-1")}));
    EXPECT_EQ(counts().value(QStringLiteral("b-1")).propertyCounts.value(QStringLiteral("rooms")), 7);

    // An authentication failure changes nothing; any other shows.
    useCase.failWith = QStringLiteral("Failed to compute asset counts: User not authenticated");
    notifier.notifyBatch({core::DataType::property}, QStringLiteral("test"));
    drainEvents();
    EXPECT_EQ(counts().size(), 1);
    useCase.failWith = QStringLiteral("Failed to compute asset counts: disk I/O error");
    notifier.notifyBatch({core::DataType::property}, QStringLiteral("test"));
    drainEvents();
    // The earlier counts give way to the error, which carries the failure's full text.
    EXPECT_EQ(bloc.state(), summary::SummaryState(summary::SummaryError {*useCase.failWith}));
    useCase.failWith.reset();

    // The session still has its user here, so the clear is caused by the event alone. It also
    // replaces the error with an empty loaded state.
    bus.publish(core::UserLoggedOutEvent {});
    drainEvents();
    EXPECT_EQ(bloc.state(), summary::SummaryState(summary::SummaryLoaded {}));
    useCase.asked.clear();
    notifier.notifyBatch({core::DataType::property}, QStringLiteral("test"));
    drainEvents();
    EXPECT_TRUE(useCase.asked.isEmpty()) << "nothing is tracked after the clear";

    // An empty id is the whole kind, fetched as the whole kind.
    useCase.asked.clear();
    bloc.add(summary::GetPropertyCounts {core::PropertyType::floor, QString()});
    drainEvents();
    // The log would show "floor " for an empty id, so the star proves that the bloc turned it into
    // a missing id before asking.
    EXPECT_EQ(useCase.asked, QStringList {QStringLiteral("floor *")});

    bloc.add(summary::GetPropertyCounts {core::PropertyType::building, QStringLiteral("b-1")});
    drainEvents();
    // The counts of b-1 are loaded by now, so the empty state below is a real clear. The member
    // belongs to owner-1, the id signed in before: a change of user is enough, even without
    // another owner.
    session.updateUser(member(QStringLiteral("member-1"), QStringLiteral("owner-1")));
    drainEvents();
    EXPECT_EQ(bloc.state(), summary::SummaryState(summary::SummaryLoaded {}));
}

} // namespace summarytest
