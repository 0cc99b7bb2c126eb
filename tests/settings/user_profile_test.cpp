#include "core/event_bus.h"
#include "features/users/data/user_remote_data_source.h"
#include "features/users/data/user_repository_impl.h"
#include "features/users/presentation/controllers/user_bloc.h"

#include "support/stand_in_session.h"

#include <gtest/gtest.h>

using namespace users;

namespace {

class UserProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        userId = standIn.signUp(QStringLiteral("profile@example.com"));
        bloc = std::make_unique<UserBloc>(useCase, bus, clock);
        QObject::connect(
            bloc.get(), &core::ControllerBase::stateChanged, [this] { states.push_back(bloc->state()); });
        // Keeps a copy of the user, in order of arrival; update() does not clear this list, so it
        // gathers over the whole test.
        subscription = bus.on<core::UserDataChangedEvent>().subscribe(
            [this](const core::UserDataChangedEvent &event) { published.push_back(*event.user); });
    }

    core::User currentRow()
    {
        return core::User::fromJson(runTask(standIn.client->from(QStringLiteral("users"))
                                                .select(QStringLiteral("*"))
                                                .eq(QStringLiteral("user_id"), userId)
                                                .single()));
    }

    void update(core::User user)
    {
        // Starting from an empty list makes the states belong to this save alone.
        states.clear();
        bloc->add(UpdateProfileRequested {std::move(user)});
        // A failed assertion leaves just this helper, not the calling test. The drain lets queued
        // events reach their handlers before the lists are read.
        ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
        drainEvents();
    }

    StandInSession standIn;
    core::FakeClock clock;
    core::EventBus bus;
    // Members are initialised in the order they are declared: the client, then remote, repository
    // and useCase, each built from the one before.
    UserRemoteDataSourceImpl remote {*standIn.client};
    UserRepositoryImpl repository {remote};
    UpdateUserUseCase useCase {repository};
    QString userId;
    std::unique_ptr<UserBloc> bloc;
    std::vector<UserState> states;
    std::vector<core::User> published;
    // Declared last, so it is destroyed first, while the list its handler appends to and the bus
    // still exist.
    core::Subscription subscription;
};

} // namespace

TEST_F(UserProfile, AnUpdateWritesOnlyTheProfileColumnsAndPublishesTheStoredRow)
{
    core::User edited = currentRow();
    edited.firstName = QStringLiteral("Almaz");
    edited.phone = QStringLiteral("+251922000000");
    edited.countryCode = QStringLiteral("KE");
    // Fields the profile does not own: never sent, so never changed by the client.
    edited.role = core::UserRole::manager;
    edited.createdBy = QStringLiteral("someone");
    edited.isBlocked = true;
    update(edited);

    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ProfileUpdateInProgress>(states[0]));
    ASSERT_TRUE(std::holds_alternative<ProfileUpdateSuccess>(states[1]));
    const core::User stored = std::get<ProfileUpdateSuccess>(states[1]).user;
    EXPECT_EQ(stored.firstName, "Almaz");
    EXPECT_EQ(stored.countryCode, "KE");
    EXPECT_EQ(stored.role, core::UserRole::landlord);
    EXPECT_EQ(stored.createdBy, std::nullopt);
    EXPECT_FALSE(stored.isBlocked);
    EXPECT_EQ(currentRow(), stored);

    std::vector<store::HttpRequest> patches;
    // currentRow() reads through the same client, so the log is narrowed to PATCH before it is
    // counted.
    for (const store::HttpRequest &sent : standIn.transport.to(QStringLiteral("/rest/v1/users"))) {
        if (sent.method == u"PATCH")
            patches.push_back(sent);
    }
    ASSERT_EQ(patches.size(), 1u);
    const core::OrderedJson body = core::OrderedJson::parse(patches.back().body.toStdString());
    // The whole text is compared, so an extra column or another key order fails. The last name was
    // not edited and is sent all the same.
    EXPECT_EQ(body.dump(),
        R"({"first_name":"Almaz","last_name":"Kebede","phone":"+251922000000","country_code":"KE"})");

    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.front(), stored);
}

// The session may hold the user before its profile row was read, without the country: a save of
// the names keeps the stored country.
TEST_F(UserProfile, AnUpdateWithoutTheCountryKeepsTheStoredOne)
{
    core::User edited = currentRow();
    edited.countryCode = QStringLiteral("ET");
    update(edited);
    edited.firstName = QStringLiteral("Selamawit");
    edited.countryCode.reset();
    // Clears the states of the first save, so states.back() below comes from the save without a
    // country.
    update(edited);

    ASSERT_TRUE(std::holds_alternative<ProfileUpdateSuccess>(states.back()));
    EXPECT_EQ(std::get<ProfileUpdateSuccess>(states.back()).user.countryCode, "ET");
    EXPECT_EQ(currentRow().firstName, "Selamawit");
    EXPECT_EQ(currentRow().countryCode, "ET");
}

TEST_F(UserProfile, TheStandInRefusesAUsersOwnChangeOfRoleOrInviter)
{
    // One column goes out per request, so each refusal stands on its own and cannot hide behind
    // that of another column.
    for (const auto &[column, value] : std::vector<std::pair<const char *, core::OrderedJson>> {
             {"role", "manager"}, {"created_by", "someone"}, {"is_blocked", true}}) {
        core::OrderedJson change = core::OrderedJson::object();
        change[column] = value;
        try {
            runTask(standIn.client->from(QStringLiteral("users"))
                        .eq(QStringLiteral("user_id"), userId)
                        .update(change));
            ADD_FAILURE() << column << " was accepted";
        } catch (const store::BackendError &error) {
            EXPECT_EQ(error.code(), "42501") << column;
        }
    }
    EXPECT_EQ(currentRow().role, core::UserRole::landlord);
}

TEST_F(UserProfile, AFailedUpdateReportsTheErrorAndPublishesNothing)
{
    // A real row with just its id changed, so the id that matches no user is what makes the save
    // fail.
    core::User stranger = currentRow();
    stranger.userId = QStringLiteral("no-such-user");
    update(stranger);
    ASSERT_EQ(states.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<ProfileUpdateFailure>(states[1]));
    EXPECT_TRUE(std::get<ProfileUpdateFailure>(states[1]).message.startsWith("Failed to update profile: "))
        << std::get<ProfileUpdateFailure>(states[1]).message.toStdString();
    EXPECT_TRUE(published.empty());
}
