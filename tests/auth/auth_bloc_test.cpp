/*
 * Runs the real AuthBloc with its real use cases, session store and timeout check over a fake
 * repository, fake remote config, fake user watch and fake clock. A test queues the repository's
 * answers, adds an event, calls settle() and then compares the state, the stored session, the
 * events and the call counts. Time moves only through clock.advance(), so delays and twelve-hour
 * intervals run in moments. Queued answers have to be in place before the event that uses them.
 */
#include "auth_fakes.h"
#include "core/event_bus.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/auth/presentation/controllers/auth_bloc.h"

#include "support/event_loop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace auth;

namespace {

// An unblocked landlord, "u1" unless told otherwise. Tests change a copy of it to play a renamed,
// blocked or guest user.
core::User landlord(const QString &id = QStringLiteral("u1"))
{
    core::User user;
    user.userId = id;
    user.firstName = QStringLiteral("Abebe");
    user.role = core::UserRole::landlord;
    return user;
}

QString stateName(const AuthState &state)
{
    return core::heldTypeName(state);
}

// Every flow runs with the keyring answering at once and with it answering from the event loop.
class AuthBlocFlow : public ::testing::TestWithParam<bool> {
protected:
    AuthBlocFlow()
    {
        // Set before any test body touches the store, so a whole test runs in one of the two
        // modes.
        keyring.answerLater = GetParam();
        // Records only the type name of each state, in order. Tests that care about the contents
        // read bloc.state() instead.
        QObject::connect(&bloc, &core::ControllerBase::stateChanged,
            [this] { states.push_back(stateName(bloc.state())); });
        logouts = bus.on<core::UserLoggedOutEvent>().subscribe(
            [this](const core::UserLoggedOutEvent &) { ++signOutEvents; });
        notices = sessionChanges.userSessionStream().subscribe(
            [this](const std::optional<QString> &id) { announced.push_back(id.value_or("<none>")); });
    }
    // Closes the bloc while the lists still exist. They are declared after it and so are destroyed
    // before it, yet the lambda connected above writes to them.
    ~AuthBlocFlow() override { bloc.close(); }

    // Puts a signed-in session in the store without going through the bloc, as an earlier run
    // would leave it. The expiry is in seconds since the epoch, and the last refresh is set to the
    // present, so tests of inactivity have to overwrite it afterwards.
    void storeSignedInSession(const core::User &user, qint64 tokenExpiry)
    {
        ASSERT_TRUE(runTask(local.saveSessionData(tokenExpiringAt(tokenExpiry), user)));
        ASSERT_TRUE(runTask(local.saveLastRefreshTime(clock.now().toUtc())));
    }
    // Token expiries are in whole seconds, while the clock counts microseconds.
    qint64 nowSeconds() const { return clock.now().microsecondsSinceEpoch() / 1000000; }
    void settle()
    {
        // Events are drained first so that a just-added event can start before the bloc is asked
        // whether it is idle, and again afterwards for what its end has queued. The wait of up to
        // 1000 ms is real time and does not move the fake clock.
        drainEvents();
        waitUntil([this] { return bloc.isIdle(); }, 1000ms);
        drainEvents();
    }

    // Members are built in this order and refer to those above them, so a dependency must stay
    // above its users, with the bloc below them all.
    core::FakeClock clock {core::DateTime::utc(2025, 6, 1, 8)};
    core::InMemorySecureStorage storage;
    // Stands between the session store and the memory storage, so the answers can be delayed while
    // the data stays the same.
    LaterSecureStorage keyring {storage};
    core::AuthSessionDataSourceImpl local {keyring, clock};
    FakeConfigRemote remote {clock};
    SessionConfigService config {remote, local, clock};
    FakeAuthRepository repository;
    core::UserSession session;
    core::EventBus bus;
    core::SessionChangeService sessionChanges;
    FakeUserWatch watch;
    LoginUser loginUser {repository};
    LogoutUser logoutUser {repository};
    GetCurrentUser getCurrentUser {repository};
    RefreshSessionUseCase refreshSession {repository};
    HandleSuccessfulLogin handleLogin {session, bus, clock};
    CheckSessionTimeout checkTimeout {local, config, clock};
    HandleSessionTimeout handleTimeout {local, session, bus, clock};
    // Read by the bloc's last dependency each time it runs, so a test can change it between two
    // refreshes.
    bool queuedOfflineWork = false;
    AuthBloc bloc {{loginUser, logoutUser, getCurrentUser, refreshSession, handleLogin, checkTimeout,
        handleTimeout, watch, local, session, bus, sessionChanges, clock,
        [this]() -> QCoro::Task<bool> { co_return queuedOfflineWork; }}};

    QStringList states;
    QStringList announced;
    int signOutEvents = 0;
    core::Subscription logouts;
    core::Subscription notices;
};

} // namespace

// Each TEST_P below runs twice, and the suffix in its name tells which keyring mode failed.
INSTANTIATE_TEST_SUITE_P(Keyring, AuthBlocFlow, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "AnswersLater" : "AnswersAtOnce"; });

TEST_P(AuthBlocFlow, SignInStoresTheSessionStartsTheWatchAndAnnouncesTheUser)
{
    // Credentials from an earlier sign-in, there to show that signing in without remembering
    // removes them.
    ASSERT_TRUE(runTask(local.saveRememberedCredentials("old@example.com", "old")));
    repository.loginAnswers.push_back(LoginResult {landlord()});
    bloc.add(LoginRequested {"a@example.com", "pw", false});
    settle();

    // The exact list also proves that no extra state appears between loading and success.
    EXPECT_EQ(states, QStringList({"AuthLoading", "AuthSuccess"}));
    EXPECT_EQ(std::get<AuthSuccess>(bloc.state()).userId, "u1");
    EXPECT_EQ(session.scopeSignature(), "u1|u1|landlord|false||1");
    EXPECT_EQ(runTask(local.getIsGuestSession()), false);
    // A sign-in counts as a refresh, so the grace period starts again from here.
    EXPECT_EQ(runTask(local.getLastRefreshTime()), clock.now().toUtc());
    EXPECT_EQ(runTask(local.getRememberedCredentials()).value("email"), std::nullopt);
    EXPECT_TRUE(bloc.isMonitoring());
    EXPECT_EQ(watch.watched, "u1");
    EXPECT_EQ(announced, QStringList({"u1"}));
}

TEST_P(AuthBlocFlow, SignInFailuresEndInTheirStates)
{
    struct Case {
        core::Result<std::optional<LoginResult>> answer;
        AuthState expected;
    };
    // An unverified e-mail gets a state of its own that carries the address, other failures keep
    // their message, and an answer without a user is a failure too.
    const std::vector<Case> cases = {
        {core::fail(core::Failure::authUnverifiedForEmail("a@example.com", "Email not confirmed")),
            AuthLoginFailurePendingVerification {"a@example.com"}},
        {core::fail(core::Failure::server("Exception: Invalid email or password. Please try again.")),
            AuthFailure {"Exception: Invalid email or password. Please try again."}},
        {std::optional<LoginResult>(), AuthFailure {"Login failed: No user data returned."}},
    };
    // The same bloc takes one failure after another, so each attempt also shows that a failed
    // state does not block the next sign-in.
    for (const Case &c : cases) {
        repository.loginAnswers.push_back(c.answer);
        bloc.add(LoginRequested {"a@example.com", "pw", true});
        settle();
        EXPECT_EQ(bloc.state(), c.expected);
        EXPECT_FALSE(bloc.isMonitoring());
    }
    // An empty password never reaches the repository.
    bloc.add(LoginRequested {"a@example.com", "", false});
    settle();
    EXPECT_EQ(bloc.state(), AuthState(AuthFailure {"Email and password cannot be empty."}));
    // Three attempts from the loop and none from the empty password.
    EXPECT_EQ(repository.logins.size(), 3);
}

TEST_P(AuthBlocFlow, SignOutRemembersTheAccountAndAnnouncesItTwice)
{
    repository.loginAnswers.push_back(LoginResult {landlord()});
    bloc.add(LoginRequested {"a@example.com", "pw", true});
    settle();
    states.clear();

    // Blocked, without a reason and not forced. With no reason given, the state falls back to the
    // general suspension text.
    bloc.add(LogoutRequested {true, std::nullopt, false});
    settle();
    EXPECT_EQ(states, QStringList({"AuthLoggingOut", "AuthBlocked"}));
    EXPECT_EQ(bloc.state(), AuthState(AuthBlocked {"Your account has been suspended."}));
    // One sign-out publishes the event twice, so a listener on the bus must bear the repeat.
    EXPECT_EQ(signOutEvents, 2);
    // The last user id outlives the sign-out, while the token is gone.
    EXPECT_EQ(runTask(local.getLastUserId()), "u1");
    EXPECT_EQ(runTask(local.getAccessToken()), std::nullopt);
    EXPECT_EQ(session.user(), nullptr);
    EXPECT_FALSE(bloc.isMonitoring());
    EXPECT_EQ(watch.watched, std::nullopt);
    EXPECT_EQ(announced, QStringList({"u1", "<none>"}));
    EXPECT_EQ(repository.logoutCalls, 1);
}

TEST_P(AuthBlocFlow, SignOutDoesNotWaitBehindARunningRefreshWhoseOutcomeIsThenDropped)
{
    struct Case {
        LogoutRequested event;
        AuthState expected;
        core::Result<std::optional<LoginResult>> refreshAnswer;
    };
    // The refresh ends well in the first case and is refused in the second. A late success must
    // not sign the user back in, and a late refusal must not turn AuthBlocked into an expired
    // session.
    const std::vector<Case> cases = {
        {LogoutRequested {}, AuthLogout {}, std::optional(LoginResult {landlord()})},
        {LogoutRequested {true, QStringLiteral("Unpaid subscription"), false},
            AuthBlocked {"Unpaid subscription"}, core::fail(core::Failure::sessionExpired("refused"))},
    };
    // Holds each refresh on the fake clock, so it cannot answer until the test advances it by 30
    // seconds.
    repository.refreshWait = [this]() -> QCoro::Task<> { co_await clock.sleep(30s); };
    for (const Case &c : cases) {
        repository.loginAnswers.push_back(LoginResult {landlord()});
        bloc.add(LoginRequested {"a@example.com", "pw", false});
        settle();
        ASSERT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));

        repository.refreshAnswers.push_back(c.refreshAnswer);
        bloc.add(RefreshSessionRequested {});
        // Lets the refresh start and reach its wait before the sign-out is added. Only draining is
        // possible here, as the refresh cannot finish yet.
        drainEvents();
        bloc.add(c.event);
        drainEvents();
        EXPECT_EQ(bloc.state(), c.expected) << "the sign-out waited for the refresh";
        EXPECT_EQ(session.user(), nullptr);
        EXPECT_EQ(repository.logoutCalls, 1);

        // The refresh answers after the sign-out: it neither signs back in nor expires anything.
        clock.advance(30s);
        settle();
        EXPECT_EQ(bloc.state(), c.expected);
        EXPECT_EQ(session.user(), nullptr);
        // Checks the store as well as the state: a late success could otherwise write the user
        // back and sign them in at the next start.
        EXPECT_EQ(runTask(local.getUserData()), std::nullopt);
        EXPECT_FALSE(bloc.isMonitoring());
        // Each round expects exactly one call, so the count starts again.
        repository.logoutCalls = 0;
    }
}

TEST_P(AuthBlocFlow, ABackendSignOutThatThrowsStillSignsOutHere)
{
    repository.loginAnswers.push_back(LoginResult {landlord()});
    bloc.add(LoginRequested {"a@example.com", "pw", false});
    settle();
    states.clear();
    repository.logoutThrows = true;

    bloc.add(LogoutRequested {});
    settle();
    EXPECT_EQ(states, QStringList({"AuthLoggingOut", "AuthLogout"}));
    EXPECT_EQ(session.user(), nullptr);
    EXPECT_EQ(runTask(local.getAccessToken()), std::nullopt);
    // The local events still go out twice, although the backend call threw.
    EXPECT_EQ(signOutEvents, 2);
    // The announcement of no user belongs to a finished backend sign-out.
    EXPECT_EQ(announced, QStringList({"u1"}));
}

TEST_P(AuthBlocFlow, GuestStaysSignedInUnlessForced)
{
    // The second value marks the adopted session as a guest's.
    bloc.add(AdoptAuthenticatedSessionRequested {LoginResult {landlord("g1")}, true});
    settle();
    ASSERT_TRUE(session.isGuest());
    states.clear();

    bloc.add(LogoutRequested {});
    settle();
    // Ignoring the request may emit nothing or repeat the current state; both are accepted, but
    // AuthLoggingOut is not.
    EXPECT_TRUE(states.isEmpty() || states == QStringList({"AuthSuccess"}));
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));
    EXPECT_EQ(repository.logoutCalls, 0);

    // The third value forces the sign-out.
    bloc.add(LogoutRequested {false, std::nullopt, true});
    settle();
    EXPECT_EQ(bloc.state(), AuthState(AuthLogout {}));
    // A guest's id is not kept, unlike that of an account that signs out.
    EXPECT_EQ(runTask(local.getLastUserId()), std::nullopt);
}

TEST_P(AuthBlocFlow, ABlockPushedByTheWatchSignsOutWithTheReason)
{
    repository.loginAnswers.push_back(LoginResult {landlord()});
    bloc.add(LoginRequested {"a@example.com", "pw", false});
    settle();

    core::User renamed = landlord();
    renamed.firstName = "Renamed";
    // An ordinary change of the watched user must not end the session; only the blocked flag does,
    // below.
    watch.push(renamed);
    settle();
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));

    core::User blocked = landlord();
    blocked.isBlocked = true;
    blocked.blockedReason = "Unpaid subscription";
    watch.push(blocked);
    settle();
    EXPECT_EQ(bloc.state(), AuthState(AuthBlocked {"Unpaid subscription"}));
}

TEST_P(AuthBlocFlow, StartUpComesBackFromTheStoreAndRefreshesAnExpiredToken)
{
    // The token ran out ten seconds ago but the last refresh is recent, so the session may be
    // restored and then refreshed.
    storeSignedInSession(landlord(), nowSeconds() - 10);
    repository.refreshAnswers.push_back(LoginResult {landlord()});
    runTask(bloc.checkAuthStatus());
    // Only the first two states are compared, since the refresh that follows may already have
    // added more.
    EXPECT_EQ(states.mid(0, 2), QStringList({"AuthLoading", "AuthSuccess"}));
    // The user comes from the store, without asking the repository for the profile.
    EXPECT_EQ(repository.currentUserCalls, 0);
    settle();
    EXPECT_EQ(repository.refreshCalls, 1);
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));
    EXPECT_TRUE(bloc.isMonitoring());
}

TEST_P(AuthBlocFlow, StartUpOfAGuestSkipsTheTimeoutCheck)
{
    storeSignedInSession(landlord("g1"), nowSeconds() + 3600);
    ASSERT_TRUE(runTask(local.saveIsGuestSession(true)));
    // This date would be far past the grace period for an account. The token is good for another
    // hour, so no refresh is due either.
    ASSERT_TRUE(runTask(local.saveLastRefreshTime(core::DateTime::utc(2020, 1, 1))));
    runTask(bloc.checkAuthStatus());
    settle();
    // The timeout check would fetch the session config, so zero calls show that it did not run.
    EXPECT_EQ(remote.calls, 0);
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));
}

TEST_P(AuthBlocFlow, StartUpPastTheGracePeriodExpiresAndWithoutTokenSignsOut)
{
    // The token still has an hour left, so the expiry below can come only from inactivity.
    storeSignedInSession(landlord(), nowSeconds() + 3600);
    // Eight days back in microseconds, 691,200,000,000, which does not fit in 32 bits; the LL
    // suffix makes the whole product 64-bit.
    ASSERT_TRUE(
        runTask(local.saveLastRefreshTime(clock.now().toUtc().addMicroseconds(-8LL * 86400 * 1000000))));
    runTask(bloc.checkAuthStatus());
    EXPECT_EQ(bloc.state(),
        AuthState(AuthSessionExpired {"Your session expired while inactive. Please log in again."}));

    // The expiry has removed the stored session, so the second check finds no token and ends in a
    // plain sign-out.
    bloc.add(ResetAuthState {});
    runTask(bloc.checkAuthStatus());
    EXPECT_EQ(bloc.state(), AuthState(AuthLogout {}));
}

TEST_P(AuthBlocFlow, RefreshFailuresKeepTheUserWhileTheyMay)
{
    // The real repository stores the session at sign-in; the fake one does not.
    storeSignedInSession(landlord(), nowSeconds() + 3600);
    repository.loginAnswers.push_back(LoginResult {landlord()});
    bloc.add(LoginRequested {"a@example.com", "pw", false});
    settle();

    // Refused, but the grace period still runs: signed in.
    repository.refreshAnswers.push_back(
        core::fail(core::Failure::sessionExpired("Your session has expired. Please log in again. (x)")));
    bloc.add(RefreshSessionRequested {});
    settle();
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));

    // Offline past the grace period with offline work queued: still signed in.
    remote.unreachable = true;
    // Set after the sign-in, which writes the present time itself and would undo it.
    ASSERT_TRUE(
        runTask(local.saveLastRefreshTime(clock.now().toUtc().addMicroseconds(-8LL * 86400 * 1000000))));
    queuedOfflineWork = true;
    repository.refreshAnswers.push_back(
        core::fail(core::Failure::network("No internet connection. Could not refresh session.")));
    bloc.add(RefreshSessionRequested {});
    settle();
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));
    // The token must survive too, or the queued work could not be sent later under this session.
    EXPECT_NE(runTask(local.getAccessToken()), std::nullopt);

    // The same without queued work ends the session with the offline message.
    queuedOfflineWork = false;
    // The last refresh still lies eight days back, because the failed attempt did not renew it.
    // The flag is thus the only thing that differs from the step before.
    repository.refreshAnswers.push_back(
        core::fail(core::Failure::network("No internet connection. Could not refresh session.")));
    bloc.add(RefreshSessionRequested {});
    settle();
    EXPECT_EQ(bloc.state(),
        AuthState(AuthSessionExpired {"Your session expired while offline. Please log in again."}));
    EXPECT_EQ(session.user(), nullptr);
}

TEST_P(AuthBlocFlow, GuestRefreshFailureNeverSignsOut)
{
    bloc.add(AdoptAuthenticatedSessionRequested {LoginResult {landlord("g1")}, true});
    settle();
    // Past any grace period, and the refresh is refused as well; either could end an account's
    // session, but the guest stays.
    ASSERT_TRUE(runTask(local.saveLastRefreshTime(core::DateTime::utc(2020, 1, 1))));
    repository.refreshAnswers.push_back(core::fail(core::Failure::sessionExpired("refused")));
    bloc.add(RefreshSessionRequested {});
    settle();
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc.state()));
    EXPECT_TRUE(session.isGuest());
}

TEST_P(AuthBlocFlow, MonitorTicksOnlyWhileSignedInAndRefreshesEveryTwelveHours)
{
    repository.loginAnswers.push_back(LoginResult {landlord()});
    bloc.add(LoginRequested {"a@example.com", "pw", false});
    settle();
    // Signing in may fetch the config itself, so ticks are counted from here.
    const int fetchesAfterSignIn = remote.calls;

    clock.advance(60s);
    settle();
    // One minute gives one tick, which checks the timeout and so fetches the config once.
    EXPECT_EQ(remote.calls, fetchesAfterSignIn + 1);
    EXPECT_EQ(repository.refreshCalls, 0);

    // A refresh started elsewhere does not move the monitor's twelve hours.
    repository.refreshAnswers.push_back(LoginResult {landlord()});
    bloc.add(RefreshSessionRequested {});
    settle();
    repository.refreshAnswers.push_back(LoginResult {landlord()});
    // The loop adds 719 minutes to the one already passed, which makes 720, or twelve hours since
    // the sign-in. If the refresh asked for at minute 1 had restarted the interval, the monitor's
    // own would come at minute 721 and the count would stop at 1. Events are drained after each
    // step so that every tick is handled at its own time.
    for (int minute = 1; minute < 12 * 60; ++minute) {
        clock.advance(60s);
        drainEvents();
    }
    settle();
    EXPECT_EQ(repository.refreshCalls, 2);

    // Signed out: the monitor is gone and ticks do nothing.
    bloc.add(LogoutRequested {});
    settle();
    const int fetches = remote.calls;
    clock.advance(10min);
    settle();
    EXPECT_EQ(remote.calls, fetches);
}

TEST_P(AuthBlocFlow, ChangedUserDataArrivesAfterADelayOnlyWhileSignedIn)
{
    // Nobody is signed in yet, so even after the full 100 ms the change is dropped and the state
    // stays AuthInitial.
    bus.publish(core::UserDataChangedEvent {clock.now(), std::make_shared<core::User>(landlord())});
    drainEvents();
    clock.advance(100ms);
    settle();
    EXPECT_EQ(bloc.state(), AuthState(AuthInitial {}));

    repository.loginAnswers.push_back(LoginResult {landlord()});
    bloc.add(LoginRequested {"a@example.com", "pw", false});
    settle();
    core::User renamed = landlord();
    renamed.firstName = "Almaz";
    bus.publish(core::UserDataChangedEvent {clock.now(), std::make_shared<core::User>(renamed)});
    drainEvents();
    // One millisecond short of the delay, the old name must still be there; the next step
    // completes the 100 ms.
    clock.advance(99ms);
    settle();
    EXPECT_EQ(std::get<AuthSuccess>(bloc.state()).user.firstName, "Abebe");
    clock.advance(1ms);
    settle();
    EXPECT_EQ(std::get<AuthSuccess>(bloc.state()).user.firstName, "Almaz");
    // The change reaches the store too, so the next start shows the new name.
    EXPECT_EQ(core::userFromJsonText(*runTask(local.getUserData())).firstName, "Almaz");
}

TEST_P(AuthBlocFlow, RememberedCredentialsLoadAndClear)
{
    // With storage that protects its contents the password is kept and comes back along with the
    // address.
    storage.setProtectsAtRest(true);
    ASSERT_TRUE(runTask(local.saveRememberedCredentials("a@example.com", "pw")));
    bloc.add(LoadRememberedCredentialsRequested {});
    settle();
    EXPECT_EQ(bloc.state(), AuthState(AuthRememberedCredentialsLoaded {"a@example.com", "pw"}));
    bloc.add(ClearRememberedCredentialsRequested {});
    settle();
    EXPECT_EQ(bloc.state(), AuthState(AuthRememberedCredentialsCleared {}));

    // Without a secret service the e-mail alone fills the form.
    storage.setProtectsAtRest(false);
    ASSERT_TRUE(runTask(local.saveRememberedCredentials("b@example.com", "pw")));
    bloc.add(LoadRememberedCredentialsRequested {});
    settle();
    EXPECT_EQ(bloc.state(), AuthState(AuthRememberedCredentialsLoaded {"b@example.com", ""}));
}
