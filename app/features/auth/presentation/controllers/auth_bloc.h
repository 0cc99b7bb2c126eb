#pragma once

#include "core/broadcast.h"
#include "core/clock.h"
#include "core/controller.h"
#include "core/event_bus.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/auth/domain/usecases/account_use_cases.h"
#include "features/auth/domain/usecases/check_session_timeout.h"
#include "features/auth/domain/usecases/handle_session_timeout.h"
#include "features/auth/domain/usecases/session_use_cases.h"
#include "features/auth/domain/user_watch.h"
#include "features/auth/presentation/controllers/auth_event.h"
#include "features/auth/presentation/controllers/auth_state.h"

#include <chrono>
#include <functional>
#include <memory>

namespace auth {

struct AuthBlocDependencies {
    LoginUser &loginUser;
    LogoutUser &logoutUser;
    GetCurrentUser &getCurrentUser;
    RefreshSessionUseCase &refreshSession;
    HandleSuccessfulLogin &handleSuccessfulLogin;
    CheckSessionTimeout &checkSessionTimeout;
    HandleSessionTimeout &handleSessionTimeout;
    UserWatch &userWatch;
    core::AuthLocalSessionDataSource &local;
    core::UserSession &session;
    core::EventBus &bus;
    core::SessionChangeService &sessionChanges;
    core::Clock &clock;
    // Whether the offline queue holds work not yet sent; while it does, a refresh that fails for
    // want of a network does not end the session.
    std::function<QCoro::Task<bool>()> hasQueuedOfflineWork;
    // The account flows; without them their events fail at once.
    const AccountUseCases *accounts = nullptr;
    // Google sign-in; without it its events fail at once.
    GoogleAuthService *google = nullptr;
};

// The application-wide state machine of authentication: signs in and out, refreshes the backend
// session, watches the inactivity timeout every minute and signs out a user whom an administrator
// blocks (through the realtime watch of the user's row).
class AuthBloc final : public core::Controller<AuthState, AuthEvent> {
public:
    static constexpr std::chrono::milliseconds monitorInterval {60000};
    static constexpr std::chrono::hours refreshInterval {12};
    static constexpr std::chrono::milliseconds userDataDelay {100};

    explicit AuthBloc(AuthBlocDependencies dependencies, QObject *parent = nullptr);
    ~AuthBloc() override;

    // The start-up status check: comes back signed in from the stored session without a network
    // call; an expired access token only schedules a refresh.
    QCoro::Task<> checkAuthStatus();

    bool isMonitoring() const { return m_monitorTimer != nullptr; }
    // The Google account details while a Google sign-in waits for its profile.
    const std::optional<GoogleAccountDetails> &pendingGoogleDetails() const { return m_pendingGoogleDetails; }
    const core::UserSession &session() const { return m_deps.session; }

    void close() override;

protected:
    QCoro::Task<> handle(AuthEvent event) override;

private:
    QCoro::Task<> onLogin(LoginRequested event);
    QCoro::Task<> onAdopt(AdoptAuthenticatedSessionRequested event);
    QCoro::Task<> onLogout(LogoutRequested event);
    QCoro::Task<> onGetCurrentUser();
    QCoro::Task<> onRefresh();
    QCoro::Task<> onCheckTimeout();
    QCoro::Task<> onSessionExpired(SessionExpiredEvent event);
    QCoro::Task<> onUpdateUserData(UpdateUserData event);
    QCoro::Task<> onLoadRememberedCredentials();
    QCoro::Task<> onClearRememberedCredentials();
    // The account flows: each emits AuthLoading, then one result state.
    QCoro::Task<> on(SignupRequested event);
    QCoro::Task<> on(VerifyEmailOTPRequested event);
    QCoro::Task<> on(ResendVerificationCodeRequested event);
    QCoro::Task<> on(CheckInviteStatusRequested event);
    QCoro::Task<> on(SetPasswordForInvitedUser event);
    QCoro::Task<> on(ForgotPasswordRequested event);
    QCoro::Task<> on(VerifyPasswordResetOTPRequested event);
    QCoro::Task<> on(ResetPasswordRequested event);
    QCoro::Task<> on(ChangePasswordRequested event);
    QCoro::Task<> on(ChangeEmailRequested event);
    QCoro::Task<> on(VerifyEmailChangeOTPRequested event);
    // Google sign-in. These handlers start as their event arrives, beside the running ones; the
    // generation keeps a superseded attempt from emitting.
    QCoro::Task<> on(GoogleSignInRequested event);
    QCoro::Task<> on(GoogleCallbackReceived event);
    QCoro::Task<> on(GoogleSignInCancelled event);
    QCoro::Task<> on(GoogleProfileSubmitted event);
    QCoro::Task<> on(GoogleRestoreRequested event);
    GoogleAuthService *googleOrFail();
    bool isCurrentGoogle(int generation) const { return generation == m_googleGeneration && !isClosed(); }
    // Throws "Google sign-in returned no account." for an empty outcome.
    QCoro::Task<> applyGoogleOutcome(GoogleLoginOutcome outcome);
    // Puts a stored guest session of the current backend user back into memory.
    QCoro::Task<> restoreLinkedGuest();
    AuthState stateAfterGoogleCancel() const;
    // Adds GoogleRestoreRequested when an interrupted Google sign-in waits; true then.
    QCoro::Task<bool> handedToGoogleRestore();
    // Raises the generation, cancels the attempt (keeping a guest's backend session) and clears it.
    QCoro::Task<> cancelGoogleAttempt();
    // The account use cases, or none after emitting the failure of their absence.
    const AccountUseCases *accountsOrFail();
    // Stores the signed-in user, runs the successful-login step and, on success, starts the
    // monitor and emits AuthSuccess.
    // The signed-in user becomes the session's, then the sign-in finishes as after a login.
    QCoro::Task<> enterSession(core::User user, bool isGuest, bool storeUser);
    QCoro::Task<bool> finishSignIn(core::User user);
    QCoro::Task<> expireSession(QString message);

    // Publishes the state unless it equals the current one.
    void emitState(AuthState state);
    void startMonitor();
    void stopMonitor();
    void tick();

    AuthBlocDependencies m_deps;
    bool m_googleInFlight = false;
    int m_googleGeneration = 0;
    // Raised by every sign-out, so a refresh that was already running drops its outcome.
    int m_signOuts = 0;
    std::optional<GoogleAccountDetails> m_pendingGoogleDetails;
    core::DateTime m_lastRefreshAt;
    std::unique_ptr<core::ClockTimer> m_monitorTimer;
    core::Subscription m_userWatchSubscription;
    core::Subscription m_userDataSubscription;
    std::vector<std::unique_ptr<core::ClockTimer>> m_userDataTimers;
};

} // namespace auth
