/*
 * Drives the account and team controllers end to end: an event goes in, passes through use cases,
 * repository, remote source and HTTP client to a backend started for that test, and the emitted
 * states are compared with the expected ones. The two fixtures record states through stateChanged,
 * and their run helpers clear the record, add one event and wait for idle, so each result belongs
 * to a single event. Mailed codes are read back from the server's outbox folder. Failure cases
 * replace a server function or destroy the server. The team fixture builds on the account one and
 * shares its session, so a login through the first controller is what the second one sees.
 */
#include "auth_fakes.h"

#include "config/router/router.h"
#include "core/device_utils.h"
#include "core/event_bus.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/access_control/presentation/pages/team_management_page.h"
#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/data/datasources/backend_session_config_remote.h"
#include "features/auth/data/repositories/auth_session_repository_impl.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/team_bloc.h"
#include "i18n/translations.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"

#include "support/event_loop.h"
#include "support/mail_outbox_reader.h"
#include "support/stand_in_backend.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace auth;

namespace {

constexpr char publicKey[] = "accounts-test-key";
constexpr char jwtSecret[] = "accounts-test-secret-accounts-test-secret";

// Reports the same device on any machine, so what DeviceUtils reads does not vary with the
// computer running the tests.
class FixedDevice final : public core::DeviceInformationSource {
public:
    core::DeviceInformation read() const override { return {"desk-1", 8, 16384, "Test Desktop"}; }
};

// The authentication controller with the real repository and remote source, against a stand-in.
class AccountFlows : public ::testing::Test {
protected:
    // Builds the chain from the server upwards. Each step dereferences objects made before it, so
    // a new dependency has to be created above its first user.
    void SetUp() override
    {
        ASSERT_TRUE(serverFolder.isValid());
        server = std::make_unique<backend::BackendServer>(
            standInOptions(serverFolder.path(), publicKey, jwtSecret));
        // The server is started before its URL is taken for the client's settings below.
        ASSERT_TRUE(server->start());
        client = std::make_unique<store::BackendClient>(
            transport, store::BackendSettings {standInUrl(*server), publicKey, 10s}, clock);
        configRemote = std::make_unique<BackendSessionConfigRemote>(*client);
        config = std::make_unique<SessionConfigService>(*configRemote, local, clock);
        checkTimeout = std::make_unique<CheckSessionTimeout>(local, *config, clock);
        handleTimeout = std::make_unique<HandleSessionTimeout>(local, session, bus, clock);
        // Shares the client, local store, config service and clock with the other parts, so a test
        // can prepare or inspect state through those members and the controller works on the same
        // objects.
        remote = std::make_unique<AuthRemoteSessionDataSourceImpl>(*client, local, *config, device, clock);
        repository = std::make_unique<AuthSessionRepositoryImpl>(*remote);
        loginUser = std::make_unique<LoginUser>(*repository);
        logoutUser = std::make_unique<LogoutUser>(*repository);
        getCurrentUser = std::make_unique<GetCurrentUser>(*repository);
        refreshSession = std::make_unique<RefreshSessionUseCase>(*repository);
        useCases = std::make_unique<UseCases>(*repository);
        // The controller is handed objects owned by the fixture, including a plain pointer to the
        // account use cases, so they have to outlive it. The members' declaration order sees to
        // that, as bloc is declared after them.
        bloc = std::make_unique<AuthBloc>(AuthBlocDependencies {*loginUser, *logoutUser, *getCurrentUser,
            *refreshSession, handleLogin, *checkTimeout, *handleTimeout, watch, local, session, bus,
            sessionChanges, clock, []() -> QCoro::Task<bool> { co_return false; }, &useCases->all});
        // Records each announced state in order. The lambda uses the fixture's states vector,
        // which is declared after bloc and therefore destroyed before it; TearDown closes the
        // controller while both still exist.
        QObject::connect(
            bloc.get(), &core::ControllerBase::stateChanged, [this] { states.push_back(bloc->state()); });
    }

    // Closes the controller first and then lets pending events run while the server, client and
    // stores are still alive, since members are destroyed only after this returns.
    void TearDown() override
    {
        bloc->close();
        drainEvents();
    }

    // Adds the event and waits until the controller is idle; the states it went through.
    std::vector<AuthState> run(AuthEvent event)
    {
        // Without this the result would also hold the states of earlier events, and the checks on
        // its size and first element would fail.
        states.clear();
        bloc->add(std::move(event));
        // EXPECT is needed here because a fatal ASSERT can only be used in a function returning
        // void. On a timeout the failure is recorded and the states seen so far are returned.
        EXPECT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
        return states;
    }
    // The newest code mailed to the address, or an empty string if none was, which one test uses
    // to show that no mail went out. It dereferences the server, so it cannot be called after
    // server.reset().
    std::string code(const QString &email) const
    {
        return MailOutboxReader {server->context().outboxFolder()}.latestCode(email).toStdString();
    }
    QString codeText(const QString &email) const { return QString::fromStdString(code(email)); }
    // A confirmed landlord account made straight on the stand-in.
    QString landlord(const QString &email, const QString &password)
    {
        // Goes through the client directly, so the controller emits nothing and the recorded
        // states stay untouched. The answer must carry a user, as its id is read without a check.
        const store::AuthResponse answer = runTask(client->signUp(email, password));
        // Signs the shared client out again, so the flow under test does not start with the
        // session of the account just made.
        runTask(client->signOut());
        return answer.user->id;
    }

    // Owns the ten account use cases over one repository and bundles them in a single value, whose
    // address is passed to the controller.
    struct UseCases {
        // The list given to all is positional, so its order has to match the fields of
        // AccountUseCases.
        explicit UseCases(AccountRepository &repository)
            : signup(repository), verify(repository), resend(repository), status(repository),
              setPassword(repository), forgot(repository), reset(repository), changePassword(repository),
              changeEmail(repository),
              verifyChange(repository), all {signup, verify, resend, status, setPassword, forgot, reset,
                                            changePassword, changeEmail, verifyChange}
        {
        }
        SignupUser signup;
        VerifyEmailOTP verify;
        ResendVerificationCode resend;
        CheckUserStatusUseCase status;
        SetPasswordForInvitedUserUseCase setPassword;
        ForgotPassword forgot;
        ResetPassword reset;
        ChangePassword changePassword;
        ChangeEmail changeEmail;
        VerifyEmailChangeOTP verifyChange;
        // Has to stay the last member: members are initialised in declaration order, whatever the
        // initialiser list says, and this one is built from the ten above.
        AccountUseCases all;
    };

    // Declared first and so destroyed last: the folder is removed only after the server that was
    // given its path is gone.
    QTemporaryDir serverFolder;
    // Tests reset this pointer to play a lost connection; after that, helpers which dereference it
    // are off limits.
    std::unique_ptr<backend::BackendServer> server;
    store::NetworkHttpTransport transport;
    // Starts at the system's present time. The client, local store, config service, timeout
    // checks, login handler and controller all take this one clock, so they agree on what the time
    // is.
    core::FakeClock clock {
        core::DateTime::fromMicrosecondsSinceEpoch(core::Clock::system().nowMicrosecondsSinceEpoch(), true)};
    // Kept in memory and shared by the device helper and the local session store; it has to be
    // declared before both, as they are constructed from it.
    core::InMemorySecureStorage secure;
    FixedDevice deviceInformation;
    core::DeviceUtils device {secure, deviceInformation, &clock};
    std::unique_ptr<store::BackendClient> client;
    core::AuthSessionDataSourceImpl local {secure, clock};
    std::unique_ptr<BackendSessionConfigRemote> configRemote;
    std::unique_ptr<SessionConfigService> config;
    std::unique_ptr<CheckSessionTimeout> checkTimeout;
    std::unique_ptr<HandleSessionTimeout> handleTimeout;
    // The one session that the login handler, the timeout handler, the account controller and the
    // team controller share.
    core::UserSession session;
    core::EventBus bus;
    core::SessionChangeService sessionChanges;
    HandleSuccessfulLogin handleLogin {session, bus, clock};
    FakeUserWatch watch;
    std::unique_ptr<AuthRemoteSessionDataSourceImpl> remote;
    std::unique_ptr<AuthSessionRepositoryImpl> repository;
    std::unique_ptr<LoginUser> loginUser;
    std::unique_ptr<LogoutUser> logoutUser;
    std::unique_ptr<GetCurrentUser> getCurrentUser;
    std::unique_ptr<RefreshSessionUseCase> refreshSession;
    std::unique_ptr<UseCases> useCases;
    std::unique_ptr<AuthBloc> bloc;
    // States since the last run() began, in the order they were announced.
    std::vector<AuthState> states;
};

// Returns the final state as S. If there is none or it holds another type, it records a failure
// and returns a default S, so the test goes on and S must be default constructible. The reference
// points into the vector passed in: with a temporary from run() it is valid only within that
// expression, so callers that keep the result copy it with auto.
template<class S>
const S &last(const std::vector<AuthState> &states)
{
    // Static because a reference to it is returned and has to stay valid after the call.
    static const S none {};
    if (states.empty() || !std::holds_alternative<S>(states.back())) {
        // Names the type really held, which the failed comparison that usually follows would not
        // show.
        ADD_FAILURE() << "last state: "
                      << (states.empty() ? "none" : core::heldTypeName(states.back()).toStdString());
        return none;
    }
    return std::get<S>(states.back());
}

} // namespace

TEST_F(AccountFlows, SignUpVerifyTheMailedCodeAndSignIn)
{
    const std::vector<AuthState> signedUp = run(
        SignupRequested {QStringLiteral("Selam"), QStringLiteral("Bekele"), QStringLiteral("+251911000000"),
            QStringLiteral("selam@example.com"), QStringLiteral("Secret-pass-1"), QStringLiteral("ET")});
    // Exactly two states are expected, the loading one and the outcome, so an extra or missing
    // emission fails here.
    ASSERT_EQ(signedUp.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<AuthLoading>(signedUp.front()));
    const auto pending = last<AuthSignupSuccessPendingEmailVerification>(signedUp);
    EXPECT_EQ(pending.email, "selam@example.com");
    EXPECT_EQ(pending.user.firstName, "Selam");
    EXPECT_EQ(pending.user.countryCode, "ET");
    // The new record is cached before the address is verified.
    EXPECT_EQ(runTask(local.getUserId()), pending.user.userId);

    // A wrong code is refused with the server's text.
    const QString right = codeText("selam@example.com");
    // Picks a code sure to differ from the mailed one: normally 000000, but 111111 if the server
    // happened to mail 000000.
    const QString wrong = right == u"000000" ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(
        last<VerificationFailure>(run(VerifyEmailOTPRequested {QStringLiteral("selam@example.com"), wrong}))
            .message,
        "Exception: The verification code is invalid or has expired.");

    // The address as typed, with blanks and capitals, reaches both calls normalised.
    const std::vector<AuthState> verified
        = run(VerifyEmailOTPRequested {QStringLiteral("  Selam@Example.COM "), right});
    // The code refused nobody's claim to the right one: after the wrong attempt above, the code
    // mailed first is still accepted.
    ASSERT_EQ(verified.size(), 2u);
    EXPECT_EQ(last<AuthEmailVerified>(verified).user.userId, pending.user.userId);

    const std::vector<AuthState> signedIn
        = run(LoginRequested {QStringLiteral("selam@example.com"), QStringLiteral("Secret-pass-1"), false});
    // The id is the one given at sign-up, so sign-up, verification and login all speak of the same
    // account.
    EXPECT_EQ(last<AuthSuccess>(signedIn).userId, pending.user.userId);
}

TEST_F(AccountFlows, SignUpFailuresReachThePageAsTheRuleWordsThem)
{
    // Occupies the address that the first case then tries to register again.
    landlord(QStringLiteral("taken@example.com"), QStringLiteral("Secret-pass-1"));
    struct Case {
        const char *email;
        const char *password;
        const char *message;
    };
    // Two wordings are covered: the duplicate address has a message of its own, while the other
    // refusals carry the server's text behind the "Signup Edge Function error:" prefix.
    const Case cases[] = {
        {"taken@example.com", "Secret-pass-1", "Exception: An account with this email already exists."},
        {"short@example.com", "abc",
            "Exception: Signup Edge Function error: Password should be at least 6 characters."},
        {"not-an-address", "Secret-pass-1",
            "Exception: Signup Edge Function error: Please enter a valid email address."},
    };
    for (const Case &item : cases) {
        const auto states
            = run(SignupRequested {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("+2519"),
                QString::fromLatin1(item.email), QString::fromLatin1(item.password), QStringLiteral("ET")});
        // Adds the address to the output, since the cases share this line and could not otherwise
        // be told apart.
        EXPECT_EQ(last<SignupFailure>(states).message, item.message) << item.email;
    }

    // A reply with another success status than 200 or 201 is an error with the default text.
    server->handlers().functions["signup-with-otp"] =
        [](const backend::CallContext &, const backend::Json &) { return backend::HttpResponse::empty(204); };
    EXPECT_EQ(last<SignupFailure>(run(SignupRequested {QStringLiteral("A"), QStringLiteral("B"),
                                      QStringLiteral("+2519"), QStringLiteral("x@example.com"),
                                      QStringLiteral("Secret-pass-1"), QStringLiteral("ET")}))
                  .message,
        "Exception: Signup Edge Function error: Failed to sign up via server function.");

    // Without the server there is no connection.
    server.reset();
    // The server pointer is null from here on, so code() and codeText() must not be called in the
    // rest of this test.
    EXPECT_EQ(last<SignupFailure>(run(SignupRequested {QStringLiteral("A"), QStringLiteral("B"),
                                      QStringLiteral("+2519"), QStringLiteral("y@example.com"),
                                      QStringLiteral("Secret-pass-1"), QStringLiteral("ET")}))
                  .message,
        "No internet connection. Sign up requires an internet connection.");
}

TEST_F(AccountFlows, AVerificationReplyMustCarryTheBooleanTrue)
{
    server->handlers().functions["verify-email-otp"]
        = [](const backend::CallContext &, const backend::Json &) {
              // The status is 200 and the user is complete, so the only thing to object to is that
              // verified holds the string "true" and not the boolean.
              return backend::HttpResponse::json(200,
                  backend::Json {{"verified", "true"}, {"user", {{"id", "u1"}, {"email", "a@example.com"}}}});
          };
    EXPECT_EQ(last<VerificationFailure>(
                  run(VerifyEmailOTPRequested {QStringLiteral("a@example.com"), QStringLiteral("123456")}))
                  .message,
        "Exception: Verification failed");
}

TEST_F(AccountFlows, AnInvitedMemberVerifiesSetsAPasswordAndIsSignedIn)
{
    landlord(QStringLiteral("landlord@example.com"), QStringLiteral("Landlord-pass-1"));
    // Signs in on the client and not through the controller. The repository works over this same
    // client, so the invitation below is sent as the landlord.
    runTask(client->signInWithPassword(
        QStringLiteral("landlord@example.com"), QStringLiteral("Landlord-pass-1")));
    // Asserted because the rest of the test needs the invited account and its mailed code. The
    // role passed is assistant, while the check further down finds manager on the account.
    ASSERT_TRUE(runTask(repository->inviteUserByEmail(QStringLiteral("member@example.com"),
                            QStringLiteral("Abel"), QStringLiteral("Tesfaye"), core::UserRole::assistant))
                    .has_value());
    // From here the invited member acts, so the landlord's session must not be left on the client.
    runTask(client->signOut());

    const QString email = QStringLiteral("member@example.com");
    // The same status request is made twice in this test: before the code is checked it asks for
    // verification, afterwards for a password.
    const auto needsCode
        = last<InviteStatusSuccessNeedsVerification>(run(CheckInviteStatusRequested {email}));
    EXPECT_EQ(needsCode.email, email);

    // The code is read when the event is built, after the invitation was mailed. For an invited
    // member a correct code leads on to choosing a password, not to the plain verified state of a
    // sign-up.
    const auto needsPassword
        = last<AuthEmailVerifiedNeedsPassword>(run(VerifyEmailOTPRequested {email, codeText(email)}));
    EXPECT_EQ(needsPassword.user.role, core::UserRole::manager);
    EXPECT_EQ(needsPassword.user.firstName, "Abel");
    // Verification is remembered by the server, so a member who stops here and comes back is led
    // to the password step with the same user id.
    const auto again = last<InviteStatusSuccessNeedsPassword>(run(CheckInviteStatusRequested {email}));
    EXPECT_EQ(again.user.userId, needsPassword.user.userId);

    const std::vector<AuthState> finished
        = run(SetPasswordForInvitedUser {needsPassword.user.userId, email, QStringLiteral("Member-pass-1")});
    EXPECT_EQ(last<AuthSuccess>(finished).userId, needsPassword.user.userId);
    // Setting the password also signs the member in: the shared session now holds the id, without
    // a separate login event.
    EXPECT_EQ(session.currentUserId(), needsPassword.user.userId);

    // A second password for the same id is refused.
    EXPECT_EQ(last<AuthFailure>(run(SetPasswordForInvitedUser {
                                    needsPassword.user.userId, email, QStringLiteral("Taken-over-1")}))
                  .message,
        "Exception: Verify the code sent to your email before creating a password.");
}

TEST_F(AccountFlows, InvitationStatusesLeadWhereTheyShould)
{
    // The handler captures this by reference, so assigning a new value changes the server's next
    // answer without installing another handler. It has to live as long as that handler is in use.
    backend::Json reply;
    server->handlers().functions["check-user-status"]
        = [&reply](const backend::CallContext &, const backend::Json &) {
              return backend::HttpResponse::json(200, reply);
          };
    struct Case {
        backend::Json reply;
        const char *message;
    };
    // The status is matched without regard to case or outer blanks: " invited_needs_password "
    // reaches the password branch and fails there only because no user came with it. For a
    // landlord account an empty message gives the specific text, but a missing one gives the
    // general text. An unknown status is quoted as received, so " Strange " keeps its blanks, and
    // an empty one is shown as EMPTY.
    const Case cases[] = {
        {{{"status", " invited_needs_password "}}, "User data was missing for password creation."},
        {{{"status", "LANDLORD_ACCOUNT"}, {"message", ""}},
            "This account belongs to a landlord and cannot be invited."},
        {{{"status", "LANDLORD_ACCOUNT"}}, "An update on your status."},
        {{{"status", ""}}, "An unknown user status was received: EMPTY."},
        {{{"status", " Strange "}}, "An unknown user status was received:  Strange ."},
        {{{"status", "READY_TO_LOGIN"}, {"message", "Please sign in."}}, "Please sign in."},
        {{{"status", "NO_ACCOUNT"}, {"message", "Nobody here."}}, "Nobody here."},
    };
    for (const Case &item : cases) {
        reply = item.reply;
        // The reply is dumped on a mismatch to show which case failed.
        EXPECT_EQ(last<InviteStatusFailure>(run(CheckInviteStatusRequested {QStringLiteral("a@example.com")}))
                      .message,
            item.message)
            << item.reply.dump();
    }
    reply = backend::Json {{"error", "Status unavailable"}};
    // An error status ends in InviteStatusCheckFailure, a different type from the
    // InviteStatusFailure of the cases above, where the check itself succeeded.
    server->handlers().functions["check-user-status"]
        = [](const backend::CallContext &, const backend::Json &) {
              return backend::HttpResponse::json(500, backend::Json {{"error", "Status unavailable"}});
          };
    EXPECT_EQ(
        last<InviteStatusCheckFailure>(run(CheckInviteStatusRequested {QStringLiteral("a@example.com")}))
            .message,
        "Exception: Status unavailable");
}

TEST_F(AccountFlows, PasswordRecoveryThroughTheMailedCode)
{
    const QString email = QStringLiteral("owner@example.com");
    landlord(email, QStringLiteral("Old-pass-1"));

    // Without the checked code the new password is refused.
    EXPECT_EQ(last<AuthFailure>(run(ResetPasswordRequested {email, QStringLiteral("New-pass-1")})).message,
        "Exception: Verify the reset code sent to your email first.");

    // The code used in the next step exists only after this request has mailed it.
    EXPECT_EQ(last<AuthForgotPasswordEmailSent>(run(ForgotPasswordRequested {email})).email, email);
    // Checking the code is what unlocks the reset: the same request that was refused above
    // succeeds after it.
    EXPECT_EQ(
        last<AuthPasswordResetVerified>(run(VerifyPasswordResetOTPRequested {email, codeText(email)})).email,
        email);
    // A completed reset ends in the same state type as the code check before it, so the type alone
    // does not tell the two steps apart.
    EXPECT_EQ(
        last<AuthPasswordResetVerified>(run(ResetPasswordRequested {email, QStringLiteral("New-pass-1")}))
            .email,
        email);
    // Both passwords are tried, as a reset that merely added the new one would pass a check of the
    // new one alone.
    EXPECT_TRUE(std::holds_alternative<AuthFailure>(
        run(LoginRequested {email, QStringLiteral("Old-pass-1"), false}).back()));
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(
        run(LoginRequested {email, QStringLiteral("New-pass-1"), false}).back()));
}

TEST_F(AccountFlows, ASignedInUserChangesPasswordAndEmail)
{
    const QString email = QStringLiteral("owner@example.com");
    landlord(email, QStringLiteral("Old-pass-1"));
    // Asserted because both changes below need a signed-in user.
    ASSERT_TRUE(std::holds_alternative<AuthSuccess>(
        run(LoginRequested {email, QStringLiteral("Old-pass-1"), false}).back()));

    EXPECT_EQ(last<AuthFailure>(
                  run(ChangePasswordRequested {QStringLiteral("wrong-one"), QStringLiteral("New-pass-1")}))
                  .message,
        "Exception: The current password you entered is incorrect.");
    // Succeeds with the right current password, which also shows that the refused attempt before
    // it left the password alone.
    const auto changed
        = run(ChangePasswordRequested {QStringLiteral("Old-pass-1"), QStringLiteral("New-pass-1")});
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<AuthPasswordChangeSuccess>(changed.back()));

    // Old-pass-1 is wrong by now because it was changed just above. The refusal comes as
    // AuthInputError, whereas a wrong password in the password change gave AuthFailure.
    EXPECT_EQ(last<AuthInputError>(
                  run(ChangeEmailRequested {QStringLiteral("new@example.com"), QStringLiteral("Old-pass-1")}))
                  .message,
        "Exception: The password you entered is incorrect.");
    const auto sent = last<AuthEmailChangeOTPSent>(
        run(ChangeEmailRequested {QStringLiteral("new@example.com"), QStringLiteral("New-pass-1")}));
    EXPECT_EQ(sent.newEmail, "new@example.com");
    EXPECT_EQ(sent.message, "Verification code sent to new email.");

    // Subscribed before the code is sent, so the event published by the verification is not
    // missed.
    std::vector<core::UserDataChangedEvent> published;
    core::Subscription subscription = bus.on<core::UserDataChangedEvent>().subscribe(
        [&](const core::UserDataChangedEvent &event) { published.push_back(event); });
    // The code is looked up under the new address, since that is where the change request mails
    // it.
    const auto verified
        = run(VerifyEmailChangeOTPRequested {QStringLiteral("new@example.com"), codeText("new@example.com")});
    EXPECT_EQ(last<AuthEmailChangeVerified>(verified).message, "Email successfully updated!");
    // Lets events still queued be delivered before they are counted; exactly one is expected.
    drainEvents();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.front().user->email, "new@example.com");
    // Ends delivery explicitly while the vector that the callback writes to is still there.
    subscription.cancel();
}

TEST_F(AccountFlows, APasswordChangeWithoutASignedInUserMakesNoCall)
{
    // No login has run in this test, so there is no current user. Both passwords are arbitrary, as
    // the refusal is about the missing user and not about them.
    EXPECT_EQ(
        last<AuthFailure>(run(ChangePasswordRequested {QStringLiteral("a"), QStringLiteral("b")})).message,
        "Exception: User not authenticated. Please log in again.");
}

namespace {

// The team controller over the same repository.
class TeamFlows : public AccountFlows {
protected:
    // The base has to be set up first, since the use cases here are built on its repository.
    void SetUp() override
    {
        AccountFlows::SetUp();
        getMembers = std::make_unique<GetTeamMembersUseCase>(*repository);
        inviteUser = std::make_unique<InviteUserUseCase>(*repository);
        removeMember = std::make_unique<RemoveTeamMemberUseCase>(*repository);
        // Takes the fixture's own session, so a login through run() also tells this controller who
        // the current user is.
        team = std::make_unique<TeamBloc>(*getMembers, *inviteUser, *removeMember, session);
        QObject::connect(
            team.get(), &core::ControllerBase::stateChanged, [this] { teamStates.push_back(team->state()); });
    }
    // Mirrors SetUp in reverse: the team controller closes before the base, which then drains the
    // events left by both.
    void TearDown() override
    {
        team->close();
        AccountFlows::TearDown();
    }
    // Works as run() does, for the team controller. Waiting for idle and not for a first answer
    // means that the reload following a successful action is part of the same result.
    std::vector<TeamState> runTeam(TeamEvent event)
    {
        teamStates.clear();
        team->add(std::move(event));
        EXPECT_TRUE(waitUntil([&] { return team->isIdle(); }));
        return teamStates;
    }
    // The message of whichever state is held, or an empty string for states without one, so tests
    // need not name the exact type.
    static QString message(const TeamState &state)
    {
        return std::visit(
            []<class S>(const S &value) -> QString {
                // Decided at compile time for each state type, so value.message is never compiled
                // for a type lacking that member, and a state type added later needs no change
                // here.
                if constexpr (requires { value.message; })
                    return value.message;
                else
                    return {};
            },
            state);
    }
    // Turns the states into type names, so one comparison checks the whole sequence and a mismatch
    // prints readable names.
    static std::vector<QString> kinds(const std::vector<TeamState> &states)
    {
        std::vector<QString> names;
        for (const TeamState &state : states)
            names.push_back(core::heldTypeName(state));
        return names;
    }

    std::unique_ptr<GetTeamMembersUseCase> getMembers;
    std::unique_ptr<InviteUserUseCase> inviteUser;
    std::unique_ptr<RemoveTeamMemberUseCase> removeMember;
    std::unique_ptr<TeamBloc> team;
    // Kept apart from the base's states, so run() and runTeam() do not clear each other's record.
    std::vector<TeamState> teamStates;
};

} // namespace

TEST_F(TeamFlows, ALandlordInvitesListsAndRemovesMembers)
{
    const QString landlordId
        = landlord(QStringLiteral("landlord@example.com"), QStringLiteral("Landlord-pass-1"));
    // The login through the account controller fills the shared session; without it the team
    // actions are refused before anything is sent.
    ASSERT_TRUE(std::holds_alternative<AuthSuccess>(
        run(LoginRequested {QStringLiteral("landlord@example.com"), QStringLiteral("Landlord-pass-1"), false})
            .back()));

    const auto empty = runTeam(FetchTeam {});
    ASSERT_EQ(kinds(empty), (std::vector<QString> {"TeamLoading", "TeamLoaded"}));
    EXPECT_TRUE(std::get<TeamLoaded>(empty.back()).members.empty());

    // An invitation emits no loading state, then reloads; the role sent is always manager.
    const auto invited = runTeam(InviteTeamMember {QStringLiteral("member@example.com"),
        QStringLiteral("Abel"), QStringLiteral("Tesfaye"), core::UserRole::assistant});
    ASSERT_EQ(kinds(invited), (std::vector<QString> {"TeamActionSuccess", "TeamLoading", "TeamLoaded"}));
    EXPECT_EQ(message(invited.front()), "Invitation sent successfully!");
    // A copy, whose user id is used again below after the member has been removed.
    const std::vector<core::User> members = std::get<TeamLoaded>(invited.back()).members;
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.front().role, core::UserRole::manager);
    // Ties the new member to the landlord who was signed in when the invitation was sent.
    EXPECT_EQ(members.front().createdBy, landlordId);
    EXPECT_FALSE(code(QStringLiteral("member@example.com")).empty());

    const auto twice = runTeam(InviteTeamMember {QStringLiteral("member@example.com"), QStringLiteral("Abel"),
        QStringLiteral("T"), core::UserRole::manager});
    // A refused invitation emits just the failure: neither a loading state nor a reload of the
    // list.
    ASSERT_EQ(kinds(twice), (std::vector<QString> {"TeamActionFailure"}));
    EXPECT_EQ(message(twice.back()), "Exception: A user with this email already exists.");

    const auto removed = runTeam(RemoveTeamMember {members.front().userId});
    // Unlike an invitation, a removal first emits a loading state. It carries the member's id, so
    // the one row concerned can be told from the others.
    ASSERT_EQ(kinds(removed),
        (std::vector<QString> {"TeamActionLoading", "TeamActionSuccess", "TeamLoading", "TeamLoaded"}));
    EXPECT_EQ(std::get<TeamActionLoading>(removed.front()).userId, members.front().userId);
    EXPECT_EQ(message(removed[1]), "Team member removed successfully.");
    EXPECT_TRUE(std::get<TeamLoaded>(removed.back()).members.empty());

    // The id is well formed but its member has just been removed, so the refusal comes from the
    // lookup.
    const auto unknown = runTeam(RemoveTeamMember {members.front().userId});
    EXPECT_EQ(message(unknown.back()), "Exception: Team member not found.");
}

TEST_F(TeamFlows, WithoutASignedInUserNothingIsSent)
{
    const auto invited = runTeam(InviteTeamMember {QStringLiteral("member@example.com"),
        QStringLiteral("Abel"), QStringLiteral("T"), core::UserRole::manager});
    ASSERT_EQ(kinds(invited), (std::vector<QString> {"TeamActionFailure"}));
    EXPECT_EQ(message(invited.back()), "Could not identify the current user.");
    // Looks beyond the emitted state: an empty outbox for the address shows that the server mailed
    // no invitation.
    EXPECT_TRUE(code(QStringLiteral("member@example.com")).empty());

    // No stored user record: the list cannot be read.
    EXPECT_EQ(message(runTeam(FetchTeam {}).back()),
        "Exception: Could not authenticate current user to fetch team members.");
    // A stored record without an id counts as none.
    ASSERT_TRUE(runTask(local.saveUserData(QStringLiteral("{\"first_name\":\"A\"}"))).has_value());
    // The record saved above is valid JSON with a first name but no id, and gives the same message
    // as no record at all.
    EXPECT_EQ(message(runTeam(FetchTeam {}).back()),
        "Exception: Could not authenticate current user to fetch team members.");

    // Without the server the failures name the connection.
    session.updateUser(core::User {QStringLiteral("u1")});
    // With a user now in the session, the requests get past the check for one, so what fails is
    // the connection.
    server.reset();
    EXPECT_EQ(
        message(runTeam(InviteTeamMember {QStringLiteral("m@example.com"), {}, {}, core::UserRole::manager})
                    .back()),
        "No internet connection. Could not invite user.");
    // Each action has its own connection message, so both are checked.
    EXPECT_EQ(message(runTeam(RemoveTeamMember {QStringLiteral("m1")}).back()),
        "No internet connection. Could not remove member.");
}

// The team page reads the team layer's refusals in the language in use, and again after a switch.
TEST_F(TeamFlows, TheTeamPageReadsWhyTheTeamCouldNotBeReadInTheLanguageInUse)
{
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    // The language is set before the page is built, so its first drawing already uses it. The
    // setting is shared by the whole process and not part of the fixture, so it outlasts this
    // test.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    // No stored user record: the list cannot be read.
    access_control::TeamManagementPage page(*team, router.context());
    page.show();
    // The test adds no event itself; showing the page is enough to make it ask for the team, and
    // the failure arrives from that read.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<TeamFailure>(team->state()); }));
    drainEvents();
    // What the page shows, label by label.
    const auto shown = [&] {
        // Collected afresh on each call, as the page may have replaced its labels since. Hidden
        // labels are left out, so the text of an unused view cannot satisfy or spoil a check.
        QStringList texts;
        for (QLabel *label : page.findChildren<QLabel *>())
            if (label->isVisibleTo(&page))
                texts << label->text();
        return texts;
    };
    const QString english = QStringLiteral("Could not authenticate current user to fetch team members.");
    EXPECT_TRUE(shown().contains(SlangUtils::tr(QStringLiteral("teamLandlordUnknown"))));
    // Joined into one string, so the English sentence is found even inside a longer label;
    // contains() on the list would match only a whole label.
    EXPECT_FALSE(shown().join(u'|').contains(english)) << shown().join(u'|').toStdString();
    // Only the language changes and no new read is requested, so the page has to word the failure
    // it already has anew.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    EXPECT_TRUE(shown().contains(english)) << shown().join(u'|').toStdString();
}

// Drawn again for a read (after an action, or the workspace's), the team page keeps the keyboard on
// the control it was on, found by its name in the rows read (each drawing dropped it).
TEST_F(TeamFlows, TheTeamPageKeepsTheKeyboardWhereItWasAcrossItsReads)
{
    landlord(QStringLiteral("landlord@example.com"), QStringLiteral("Landlord-pass-1"));
    ASSERT_TRUE(std::holds_alternative<AuthSuccess>(
        run(LoginRequested {QStringLiteral("landlord@example.com"), QStringLiteral("Landlord-pass-1"), false})
            .back()));
    // Invited before the page exists, so the first drawing already has a row whose button can take
    // the keyboard.
    runTeam(InviteTeamMember {QStringLiteral("member@example.com"), QStringLiteral("Abel"),
        QStringLiteral("Tesfaye"), core::UserRole::manager});
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    access_control::TeamManagementPage page(*team, router.context());
    page.show();
    page.activateWindow();
    // Qt reports a focus widget only while a window of the application is active, so the checks
    // below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    // The invitation above already left the controller in TeamLoaded, so the state alone would not
    // show that the page's own read is over; idle is required as well.
    ASSERT_TRUE(
        waitUntil([&] { return team->isIdle() && std::holds_alternative<TeamLoaded>(team->state()); }));
    drainEvents();
    // Builds the button's accessible name from the translated label and the member's full name,
    // which sets this row's button apart from other rows.
    const QString access
        = router.context().text(QStringLiteral("teamManageAccess")) + QStringLiteral(" Abel Tesfaye");
    // Searches on each call and keeps no pointer, because a redraw may replace the button. Returns
    // null if no visible button has the name.
    const auto button = [&]() -> QPushButton * {
        for (QPushButton *each : page.findChildren<QPushButton *>())
            if (each->isVisible() && each->accessibleName() == access)
                return each;
        return nullptr;
    };
    ASSERT_NE(button(), nullptr);
    button()->setFocus(Qt::TabFocusReason);
    // A second read draws the rows again, which is when the focus could be lost.
    runTeam(FetchTeam {});
    drainEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), access);
    // The name alone could match a button from the earlier drawing; comparing with a fresh lookup
    // shows that the focus is on the one now visible.
    EXPECT_EQ(QApplication::focusWidget(), button());
}
