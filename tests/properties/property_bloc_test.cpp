// The property controller: writes on behalf of the screens, each answer in its asker's scope, the
// bulk blueprints of new levels and rooms, and the property logs controller.

#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/properties/domain/property_error.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/controllers/property/property_bulk_blueprints.h"
#include "features/properties/presentation/controllers/property_logs/property_log_bloc.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace propblocs {

using leasetest::landlord;
using leasetest::member;
using namespace std::chrono_literals;
using propfakes::failureWith;
using propfakes::FakePropertyRepository;
using propfakes::Gate;
using propfakes::named;

// Fixture around one controller with a landlord already signed in. Each state the controller
// signals is copied into states, and events mixes finished operations with delivered batches in
// the order they happen, so a test can check what came before what.
class PropertyBlocTest : public ::testing::Test {
protected:
    // The user is signed in before the controller is built, and the recorders are connected last,
    // so states begins empty and holds just what a test's own events cause.
    PropertyBlocTest()
    {
        session.updateUser(landlord(QStringLiteral("owner-1")));
        bloc = std::make_unique<catalogue::PropertyBloc>(repository, session, notifier);
        QObject::connect(
            bloc.get(), &core::ControllerBase::stateChanged, [this] { states.push_back(bloc->state()); });
        // A batch without a source is written as "batch -". The subscription is kept in a member
        // so that it lasts as long as the test.
        batches = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
            events << QStringLiteral("batch %1").arg(batch.source.value_or(QStringLiteral("-")));
        });
        // This is a second slot on the same signal. Qt runs slots in the order they were
        // connected, so states already holds the finished operation here. The log generation is
        // read at this very moment: a 1 in the text means the change was published before the
        // answer went out.
        QObject::connect(bloc.get(), &core::ControllerBase::stateChanged, [this] {
            if (std::holds_alternative<catalogue::PropertyOperationDone>(bloc->state()))
                events << QStringLiteral("done after %1 log changes")
                              .arg(notifier.generationFor(core::DataType::log));
        });
    }

    // Gives the newest state as S. If it holds another kind, the expectation prints the index it
    // does hold and std::get throws, which ends the test. The reference points into states, so
    // read it before the next event is added: another push may move the elements.
    template<class S>
    const S &last() const
    {
        EXPECT_FALSE(states.empty());
        EXPECT_TRUE(std::holds_alternative<S>(states.back())) << states.back().index();
        return std::get<S>(states.back());
    }

    // Members are destroyed from the bottom up, so the controller goes before the repository,
    // session and notifier it was built on. Keep these three above it.
    FakePropertyRepository repository;
    core::UserSession session;
    core::DataChangeNotifier notifier;
    std::unique_ptr<catalogue::PropertyBloc> bloc;
    std::vector<catalogue::PropertyState> states;
    QStringList events;
    core::Subscription batches;
};

TEST_F(PropertyBlocTest, CreateAnswersInItsScopeWithTheNewId)
{
    // The property goes in without an id; the id checked below comes back with the answer.
    bloc->add(catalogue::PropertyCreate {named({}, QStringLiteral("Bole Site"), QStringLiteral("site")),
        std::nullopt, QStringLiteral("details-7")});
    ASSERT_TRUE(
        waitUntil([&] { return std::holds_alternative<catalogue::PropertyOperationDone>(bloc->state()); }));
    // Loading, then done, and nothing between or after. Both carry the asker's scope, which is how
    // a screen can tell its own answer from another's.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(std::get<catalogue::PropertyLoading>(states[0]).scope, QStringLiteral("details-7"));
    const auto &done = last<catalogue::PropertyOperationDone>();
    EXPECT_EQ(done.propertyId, QStringLiteral("new-1"));
    ASSERT_TRUE(done.createdProperty);
    EXPECT_EQ(done.createdProperty->propertyId, QStringLiteral("new-1"));
    EXPECT_EQ(done.createdProperty->propertyName, QStringLiteral("Bole Site"));
    EXPECT_EQ(done.scope, QStringLiteral("details-7"));
    EXPECT_EQ(notifier.generationFor(core::DataType::property), 1);
}

TEST_F(PropertyBlocTest, WritesWithNobodySignedInFailAndCallNothing)
{
    // Signing out may itself make the controller signal a state, so the list is cleared before the
    // writes are tried.
    session.updateUser(std::nullopt);
    states.clear();
    bloc->add(catalogue::PropertyCreate {
        named({}, QStringLiteral("A"), QStringLiteral("site")), {}, QStringLiteral("s")});
    // Read without waiting: the refusal has to come inside add, before anything asynchronous
    // starts. The three refusals have different texts: this one for a creation, then "User not
    // authenticated." with a full stop for a deletion and without it for a load.
    EXPECT_EQ(last<catalogue::PropertyError>().message, QStringLiteral("User not found"));
    // The card's flag is not the only guard of a deletion: the controller refuses it too.
    bloc->add(catalogue::PropertyDelete {QStringLiteral("s-1"), QStringLiteral("main_catalogue"), false});
    EXPECT_EQ(last<catalogue::PropertyError>().message, QStringLiteral("User not authenticated."));
    EXPECT_EQ(last<catalogue::PropertyError>().scope, QStringLiteral("main_catalogue"));
    bloc->add(catalogue::PropertyGetByUserId {});
    EXPECT_EQ(last<catalogue::PropertyError>().message, QStringLiteral("User not authenticated"));
    // The refusals come before the repository is reached, not from it.
    EXPECT_TRUE(repository.calls.isEmpty()) << repository.calls.join(", ").toStdString();
}

TEST_F(PropertyBlocTest, FailureTextsAreMappedForTheUser)
{
    const QString update = QStringLiteral("Tavenor could not save this property because the local database "
                                          "needs an update. Restart Tavenor once "
                                          "and try again. Your existing property data has not been deleted.");
    const QString storage = QStringLiteral(
        "Tavenor could not save this property to local storage. Please restart the app and try again.");
    // The phrases are found in any case and anywhere in the text: "No Such Column" in the middle
    // of a sentence gives the update message. A text of blanks gets the general message, and one
    // with no known phrase is shown as it is, trimmed at both ends.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("table properties has No Such Column: area"), update},
        {QStringLiteral("SQL logic error"), update},
        {QStringLiteral("table x has no column named y"), update},
        {QStringLiteral("SqliteException: disk full"), storage},
        {QStringLiteral("   "), QStringLiteral("Could not complete the property operation.")},
        {QStringLiteral("  Property access is unavailable. "),
            QStringLiteral("Property access is unavailable.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(catalogue::PropertyBloc::userFacingPropertyError(c.text), c.shown) << c.text.toStdString();

    // The same mapping must also be applied to what a real operation reports. "no such table" is
    // one more phrase that leads to the update message. The state is read with no wait, so the
    // failing deletion has to finish inside add.
    repository.failure = failureWith(QStringLiteral("no such table: properties"));
    bloc->add(catalogue::PropertyDelete {QStringLiteral("s-1"), QStringLiteral("main_catalogue"), true});
    EXPECT_EQ(last<catalogue::PropertyError>().message, update);
}

// A Receive that reached no backend says so in the user's words; the network layer's text is for
// the log.
TEST_F(PropertyBlocTest, AReceiveWithoutConnectionIsToldInTheUsersWords)
{
    // The failure's kind, network, has to decide the message here; its text must not come through.
    repository.failure = core::Failure::network(QStringLiteral("Connection refused"));
    bloc->add(
        catalogue::PropertyGetByUserId {std::nullopt, std::nullopt, QStringLiteral("main_catalogue"), true});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<catalogue::PropertyError>(bloc->state()); }));
    const catalogue::PropertyError &error = last<catalogue::PropertyError>();
    // The translated text is compared first, then its English beginning. The second check is
    // needed because a lookup that returned the same wrong text on both sides would satisfy the
    // first.
    EXPECT_EQ(error.message, SlangUtils::tr(QStringLiteral("cloudReceiveOffline")));
    EXPECT_TRUE(error.message.startsWith(QStringLiteral("No internet connection.")))
        << error.message.toStdString();
    EXPECT_EQ(error.scope, QStringLiteral("main_catalogue"));
}

TEST_F(PropertyBlocTest, TwoEqualLoadsShowOneLoadingAndOneLoaded)
{
    // The closed gate keeps the first load unfinished, so the second one starts while it is still
    // running.
    repository.gate.open = false;
    bloc->add(catalogue::PropertyGetByUserId {
        QStringLiteral("p"), QStringLiteral("site"), QStringLiteral("excel_import_sites"), false});
    bloc->add(catalogue::PropertyGetByUserId {
        QStringLiteral("p"), QStringLiteral("site"), QStringLiteral("excel_import_sites"), false});
    repository.gate.open = true;
    // Waiting for two calls as well as for idle makes sure that both loads reached the repository
    // and ended. The loads are not merged there, yet two states are signalled instead of four.
    ASSERT_TRUE(waitUntil([&] { return repository.calls.size() == 2 && bloc->isIdle(); }));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<catalogue::PropertyLoading>(states[0]));
    const auto &loaded = last<catalogue::PropertyLoaded>();
    EXPECT_EQ(loaded.properties.size(), 1u);
    EXPECT_EQ(loaded.scope, QStringLiteral("excel_import_sites"));
}

TEST_F(PropertyBlocTest, ALoadOutlivedByItsAccountEmitsNothingAfterTheReset)
{
    // The load is held at the gate while the account changes, so its answer belongs to owner-1 but
    // arrives under owner-2.
    repository.gate.open = false;
    bloc->add(catalogue::PropertyGetByUserId {});
    session.updateUser(landlord(QStringLiteral("owner-2")));
    // The reset happens inside updateUser, without a turn of the event loop.
    EXPECT_TRUE(std::holds_alternative<catalogue::PropertyInitial>(bloc->state()));
    repository.gate.open = true;
    // Idle means the late answer has come in and been dealt with. Checking before that would prove
    // nothing about it.
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
    EXPECT_TRUE(std::holds_alternative<catalogue::PropertyInitial>(bloc->state()));
}

TEST_F(PropertyBlocTest, EveryAddRequestIsANewNavigation)
{
    // The same parent and type are asked for twice on purpose. The growing requestId is what sets
    // the second state apart from the first, so it is signalled again and the screen can open once
    // more.
    bloc->add(catalogue::AddPropertyRequested {QStringLiteral("b-1"), core::PropertyType::floor});
    EXPECT_EQ(last<catalogue::NavigateToCreateProperty>().requestId, 1);
    bloc->add(catalogue::AddPropertyRequested {QStringLiteral("b-1"), core::PropertyType::floor});
    EXPECT_EQ(last<catalogue::NavigateToCreateProperty>().requestId, 2);
    EXPECT_EQ(states.size(), 2u);
}

TEST_F(PropertyBlocTest, EditFillsAMissingUserIdWithTheSignedInUser)
{
    bloc->add(catalogue::PropertyEdit {
        named(QStringLiteral("r-1"), QStringLiteral("101"), QStringLiteral("room"))});
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
    // The property was sent without a user id; owner-1 in the recorded call was filled in from the
    // session before the repository was asked.
    EXPECT_EQ(repository.calls, QStringList {QStringLiteral("edit r-1 of owner-1")});
    EXPECT_EQ(last<catalogue::PropertyOperationDone>().propertyId, QStringLiteral("r-1"));
}

TEST_F(PropertyBlocTest, DeletePublishesOneCascadeBatchBeforeItsAnswer)
{
    bloc->add(catalogue::PropertyDelete {QStringLiteral("b-1"), QStringLiteral("main_catalogue"), true});
    // Two events are awaited because the answer and the delivery of the batch come on different
    // turns of the loop.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(repository.calls, QStringList {QStringLiteral("delete b-1 1")});
    // Published (one generation of every kind) when the answer comes; delivered on the loop after.
    EXPECT_EQ(events.first(), QStringLiteral("done after 1 log changes"));
    EXPECT_EQ(events.last(), QStringLiteral("batch property-cascade-delete"));
    // Each kind stands at generation 1, so one deletion counts as one change for properties,
    // leases and tenants alike, however many records the cascade touches.
    for (const auto type : {core::DataType::property, core::DataType::lease, core::DataType::tenant})
        EXPECT_EQ(notifier.generationFor(type), 1);
    EXPECT_EQ(last<catalogue::PropertyOperationDone>().operationType, core::OperationType::delete_);
}

TEST_F(PropertyBlocTest, OwnerFailuresReachTheScreenThatAsked)
{
    // This text has none of the phrases that the error mapping replaces, so it has to reach the
    // screen word for word.
    repository.failure = failureWith(QStringLiteral("Only one primary owner is allowed."));
    bloc->add(catalogue::PropertyAddOwner {QStringLiteral("s-1"),
        properties::PropertyOwner::create(QStringLiteral("Abebe")), QStringLiteral("details-3")});
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
    EXPECT_EQ(last<catalogue::PropertyError>().scope, QStringLiteral("details-3"));
    EXPECT_EQ(last<catalogue::PropertyError>().message, QStringLiteral("Only one primary owner is allowed."));
    // The fake goes on failing until its failure is reset, so the second try needs this to
    // succeed.
    repository.failure.reset();
    bloc->add(catalogue::PropertyAddOwner {
        QStringLiteral("s-1"), properties::PropertyOwner::create(QStringLiteral("Abebe"))});
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
    // Adding an owner is reported as an update of the property. An event sent without a scope is
    // answered without one.
    EXPECT_EQ(last<catalogue::PropertyOperationDone>().operationType, core::OperationType::update);
    EXPECT_EQ(last<catalogue::PropertyOperationDone>().scope, std::nullopt);
}

TEST_F(PropertyBlocTest, BulkCreationStopsBeforeStoringWhenSomethingIsWrong)
{
    const auto building = named(QStringLiteral("b-1"), QStringLiteral("Tower"), QStringLiteral("building"));
    // Each case starts from the same good context, a building without children, and arrange then
    // spoils one thing, or the event itself is what is wrong. With 2 floors and no basements, for
    // example, two room counts are needed and {3} gives one.
    const struct {
        const char *name;
        std::function<void()> arrange;
        catalogue::PropertyEvent event;
        QString message;
    } cases[] = {
        {"account changed during the context read",
            [&] {
                // The hook switches the account in the middle of the operation, after the event
                // was accepted for owner-1. The controller therefore has to look at the user again
                // after the read and before it stores.
                repository.onContextRead = [&] { session.updateUser(landlord(QStringLiteral("owner-9"))); };
            },
            catalogue::PropertyBulkCreateRooms {QStringLiteral("b-1"), 2, QStringLiteral("main_catalogue")},
            QStringLiteral("Account changed. Creation stopped.")},
        {"parent is no longer a floor", [] {},
            catalogue::PropertyBulkCreateRooms {QStringLiteral("b-1"), 2, QStringLiteral("main_catalogue")},
            QStringLiteral("The selected parent is no longer a floor.")},
        {"nothing to create", [] {},
            catalogue::PropertyBulkCreateFloors {
                QStringLiteral("b-1"), 0, 0, {}, QStringLiteral("main_catalogue")},
            QStringLiteral("Could not generate properties for creation.")},
        {"room counts disagree", [] {},
            catalogue::PropertyBulkCreateFloors {
                QStringLiteral("b-1"), 2, 0, {3}, QStringLiteral("main_catalogue")},
            QStringLiteral("Exception: Mismatch between floor count and roomsPerFloor list length.")},
        {"context read failed",
            [&] {
                repository.failure = failureWith(QStringLiteral("The selected parent no longer exists."));
            },
            catalogue::PropertyBulkCreateFloors {
                QStringLiteral("b-1"), 1, 0, {1}, QStringLiteral("main_catalogue")},
            QStringLiteral("The selected parent no longer exists.")},
        {"plans break the batch rules", [] {},
            catalogue::PropertyBulkCreateHierarchy {
                {}, std::nullopt, {}, {}, 0, 0, {}, QStringLiteral("main_catalogue")},
            QStringLiteral("Bad state: bulkBuildingLimit")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves owner-9 signed in, so the user is put back along with the context,
        // the failure and the hook. This must come before arrange, or it would undo the case's own
        // set-up.
        session.updateUser(landlord(QStringLiteral("owner-1")));
        repository.context = {{}, building};
        repository.failure.reset();
        repository.onContextRead = nullptr;
        c.arrange();
        bloc->add(c.event);
        ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
        // The states are not cleared between cases. The expected messages all differ, so an error
        // left by the case before cannot pass for this one.
        EXPECT_EQ(last<catalogue::PropertyError>().message, c.message);
        EXPECT_EQ(last<catalogue::PropertyError>().scope, QStringLiteral("main_catalogue"));
        EXPECT_TRUE(repository.bulkCalls.empty());
    }
}

TEST_F(PropertyBlocTest, BulkFloorsAreBuiltFromTheBuildingsPresentLevels)
{
    // The types are written in mixed case, "FLOOR" and "Building", and must still be recognised.
    // The room among the children is no level. Ground and 1st are taken, so the one new floor
    // becomes the 2nd.
    repository.context
        = {{named(QStringLiteral("f0"), QStringLiteral("Ground Floor"), QStringLiteral("floor")),
               named(QStringLiteral("f1"), QStringLiteral("1st Floor"), QStringLiteral("FLOOR")),
               named(QStringLiteral("r1"), QStringLiteral("001"), QStringLiteral("room"))},
            named(QStringLiteral("b-1"), QStringLiteral("Tower"), QStringLiteral("Building"))};
    bloc->add(catalogue::PropertyBulkCreateFloors {
        QStringLiteral("b-1"), 1, 0, {1}, QStringLiteral("main_catalogue")});
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
    ASSERT_EQ(repository.bulkCalls.size(), 1u);
    // Floor and room are stored in a single call, the parent ahead of its child.
    ASSERT_EQ(repository.bulkCalls[0].size(), 2u);
    EXPECT_EQ(repository.bulkCalls[0][0].propertyName, QStringLiteral("2nd Floor"));
    EXPECT_EQ(repository.bulkCalls[0][1].propertyName, QStringLiteral("201"));
    // The new floor has no id yet, so its room points to it by a key made of the building's id, an
    // underscore and the floor's name.
    EXPECT_EQ(repository.bulkCalls[0][1].parentId, QStringLiteral("b-1_2nd Floor"));
    const auto &done = last<catalogue::PropertyOperationDone>();
    // An answer for several properties names none of them.
    EXPECT_EQ(done.propertyId, std::nullopt);
    EXPECT_EQ(done.createdProperty, std::nullopt);
}

// Keeps the order of the list, so comparing the joined names checks the order of creation too.
QStringList namesOf(const std::vector<properties::Property> &list)
{
    QStringList names;
    for (const auto &property : list)
        names << property.propertyName;
    return names;
}

TEST(PropertyBulkBlueprints, NewLevelsFollowTheExistingOnes)
{
    const struct {
        const char *name;
        QStringList existing;
        int floors;
        int basements;
        // Counts run from the deepest new basement up to the highest new floor, while the result
        // lists Basement 1 before Basement 2. In the empty building, {4, 1, 2, 2, 1} gives
        // Basement 2 four rooms, Basement 1 one, Ground two, 1st two and 2nd one.
        QList<int> rooms;
        // A new level follows the highest number present, not the number of levels: after Ground
        // and 10th comes the 11th. A room's name is the level's number and a two-digit count, so
        // the first room is 001 on the ground floor, 1101 on the 11th and B201 in Basement 2.
        QString expected;
    } cases[] = {
        {"above ground and one basement deeper", {"Ground Floor", "1st Floor", "Basement 1"}, 2, 1, {2, 3, 3},
            "Basement 2,B201,B202,2nd Floor,201,202,203,3rd Floor,301,302,303"},
        {"an empty building", {}, 3, 2, {4, 1, 2, 2, 1},
            "Basement 1,B101,Basement 2,B201,B202,B203,B204,Ground Floor,001,002,1st Floor,101,102,2nd "
            "Floor,201"},
        {"only basements so far", {"Basement 1"}, 1, 0, {1}, "Ground Floor,001"},
        {"a level without a number is left out of the count", {"Roof"}, 1, 0, {0}, "Ground Floor"},
        {"a level without a number above numbered ones", {"Ground Floor", "Mezzanine", "1st Floor"}, 1, 0,
            {1}, "2nd Floor,201"},
        {"the deeper new basement takes the first count", {}, 0, 2, {5, 3},
            "Basement 1,B101,B102,B103,Basement 2,B201,B202,B203,B204,B205"},
        {"up to the 12th", {"Ground Floor", "10th Floor"}, 2, 0, {1, 1}, "11th Floor,1101,12th Floor,1201"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = catalogue::PropertyBulkBlueprints::floors(
            QStringLiteral("b"), c.existing, c.floors, c.basements, c.rooms);
        EXPECT_EQ(namesOf(list).join(','), c.expected);
        for (const auto &property : list) {
            // Blueprints carry no id and start out unlisted, whatever their level.
            EXPECT_FALSE(property.propertyId);
            EXPECT_FALSE(property.isPubliclyListed);
        }
    }
}

TEST(PropertyBulkBlueprints, NewRoomsNumberOnFromTheFloorsOwnScheme)
{
    // Numbering goes on from the highest number found and fills no gaps: 201, 202 and 215 lead to
    // 216. Names that don't fit, such as "Office" or "B1x", are passed over, while "M-7" counts as
    // 7 and gives 008. After 299 the count grows to three digits behind the floor's 2, which makes
    // 2100.
    const struct {
        QString floor;
        QStringList existing;
        int rooms;
        QString expected;
    } cases[] = {
        {"2nd Floor", {"201", "202", "215"}, 2, "216,217"},
        {"Mezzanine", {"M-7", "Office"}, 2, "008,009"},
        {"Ground Floor", {"001", "002", "0A"}, 1, "003"},
        {"Basement 1", {"B101", "B1x"}, 2, "B102,B103"},
        {"2nd Floor", {"299"}, 1, "2100"},
        {"3rd Floor", {}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.floor.toStdString());
        const auto list
            = catalogue::PropertyBulkBlueprints::rooms(QStringLiteral("f"), c.floor, c.existing, c.rooms);
        // With no rooms asked for, the list is empty and joins to an empty text.
        EXPECT_EQ(namesOf(list).join(','), c.expected);
        for (const auto &property : list)
            EXPECT_EQ(property.parentId, QStringLiteral("f"));
    }
}

// --- property logs ---

class FakeLogRepository final : public properties::PropertyLogRepository {
public:
    // The call is noted before any waiting, so calls shows a load that is still held. The failure
    // flag and the logs are read after the wait, as they stand when the id is released.
    QCoro::Task<core::Result<std::vector<properties::PropertyLog>>> getLogs(
        std::optional<QString> propertyId) override
    {
        const QString id = propertyId.value_or(QString());
        calls << id;
        // Sleeping in short steps hands control back to the event loop, so the test can start
        // another load or release this one meanwhile.
        while (held.contains(id))
            co_await QCoro::sleepFor(1ms);
        if (fail)
            co_return std::unexpected(failureWith(QStringLiteral("database is locked")));
        // An id that was never inserted gives an empty list, not a failure.
        co_return logs.value(id);
    }
    // Writes are not noted in calls, so its size is a plain count of reads.
    QCoro::Task<core::Result<properties::PropertyLog>> createLog(properties::PropertyLog log) override
    {
        co_return log;
    }
    QCoro::Task<core::Result<properties::PropertyLog>> updateLog(properties::PropertyLog log) override
    {
        co_return log;
    }
    QCoro::Task<core::Result<void>> deleteLog(QString) override { co_return core::Result<void> {}; }

    QHash<QString, std::vector<properties::PropertyLog>> logs;
    // Ids whose answers are kept back until they are taken out of this set.
    QSet<QString> held;
    QStringList calls;
    bool fail = false;
};

// The amount also makes the log's id, such as "log-7"; a log without an amount uses -1 there,
// while its amount stays unset.
properties::PropertyLog logOf(const QString &propertyId, std::optional<double> amount)
{
    properties::PropertyLog log;
    log.id = QStringLiteral("log-%1").arg(amount.value_or(-1));
    log.propertyId = propertyId;
    log.amount = amount;
    return log;
}

class PropertyLogsBlocTest : public ::testing::Test {
protected:
    PropertyLogsBlocTest() : getLogs(repository), bloc(getLogs, notifier)
    {
        repository.logs.insert(
            QStringLiteral("a"), {logOf("a", 100), logOf("a", std::nullopt), logOf("a", 25.5)});
        repository.logs.insert(QStringLiteral("b"), {logOf("b", 7)});
    }

    // Null in every state but a loaded one. The pointer leads into the controller's current state,
    // so the tests call this afresh after each change instead of keeping it.
    const catalogue::PropertyLogsLoaded *loaded() const
    {
        return std::get_if<catalogue::PropertyLogsLoaded>(&bloc.state());
    }

    // The order matters: members are built from the top down, and the controller takes both the
    // use case and the notifier.
    FakeLogRepository repository;
    properties::GetPropertyLogsUseCase getLogs;
    core::DataChangeNotifier notifier;
    catalogue::PropertyLogsBloc bloc;
};

TEST_F(PropertyLogsBlocTest, TotalsEveryAmountAndAnEmptyListIsZero)
{
    bloc.add(catalogue::LoadPropertyLogs {QStringLiteral("a")});
    ASSERT_TRUE(waitUntil([&] { return loaded() != nullptr; }));
    EXPECT_EQ(loaded()->logs.size(), 3u);
    // 100 + 25.5; the log without an amount is listed among the three but adds nothing.
    EXPECT_DOUBLE_EQ(loaded()->total, 125.5);
    bloc.add(catalogue::LoadPropertyLogs {QStringLiteral("none")});
    // Waiting for a loaded list would be met at once by the one from "a", which may still be
    // showing, so the wait is for idle.
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    ASSERT_NE(loaded(), nullptr);
    EXPECT_TRUE(loaded()->logs.empty());
    EXPECT_DOUBLE_EQ(loaded()->total, 0.0);
}

TEST_F(PropertyLogsBlocTest, AnOlderAnswerNeverShowsAnotherPropertysLogs)
{
    // Property "a" is asked for first but held, so the answer for "b" overtakes it.
    repository.held << QStringLiteral("a");
    bloc.add(catalogue::LoadPropertyLogs {QStringLiteral("a")});
    bloc.add(catalogue::LoadPropertyLogs {QStringLiteral("b")});
    ASSERT_TRUE(waitUntil([&] { return loaded() != nullptr; }));
    // Releasing "a" lets its late answer arrive, and idle then means it was handled. The list of
    // "b" must still be the one shown.
    repository.held.clear();
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    ASSERT_NE(loaded(), nullptr);
    ASSERT_EQ(loaded()->logs.size(), 1u);
    EXPECT_EQ(loaded()->logs[0].propertyId, QStringLiteral("b"));
}

TEST_F(PropertyLogsBlocTest, OnlyLogChangesOverALoadedListReload)
{
    // Never loaded: nothing to reload.
    notifier.notifyBatch({core::DataType::log});
    // Batches are delivered on a later turn of the loop, so the queue has to be emptied before the
    // absence of a reload means anything.
    drainEvents();
    EXPECT_TRUE(repository.calls.isEmpty());

    // A failed load leaves no list to refresh, so a log change after it must not ask again: the
    // count stays at 1.
    repository.fail = true;
    bloc.add(catalogue::LoadPropertyLogs {QStringLiteral("a")});
    ASSERT_TRUE(
        waitUntil([&] { return std::holds_alternative<catalogue::PropertyLogsError>(bloc.state()); }));
    notifier.notifyBatch({core::DataType::log});
    drainEvents();
    EXPECT_EQ(repository.calls.size(), 1);

    repository.fail = false;
    bloc.add(catalogue::LoadPropertyLogs {QStringLiteral("a")});
    ASSERT_TRUE(waitUntil([&] { return loaded() != nullptr; }));
    // A list is now loaded, but a batch without the log kind does not concern it. The count stays
    // at 2, the failed load and the good one.
    notifier.notifyBatch({core::DataType::lease});
    drainEvents();
    EXPECT_EQ(repository.calls.size(), 2);
    // One log entry among other kinds is enough for a reload, which makes the third read.
    notifier.notifyBatch({core::DataType::log, core::DataType::lease});
    ASSERT_TRUE(waitUntil([&] { return repository.calls.size() == 3 && bloc.isIdle(); }));

    // A closed controller must no longer react to changes, though a loaded list was showing when
    // it was closed.
    bloc.close();
    notifier.notifyBatch({core::DataType::log});
    drainEvents();
    EXPECT_EQ(repository.calls.size(), 3);
}

} // namespace propblocs
