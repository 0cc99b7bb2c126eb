/*
 * Drives the guest sign-up and guest options actions through real controllers and checks what a
 * page would see: toasts, step changes, navigation and the resulting session. A sign-up call runs
 * from the actions through the guest controller to a fake repository, and a completed account is
 * then handed to the authentication controller, which updates the session and local storage. The
 * fixture owns this whole chain and records the emitted signals. Coroutines are run to their end
 * with runTask, while events added to the authentication controller also need settle() before
 * their results are checked.
 */
#include "auth_fakes.h"
#include "core/event_bus.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/guest_account_cubit.h"
#include "features/auth/presentation/controllers/guest_account_options_actions.h"
#include "features/auth/presentation/widgets/signup_guest_actions.h"

#include "support/event_loop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The default answers and adoptGuest() use the same id, guest-1, so a test can check that
// protecting an account keeps its user.
core::User guestPageUser(const QString &id)
{
    core::User user;
    user.userId = id;
    user.firstName = QStringLiteral("Almaz");
    user.role = core::UserRole::landlord;
    return user;
}

// Answers what the test queued and keeps what it was asked.
class GuestPageRepository final : public auth::GuestAccountRepository {
public:
    QCoro::Task<core::Result<auth::LoginResult>> startGuestSession() override
    {
        ++starts;
        // Returns a copy of the member, so the same answer serves repeated calls until a test
        // replaces it.
        co_return startAnswer;
    }
    // The details are taken by value, so they live in the coroutine frame and don't depend on the
    // caller's object.
    QCoro::Task<core::Result<void>> requestAccountProtection(auth::GuestUpgradeDetails details) override
    {
        requested.push_back(details);
        co_return requestAnswer;
    }
    QCoro::Task<core::Result<auth::LoginResult>> completeAccountProtection(
        auth::GuestUpgradeDetails details, QString code) override
    {
        completed.push_back({details, code});
        co_return completeAnswer;
    }

    core::Result<auth::LoginResult> startAnswer
        = auth::LoginResult {guestPageUser(QStringLiteral("guest-1"))};
    // A default-constructed result counts as success, which is why assigning {} later turns a
    // failing request back into a working one.
    core::Result<void> requestAnswer;
    core::Result<auth::LoginResult> completeAnswer
        = auth::LoginResult {guestPageUser(QStringLiteral("guest-1"))};
    int starts = 0;
    std::vector<auth::GuestUpgradeDetails> requested;
    std::vector<std::pair<auth::GuestUpgradeDetails, QString>> completed;
};

// The guest pages' actions over the real guest controller and authentication controller; only the
// repositories are fakes.
class GuestPageActions : public ::testing::Test {
protected:
    // Toasts, steps and navigation go into one list, so comparing it checks their order across
    // different signals as well as their text.
    GuestPageActions()
    {
        QObject::connect(&signup, &auth::SignupGuestActions::successToast,
            [this](const QString &text) { shown.push_back("success: " + text); });
        QObject::connect(&signup, &auth::SignupGuestActions::errorToast,
            [this](const QString &text) { shown.push_back("error: " + text); });
        QObject::connect(&signup, &auth::SignupGuestActions::stepChanged, [this](auth::GuestSignupStep step) {
            shown.push_back(step == auth::GuestSignupStep::code ? "step: code" : "step: details");
        });
        QObject::connect(&signup, &auth::SignupGuestActions::navigationRequested,
            [this](const QString &route) { shown.push_back("open " + route); });
        // The lambda runs directly during the emission and reads the state there, so a short-lived
        // loading state is recorded before the next one replaces it.
        QObject::connect(
            &cubit, &core::ControllerBase::stateChanged, [this] { cubitStates.push_back(cubit.state()); });
    }
    // The destructor body runs before any member is destroyed, so the controller is closed while
    // the session, storage and repositories it refers to still exist.
    ~GuestPageActions() override { bloc.close(); }

    // The first drain lets queued events reach the controller, which could otherwise look idle
    // before it has begun. The second delivers what the finished work has posted.
    void settle()
    {
        drainEvents();
        waitUntil([this] { return bloc.isIdle(); }, 1000ms);
        drainEvents();
    }
    // Must return void, because the ASSERT macros leave the function with a plain return.
    void adoptGuest()
    {
        bloc.add(auth::AdoptAuthenticatedSessionRequested {
            auth::LoginResult {guestPageUser(QStringLiteral("guest-1"))}, true});
        settle();
        ASSERT_TRUE(std::holds_alternative<auth::AuthSuccess>(bloc.state()));
        ASSERT_TRUE(session.isGuest());
    }
    // Names and email carry outer spaces that must be trimmed. The password has outer and inner
    // spaces that must all survive.
    static auth::GuestSignupFormValues typedForm()
    {
        return {QStringLiteral(" Almaz "), QStringLiteral(" Bekele "), QStringLiteral("  almaz@example.com "),
            QStringLiteral(" pass word "), QStringLiteral("+251911223344"), QStringLiteral("ET")};
    }

    // Declaration order matters from here on: members are built top to bottom, and later ones take
    // references to earlier ones. The clock starts at a fixed time, so session times don't depend
    // on when the test runs.
    core::FakeClock clock {core::DateTime::utc(2025, 6, 1, 8)};
    core::InMemorySecureStorage storage;
    core::AuthSessionDataSourceImpl local {storage, clock};
    FakeConfigRemote remote {clock};
    auth::SessionConfigService config {remote, local, clock};
    FakeAuthRepository authRepository;
    core::UserSession session;
    core::EventBus bus;
    core::SessionChangeService sessionChanges;
    FakeUserWatch watch;
    auth::LoginUser loginUser {authRepository};
    auth::LogoutUser logoutUser {authRepository};
    auth::GetCurrentUser getCurrentUser {authRepository};
    auth::RefreshSessionUseCase refreshSession {authRepository};
    auth::HandleSuccessfulLogin handleLogin {session, bus, clock};
    auth::CheckSessionTimeout checkTimeout {local, config, clock};
    auth::HandleSessionTimeout handleTimeout {local, session, bus, clock};
    auth::AuthBloc bloc {{loginUser, logoutUser, getCurrentUser, refreshSession, handleLogin, checkTimeout,
        handleTimeout, watch, local, session, bus, sessionChanges, clock,
        []() -> QCoro::Task<bool> { co_return false; }}};

    GuestPageRepository guestRepository;
    auth::GuestAccountCubit cubit {guestRepository};
    auth::SignupGuestActions signup {cubit, bloc};
    QStringList shown;
    std::vector<auth::GuestAccountState> cubitStates;
};

} // namespace

TEST_F(GuestPageActions, TheCodeGoesToTheTrimmedDetailsAndTheProtectedAccountIsAdoptedAtHome)
{
    // Starting from a guest session makes the later isGuest() check prove a change.
    adoptGuest();

    runTask(signup.requestGuestAccountCode(typedForm()));
    ASSERT_EQ(guestRepository.requested.size(), 1u);
    const auth::GuestUpgradeDetails sent = guestRepository.requested[0];
    EXPECT_EQ(sent,
        (auth::GuestUpgradeDetails {QStringLiteral("Almaz"), QStringLiteral("Bekele"),
            QStringLiteral("almaz@example.com"), QStringLiteral(" pass word "),
            QStringLiteral("+251911223344"), QStringLiteral("ET")}));
    EXPECT_EQ(signup.pendingDetails(), std::optional(sent));
    EXPECT_EQ(signup.step(), auth::GuestSignupStep::code);
    // The step changes before the toast is shown, and the toast quotes the trimmed email.
    EXPECT_EQ(
        shown, QStringList({"step: code", "success: A verification code was sent to almaz@example.com."}));

    // The code is trimmed and goes with the pending details, whatever the form holds by then.
    shown.clear();
    runTask(signup.completeGuestAccountCreation(QStringLiteral(" 123456 ")));
    settle();
    ASSERT_EQ(guestRepository.completed.size(), 1u);
    EXPECT_EQ(guestRepository.completed[0].first, sent);
    EXPECT_EQ(guestRepository.completed[0].second, QStringLiteral("123456"));
    EXPECT_EQ(shown,
        QStringList(
            {"success: Account created successfully. Your property and lease records remain stored on "
             "this device.",
                "open /home"}));
    // Adopted as a registered account: the same user, no longer a guest.
    ASSERT_TRUE(std::holds_alternative<auth::AuthSuccess>(bloc.state()));
    EXPECT_EQ(std::get<auth::AuthSuccess>(bloc.state()).userId, QStringLiteral("guest-1"));
    EXPECT_FALSE(session.isGuest());
    // The stored flag is checked besides the session in memory, since both must stop saying guest.
    EXPECT_FALSE(runTask(local.getIsGuestSession()));
}

TEST_F(GuestPageActions, CompletingWithoutPendingDetailsAsksForThemAgain)
{
    runTask(signup.completeGuestAccountCreation(QStringLiteral("123456")));

    EXPECT_EQ(shown, QStringList({"error: Account details are missing. Please enter them again."}));
    EXPECT_EQ(signup.step(), auth::GuestSignupStep::details);
    EXPECT_TRUE(guestRepository.completed.empty());
    // Not even a loading state was emitted, so the call stopped before it reached the guest
    // controller.
    EXPECT_TRUE(cubitStates.empty());
}

TEST_F(GuestPageActions, FailuresAreErrorToastsAndTheStepAndPendingDetailsStay)
{
    const QString merge = QStringLiteral("That email already belongs to an account.");
    const QString expired
        = QStringLiteral("The verification code is invalid or expired. Request a new code.");
    guestRepository.requestAnswer = core::fail(core::Failure::server(merge));
    runTask(signup.requestGuestAccountCode(typedForm()));
    EXPECT_EQ(shown, QStringList({"error: " + merge}));
    EXPECT_EQ(signup.step(), auth::GuestSignupStep::details);

    // A successful request now sets the pending details and moves to the code step. Its messages
    // are cleared so that only the failed completion is compared.
    guestRepository.requestAnswer = {};
    runTask(signup.requestGuestAccountCode(typedForm()));
    shown.clear();
    guestRepository.completeAnswer = core::fail(core::Failure::server(expired));
    runTask(signup.completeGuestAccountCreation(QStringLiteral("000000")));
    settle();
    EXPECT_EQ(shown, QStringList({"error: " + expired}));
    EXPECT_EQ(signup.step(), auth::GuestSignupStep::code);
    EXPECT_TRUE(signup.pendingDetails());
    // Nothing was handed to the authentication controller.
    EXPECT_EQ(bloc.state(), auth::AuthState(auth::AuthInitial {}));
}

// The guest controller's state copies: every operation starts with the message cleared, a failure
// keeps the login result of the session started before.
TEST_F(GuestPageActions, AFailureKeepsTheLoginResultAndEachOperationClearsTheMessage)
{
    // Calls the guest controller directly. Three operations with two states each, loading and then
    // an outcome, give the six expected entries.
    runTask(cubit.continueAsGuest());
    guestRepository.requestAnswer = core::fail(core::Failure::server(QStringLiteral("refused")));
    runTask(cubit.requestAccountProtection(auth::GuestUpgradeDetails {}));
    guestRepository.requestAnswer = {};
    // Only the email is filled in, as it is the part the success message quotes.
    runTask(cubit.requestAccountProtection(auth::GuestUpgradeDetails {{}, {}, QStringLiteral("a@b.c")}));

    const std::optional<auth::LoginResult> started
        = auth::LoginResult {guestPageUser(QStringLiteral("guest-1"))};
    using S = auth::GuestAccountStatus;
    const std::vector<auth::GuestAccountState> expected {
        {S::loading, std::nullopt, std::nullopt},
        {S::guestSessionReady, std::nullopt, started},
        {S::loading, std::nullopt, started},
        {S::failure, QStringLiteral("refused"), started},
        {S::loading, std::nullopt, started},
        {S::otpSent, QStringLiteral("A verification code was sent to a@b.c."), started},
    };
    // Compares the full sequence, so an extra, missing or reordered emission fails too.
    EXPECT_EQ(cubitStates, expected);
}

TEST_F(GuestPageActions, TheOptionsPageShowsAFailedSignOutOnlyWhileItLeaves)
{
    // Created before the first adoption, so it is already there for every state change in this
    // test.
    auth::GuestAccountOptionsActions options(bloc);
    QStringList failures;
    QList<bool> leaving;
    QObject::connect(&options, &auth::GuestAccountOptionsActions::logoutFailed,
        [&](const QString &message) { failures.push_back(message); });
    QObject::connect(&options, &auth::GuestAccountOptionsActions::leavingChanged,
        [&](bool value) { leaving.push_back(value); });
    adoptGuest();

    // Not leaving: a failure is not the page's.
    bloc.add(auth::GoogleSignInRequested {false});
    settle();
    // Without a real failure state here, the empty list below would prove nothing.
    ASSERT_TRUE(std::holds_alternative<auth::AuthFailure>(bloc.state()));
    EXPECT_TRUE(failures.isEmpty());

    // The guest is signed out with force; a second tap while leaving sends nothing.
    adoptGuest();
    options.signOutGuestForLogin();
    // There is no settle() between the two calls, so the second arrives while the first sign-out
    // is still under way.
    options.signOutGuestForLogin();
    settle();
    EXPECT_EQ(bloc.state(), auth::AuthState(auth::AuthLogout {}));
    EXPECT_EQ(authRepository.logoutCalls, 1);
    EXPECT_FALSE(session.isGuest());
    // A successful sign-out leaves the flag set; below, a failure resets it.
    EXPECT_TRUE(options.isLeaving());
    EXPECT_TRUE(failures.isEmpty());

    // A failure while leaving clears the flag and is shown; the page can try again.
    bloc.add(auth::GoogleSignInRequested {false});
    settle();
    EXPECT_FALSE(options.isLeaving());
    EXPECT_EQ(failures, QStringList({"Google sign-in is not available."}));
    // One true for two taps shows that the ignored tap emitted nothing, and the false comes from
    // the failure.
    EXPECT_EQ(leaving, QList<bool>({true, false}));
    adoptGuest();
    options.signOutGuestForLogin();
    settle();
    // The count rises from 1 to 2, so the cleared flag lets a new sign-out through.
    EXPECT_EQ(authRepository.logoutCalls, 2);
}
