// The Google handlers of AuthBloc: sign-in through the browser, callback links, cancellation, the
// profile form and the start-up restore.
#include "features/auth/presentation/controllers/auth_bloc.h"

#include <QDebug>
#include <QPointer>

namespace auth {

// The Google handlers call this before they set m_googleInFlight or raise the generation, so an
// absent service leaves no half-started attempt behind.
GoogleAuthService *AuthBloc::googleOrFail()
{
    if (!m_deps.google)
        emitState(AuthFailure {QStringLiteral("Google sign-in is not available.")});
    return m_deps.google;
}

// A guest who gives up on Google returns to the guest workspace. Without a guest flag and a user
// in the session, the result is signed out.
AuthState AuthBloc::stateAfterGoogleCancel() const
{
    if (m_deps.session.isGuest()) {
        if (const auto user = m_deps.session.user())
            return AuthSuccess {user->userId, *user};
    }
    return AuthLogout {};
}

QCoro::Task<bool> AuthBloc::handedToGoogleRestore()
{
    if (!m_deps.google)
        co_return false;
    QPointer<AuthBloc> self(this);
    bool needed = false;
    try {
        needed = co_await m_deps.google->needsStartupRecovery();
    } catch (const std::exception &error) {
        // A failed check counts as nothing to restore: needed stays false and the caller goes on
        // with its normal path.
        qInfo().noquote() << "Google recovery check failed: " + QString::fromUtf8(error.what());
    }
    if (needed && self)
        add(GoogleRestoreRequested {});
    // needed is a local of the coroutine, so it can be returned even when the bloc is gone; only
    // add() depends on self.
    co_return needed;
}

QCoro::Task<> AuthBloc::cancelGoogleAttempt()
{
    QPointer<AuthBloc> self(this);
    // Raised before the await, so a running handler is outdated at once. If it started as
    // generation 3, the counter is now 4 and its isCurrentGoogle(3) tests fail.
    ++m_googleGeneration;
    if (m_deps.google) {
        try {
            // Errors of the service are swallowed so that the flag and the details below are still
            // cleared.
            co_await m_deps.google->cancel(m_deps.session.isGuest());
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    // The outdated handler skips its own reset because its generation no longer matches, so the
    // flag must be lowered here or later sign-ins would be ignored.
    m_googleInFlight = false;
    m_pendingGoogleDetails.reset();
}

QCoro::Task<> AuthBloc::restoreLinkedGuest()
{
    // A guest already in memory is kept, without reading the store.
    if (m_deps.session.isGuest() && m_deps.session.user())
        co_return;
    QPointer<AuthBloc> self(this);
    const bool guest = co_await m_deps.local.getIsGuestSession();
    if (!self || !guest)
        co_return;
    const std::optional<QString> stored = co_await m_deps.local.getUserData();
    if (!self || !stored || !m_deps.google)
        co_return;
    core::User user;
    try {
        user = core::userFromJsonText(*stored);
    } catch (const std::exception &) {
        co_return;
    }
    // The stored guest counts only if it is the account the Google service currently holds;
    // otherwise the session stays as it was.
    if (user.userId == m_deps.google->currentAuthId()) {
        m_deps.session.updateUser(user);
        m_deps.session.updateGuestMode(true);
    }
}

QCoro::Task<> AuthBloc::applyGoogleOutcome(GoogleLoginOutcome outcome)
{
    // Callers test their generation right before calling, so this is the number of their attempt.
    // It is compared again after the awaits below.
    const int generation = m_googleGeneration;
    QPointer<AuthBloc> self(this);
    if (outcome.loginResult) {
        m_pendingGoogleDetails.reset();
        // Failing to forget the remembered credentials is only logged and does not stop the
        // sign-in.
        const core::Result<void> cleared = co_await m_deps.local.clearRememberedCredentials();
        if (!cleared)
            qInfo().noquote() << "Could not forget the credentials: " + cleared.error().customErrorMessage;
        if (self && isCurrentGoogle(generation))
            co_await enterSession(outcome.loginResult->user, false, true);
        co_return;
    }
    if (outcome.details) {
        // The guest has to be back before the profile form shows, because cancelling the form
        // reads the session to choose between the guest workspace and signed out.
        co_await restoreLinkedGuest();
        if (self && isCurrentGoogle(generation)) {
            m_pendingGoogleDetails = outcome.details;
            emitState(AuthGoogleProfileRequired {*outcome.details, std::nullopt});
        }
        co_return;
    }
    // The handlers catch this together with the service's own errors and turn it into a state with
    // an error text.
    throw GoogleAuthError(QStringLiteral("Google sign-in returned no account."));
}

QCoro::Task<> AuthBloc::on(GoogleSignInRequested event)
{
    if (m_googleInFlight)
        co_return;
    GoogleAuthService *google = googleOrFail();
    if (!google)
        co_return;
    QPointer<AuthBloc> self(this);
    m_googleInFlight = true;
    const int generation = ++m_googleGeneration;
    emitState(AuthGoogleLoading {true});
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        // A named callback: GCC 12 may destroy a lambda temporary of a co_await twice.
        std::function<void()> browserReturned = [this, self, generation] {
            if (self && isCurrentGoogle(generation))
                emitState(AuthGoogleLoading {false});
        };
        // The callback emits canCancel = false once the browser is done, and from then on
        // GoogleSignInCancelled is ignored.
        const GoogleLoginOutcome outcome = co_await google->signIn(event.linkGuest, browserReturned);
        if (self && isCurrentGoogle(generation))
            co_await applyGoogleOutcome(outcome);
    } catch (const GoogleAuthCancelled &) {
        cancelled = true;
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the exception is kept and dealt with
        // after it.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Covers a cancellation reported by the service itself. After GoogleSignInCancelled the
    // generation has moved on, and that handler emits the state.
    if (cancelled && isCurrentGoogle(generation)) {
        emitState(stateAfterGoogleCancel());
    } else if (failure && isCurrentGoogle(generation)) {
        try {
            co_await google->cancel(m_deps.session.isGuest());
        } catch (...) {
        }
        if (!self)
            co_return;
        // Tested again because cancel() suspended, and a newer attempt may have begun meanwhile.
        if (isCurrentGoogle(generation))
            emitState(AuthFailure {google->errorText(failure)});
    }
    if (isCurrentGoogle(generation))
        m_googleInFlight = false;
}

QCoro::Task<> AuthBloc::on(GoogleCallbackReceived event)
{
    GoogleAuthService *google = googleOrFail();
    if (!google)
        co_return;
    // Read before the await, as it decides who owns the attempt. With a wait, the link belongs to
    // the running sign-in, so generation and flag stay untouched; without one, this handler starts
    // its own attempt.
    const bool desktopWait = google->hasDesktopWait();
    if (m_googleInFlight && !desktopWait)
        co_return;
    QPointer<AuthBloc> self(this);
    int generation = m_googleGeneration;
    // Copied before AuthGoogleLoading replaces it, to be put back when the link yields no outcome.
    const AuthState previous = state();
    if (!desktopWait) {
        generation = ++m_googleGeneration;
        m_googleInFlight = true;
        emitState(AuthGoogleLoading {false});
    }
    try {
        const std::optional<GoogleLoginOutcome> outcome = co_await google->receiveCallback(event.uri);
        if (self && isCurrentGoogle(generation)) {
            if (outcome)
                co_await applyGoogleOutcome(*outcome);
            else if (!desktopWait)
                emitState(previous);
        }
    } catch (...) {
        if (self && isCurrentGoogle(generation))
            emitState(AuthFailure {google->errorText(std::current_exception())});
    }
    if (self && !desktopWait && isCurrentGoogle(generation))
        m_googleInFlight = false;
}

// Also serves the profile form: no attempt is in flight then, so the test below lets it pass and
// the pending details are dropped.
QCoro::Task<> AuthBloc::on(GoogleSignInCancelled)
{
    // Once the browser has returned, the attempt goes on to its end.
    if (const auto *loading = std::get_if<AuthGoogleLoading>(&state());
        m_googleInFlight && loading && !loading->canCancel)
        co_return;
    QPointer<AuthBloc> self(this);
    co_await cancelGoogleAttempt();
    if (self)
        emitState(stateAfterGoogleCancel());
}

QCoro::Task<> AuthBloc::on(GoogleProfileSubmitted event)
{
    if (m_googleInFlight || !m_pendingGoogleDetails)
        co_return;
    GoogleAuthService *google = googleOrFail();
    if (!google)
        co_return;
    QPointer<AuthBloc> self(this);
    // A copy, because the member can be cleared while complete() runs and the error state below
    // needs the details.
    const GoogleAccountDetails pending = *m_pendingGoogleDetails;
    m_googleInFlight = true;
    const int generation = ++m_googleGeneration;
    emitState(AuthGoogleLoading {false});
    try {
        const GoogleLoginOutcome outcome = co_await google->complete(event.acceptTerms, event.details);
        if (self && isCurrentGoogle(generation))
            co_await applyGoogleOutcome(outcome);
    } catch (...) {
        // An error brings the form back with its text. A failing complete() leaves
        // m_pendingGoogleDetails set, so the form can be sent again.
        if (self && isCurrentGoogle(generation))
            emitState(AuthGoogleProfileRequired {pending, google->errorText(std::current_exception())});
    }
    if (self && isCurrentGoogle(generation))
        m_googleInFlight = false;
}

QCoro::Task<> AuthBloc::on(GoogleRestoreRequested)
{
    if (m_googleInFlight)
        co_return;
    GoogleAuthService *google = googleOrFail();
    if (!google)
        co_return;
    QPointer<AuthBloc> self(this);
    m_googleInFlight = true;
    const int generation = ++m_googleGeneration;
    emitState(AuthGoogleLoading {false});
    std::exception_ptr failure;
    try {
        // Runs before resume() so that the guest is in the session when a network error has to
        // fall back on it.
        co_await restoreLinkedGuest();
        if (!self)
            co_return;
        const GoogleLoginOutcome outcome = co_await google->resume();
        if (self && isCurrentGoogle(generation))
            co_await applyGoogleOutcome(outcome);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && isCurrentGoogle(generation)) {
        const auto user = m_deps.session.user();
        // All three must hold to go on offline: guest mode, a user in memory and a network error.
        // Any other failure is reported.
        if (m_deps.session.isGuest() && user && google->isNetworkError(failure)) {
            // The guest workspace stays usable without the network.
            const core::Result<void> handled = co_await m_deps.handleSuccessfulLogin.call(*user);
            if (self && isCurrentGoogle(generation)) {
                if (!handled) {
                    emitState(AuthFailure {handled.error().customErrorMessage});
                } else {
                    // Reached only after the successful-login step has passed, as in an ordinary
                    // sign-in.
                    startMonitor();
                    emitState(AuthSuccess {user->userId, *user});
                }
            }
        } else {
            emitState(AuthFailure {google->errorText(failure)});
        }
    }
    if (self && isCurrentGoogle(generation))
        m_googleInFlight = false;
}

} // namespace auth
