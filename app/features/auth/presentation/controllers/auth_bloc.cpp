/*
 * Drives the sign-in state: events are dispatched by type to coroutine handlers, which call the
 * use cases, write the local store and shared session, and emit a state. Login, adoption, the
 * current-user lookup and a start from stored data meet in finishSignIn, which starts the monitor.
 * The monitor's timer feeds timeout checks and refreshes back in as events, and its user watch
 * turns a block into a logout. Handlers may overlap, so state can change at a co_await: a QPointer
 * tells a resumed handler whether the controller still exists, and m_signOuts tells a refresh that
 * a sign-out began meanwhile.
 */
#include "features/auth/presentation/controllers/auth_bloc.h"

#include "core/error_text.h"

#include <QDebug>
#include <QPointer>

namespace auth {

namespace {

void console(const QString &line)
{
    qInfo().noquote() << line;
}

// For steps whose failure is worth a log line but must not stop the caller, such as storing the
// guest flag during a sign-in.
void logFailure(const char *what, const core::Result<void> &result)
{
    if (!result)
        console(QString::fromLatin1(what) + result.error().customErrorMessage);
}

} // namespace

// The clock is read through m_deps because dependencies has already been moved from, so m_deps has
// to be declared before m_lastRefreshAt in the class.
AuthBloc::AuthBloc(AuthBlocDependencies dependencies, QObject *parent)
    : Controller(AuthInitial {}, parent), m_deps(std::move(dependencies)), m_lastRefreshAt(m_deps.clock.now())
{
    // A sign-out must not wait behind a refresh whose calls can each take half a minute.
    handleEventsConcurrently();
    m_userDataSubscription = m_deps.bus.on<core::UserDataChangedEvent>().subscribe(
        [this](const core::UserDataChangedEvent &event) {
            if (!event.user)
                return;
            // Copied because the event is a reference for this call, while the timer callback runs
            // later.
            const core::User user = *event.user;
            // Timers that are no longer active are dropped here, so the list does not grow with
            // the number of events. Pending ones stay, so two quick changes still give two
            // updates.
            std::erase_if(m_userDataTimers, [](const auto &timer) { return !timer->isActive(); });
            m_userDataTimers.push_back(m_deps.clock.start(userDataDelay, [this, user] {
                if (!isClosed())
                    add(UpdateUserData {user});
            }));
        });
}

AuthBloc::~AuthBloc()
{
    m_userDataTimers.clear();
    m_userDataSubscription.cancel();
    m_monitorTimer.reset();
    m_userWatchSubscription.cancel();
}

void AuthBloc::close()
{
    if (isClosed())
        return;
    ++m_googleGeneration;
    // The browser step is cancelled without waiting; the backend session stays.
    if (m_deps.google)
        (void)m_deps.google->cancel(true);
    m_userDataSubscription.cancel();
    m_userDataTimers.clear();
    stopMonitor();
    Controller::close();
}

// Drops a state equal to the current one, so handlers can emit without checking first: a second
// AuthLoading in a row changes nothing.
void AuthBloc::emitState(AuthState next)
{
    if (next == state())
        return;
    setState(std::move(next));
}

QCoro::Task<> AuthBloc::handle(AuthEvent event)
{
    // The event is moved into the visitor and handlers take their payload by value, so the data
    // lives in the handler's own coroutine and survives its suspensions.
    co_await std::visit(
        [this]<class E>(E &&value) -> QCoro::Task<> {
            using T = std::decay_t<E>;
            if constexpr (std::is_same_v<T, LoginRequested>)
                return onLogin(std::move(value));
            else if constexpr (std::is_same_v<T, AdoptAuthenticatedSessionRequested>)
                return onAdopt(std::move(value));
            else if constexpr (std::is_same_v<T, LogoutRequested>)
                return onLogout(std::move(value));
            else if constexpr (std::is_same_v<T, GetCurrentUserRequested>)
                return onGetCurrentUser();
            else if constexpr (std::is_same_v<T, RefreshSessionRequested>)
                return onRefresh();
            else if constexpr (std::is_same_v<T, CheckSessionTimeoutRequested>)
                return onCheckTimeout();
            else if constexpr (std::is_same_v<T, SessionExpiredEvent>)
                return onSessionExpired(std::move(value));
            else if constexpr (std::is_same_v<T, UpdateUserData>)
                return onUpdateUserData(std::move(value));
            else if constexpr (std::is_same_v<T, LoadRememberedCredentialsRequested>)
                return onLoadRememberedCredentials();
            else if constexpr (std::is_same_v<T, ClearRememberedCredentialsRequested>)
                return onClearRememberedCredentials();
            else if constexpr (!std::is_same_v<T, ResetAuthState>)
                return on(std::move(value));
            else {
                static_assert(std::is_same_v<T, ResetAuthState>);
                // A reset is ignored while a Google attempt runs or its details are pending, as it
                // would replace that flow's state with the initial one.
                if (!m_googleInFlight && !m_pendingGoogleDetails)
                    emitState(AuthInitial {});
                // This branch has to return a task like the others; the lambda captures nothing
                // and finishes without waiting.
                return []() -> QCoro::Task<> { co_return; }();
            }
        },
        std::move(event));
}

// Last step shared by the sign-in paths. A false return means that the controller is gone or that
// the login handling failed; in the second case AuthFailure has already been emitted, so the
// caller just stops.
QCoro::Task<bool> AuthBloc::finishSignIn(core::User user)
{
    QPointer<AuthBloc> self(this);
    const core::Result<void> handled = co_await m_deps.handleSuccessfulLogin.call(user);
    if (!self)
        co_return false;
    if (!handled) {
        emitState(AuthFailure {handled.error().customErrorMessage});
        co_return false;
    }
    // Has to follow handleSuccessfulLogin, because the user watch takes its id from the session
    // user set there.
    startMonitor();
    emitState(AuthSuccess {user.userId, user});
    co_return true;
}

QCoro::Task<> AuthBloc::onLogin(LoginRequested event)
{
    if (m_googleInFlight)
        co_return;
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    const core::Result<std::optional<LoginResult>> result
        = co_await m_deps.loginUser.call(event.email, event.password);
    if (!self)
        co_return;
    if (!result) {
        // An unverified account gets its own state carrying the e-mail; other failures give their
        // message alone.
        if (result.error().kind == core::FailureKind::authUnverifiedFailure)
            emitState(AuthLoginFailurePendingVerification {result.error().email});
        else
            emitState(AuthFailure {result.error().customErrorMessage});
        co_return;
    }
    // The call succeeded but brought no login result, so there is no user to enter a session with.
    if (!*result) {
        emitState(AuthFailure {QStringLiteral("Login failed: No user data returned.")});
        co_return;
    }
    const core::User user = (*result)->user;
    // Logging in without rememberMe also erases what an earlier login stored, so the old pair does
    // not fill the form again. A failure either way is logged and the login goes on.
    if (event.rememberMe) {
        logFailure("Could not remember the credentials: ",
            co_await m_deps.local.saveRememberedCredentials(event.email, event.password));
        console(QStringLiteral("Credentials saved for remember me functionality."));
    } else {
        logFailure("Could not forget the credentials: ", co_await m_deps.local.clearRememberedCredentials());
    }
    if (!self)
        co_return;
    // Not a guest, and no separate write of the user; the adopt path is the one that asks for that
    // write.
    co_await enterSession(user, false, false);
}

QCoro::Task<> AuthBloc::onAdopt(AdoptAuthenticatedSessionRequested event)
{
    co_await enterSession(event.loginResult.user, event.isGuest, true);
}

// Sets the in-memory session before the first wait, then writes the stored values, and leaves the
// announcement and the state to finishSignIn. A failed write is logged and does not undo the
// sign-in.
QCoro::Task<> AuthBloc::enterSession(core::User user, bool isGuest, bool storeUser)
{
    QPointer<AuthBloc> self(this);
    m_deps.session.updateUser(user);
    m_deps.session.updateGuestMode(isGuest);
    if (storeUser)
        logFailure("Could not store the user: ",
            co_await m_deps.local.saveUserData(core::dumpCompact(user.toJson())));
    logFailure("Could not store the guest flag: ", co_await m_deps.local.saveIsGuestSession(isGuest));
    logFailure("Could not store the refresh time: ",
        co_await m_deps.local.saveLastRefreshTime(m_deps.clock.now().toUtc()));
    if (!self)
        co_return;
    co_await finishSignIn(user);
    // finishSignIn may have ended in AuthFailure, so the state is tested before listeners are told
    // about a new user.
    if (self && std::holds_alternative<AuthSuccess>(state()))
        m_deps.sessionChanges.notifyUserSessionChanged(user.userId);
}

QCoro::Task<> AuthBloc::onLogout(LogoutRequested event)
{
    QPointer<AuthBloc> self(this);
    if (m_googleInFlight) {
        co_await cancelGoogleAttempt();
        if (!self)
            co_return;
    }
    const bool guest = m_deps.session.isGuest();
    // An ordinary logout does not end a guest session: with neither force nor isBlocked set, the
    // guest's user is emitted as AuthSuccess again and nothing is cleared.
    if (guest && !event.force && !event.isBlocked) {
        if (const auto user = m_deps.session.user())
            emitState(AuthSuccess {user->userId, *user});
        co_return;
    }
    // Raised before the waits that follow, so a refresh already under way sees a changed count
    // when it resumes and drops its result.
    ++m_signOuts;
    emitState(AuthLoggingOut {});
    // Stopped before the slow steps, so no tick or block report queues more work while the
    // sign-out runs.
    stopMonitor();
    // Must be read before handleSessionTimeout runs, since that resets the session user and the id
    // would be lost.
    const auto user = m_deps.session.user();
    if (!guest && user && !user->userId.isEmpty()) {
        const core::Result<void> saved = co_await m_deps.local.saveLastUserId(user->userId);
        if (!saved)
            console("Unable to remember the last account during logout: " + saved.error().customErrorMessage);
        if (!self)
            co_return;
    }
    m_deps.bus.publish(core::UserLoggedOutEvent {m_deps.clock.now()});
    // The backend sign-out's outcome does not change the local sign-out.
    bool remoteDone = false;
    try {
        (void)co_await m_deps.logoutUser.call();
        remoteDone = true;
    } catch (...) {
        if (self)
            console("Remote logout failed: " + core::errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    if (remoteDone) {
        console(QStringLiteral("Remote logout successful"));
        m_deps.sessionChanges.notifyUserSessionChanged(std::nullopt);
    }
    (void)co_await m_deps.handleSessionTimeout.call();
    if (!self)
        co_return;
    if (event.isBlocked)
        emitState(AuthBlocked {event.reason.value_or(QStringLiteral("Your account has been suspended."))});
    else
        emitState(AuthLogout {});
}

QCoro::Task<> AuthBloc::onGetCurrentUser()
{
    // Emitting AuthLoading below would replace the state that a Google sign-in is waiting in.
    if (m_googleInFlight || std::holds_alternative<AuthGoogleProfileRequired>(state()))
        co_return;
    QPointer<AuthBloc> self(this);
    // On true the restore has taken over, and this lookup ends without emitting a state of its
    // own.
    const bool handed = co_await handedToGoogleRestore();
    if (handed || !self)
        co_return;
    emitState(AuthLoading {});
    const core::Result<std::optional<core::User>> result = co_await m_deps.getCurrentUser.call();
    if (!self)
        co_return;
    if (!result) {
        emitState(AuthFailure {result.error().customErrorMessage});
        co_return;
    }
    // A successful answer without a user means that nobody is signed in, which is a logout and not
    // an error.
    if (!*result) {
        emitState(AuthLogout {});
        co_return;
    }
    co_await finishSignIn(**result);
}

// Clears first and emits afterwards, so a listener reacting to AuthSessionExpired finds the
// cleanup already attempted. The cleanup result is ignored: the state changes even if some stored
// data could not be removed.
QCoro::Task<> AuthBloc::expireSession(QString message)
{
    QPointer<AuthBloc> self(this);
    (void)co_await m_deps.handleSessionTimeout.call();
    if (self)
        emitState(AuthSessionExpired {std::move(message)});
}

// A new login result updates the session, and an empty one is passed on to the timeout check.
// After a failure a guest is kept as is; other users are signed out once the grace period is over,
// unless the device is offline with queued work.
QCoro::Task<> AuthBloc::onRefresh()
{
    QPointer<AuthBloc> self(this);
    console(QStringLiteral("Background session refresh requested"));
    // Say the count is 2 here and a logout during a wait makes it 3: the comparison in overtaken
    // then fails and the refresh result is discarded.
    const int signOuts = m_signOuts;
    // A sign-out that started meanwhile has the last word: the refresh neither signs back in nor
    // ends a session that is already gone.
    const auto overtaken = [&] {
        if (m_signOuts == signOuts)
            return false;
        console(QStringLiteral("Refresh finished after a sign-out; its result is dropped."));
        return true;
    };
    const core::Result<std::optional<LoginResult>> result = co_await m_deps.refreshSession.call();
    // self has to be tested first, because overtaken reads a member of the controller.
    if (!self || overtaken())
        co_return;
    // An empty result gives no user to update and does not prove expiry either, so the timeout
    // check decides in an event of its own.
    if (result && !*result) {
        console(QStringLiteral("Refresh returned null"));
        add(CheckSessionTimeoutRequested {});
        co_return;
    }
    if (result) {
        console(QStringLiteral("Refresh successful - updating session"));
        const core::User user = (*result)->user;
        m_deps.session.updateUser(user);
        logFailure("Could not store the guest flag: ",
            co_await m_deps.local.saveIsGuestSession(m_deps.session.isGuest()));
        logFailure("Could not store the user: ",
            co_await m_deps.local.saveUserData(core::dumpCompact(user.toJson())));
        logFailure("Could not store the refresh time: ",
            co_await m_deps.local.saveLastRefreshTime(m_deps.clock.now().toUtc()));
        // Tested again because the writes above wait, and a sign-out may have started during them.
        if (!self || overtaken())
            co_return;
        // Does not go through finishSignIn, so a refresh neither publishes a sign-in event nor
        // restarts the monitor.
        emitState(AuthSuccess {user.userId, user});
        m_deps.bus.publish(core::SessionRefreshedEvent {m_deps.clock.now()});
        co_return;
    }

    const core::Failure failure = result.error();
    console("Background refresh failed: " + failure.customErrorMessage);
    if (m_deps.session.isGuest()) {
        console(QStringLiteral("Guest session refresh failed; retaining the local session."));
        co_return;
    }
    const core::Result<bool> expired = co_await m_deps.checkSessionTimeout.call();
    if (!self || overtaken())
        co_return;
    if (!expired) {
        console("Grace period check error: " + expired.error().customErrorMessage);
        // When the grace period cannot be determined, just an explicit sessionExpiredFailure from
        // the refresh ends the session. Another kind, such as networkFailure, leaves the user
        // signed in.
        if (failure.kind == core::FailureKind::sessionExpiredFailure)
            co_await expireSession(failure.customErrorMessage);
        co_return;
    }
    if (!*expired) {
        console(QStringLiteral("Within grace period. User stays logged in despite refresh failure."));
        co_return;
    }
    // From here on the grace period is over. A networkFailure with queued work keeps the session;
    // a networkFailure without it signs out with the offline text; with another kind of failure
    // the queue is not asked about and the general text is used.
    const bool offline = failure.kind == core::FailureKind::networkFailure;
    // Work made offline is only safe on this device while the account stays signed in here.
    if (offline && m_deps.hasQueuedOfflineWork) {
        const bool queued = co_await m_deps.hasQueuedOfflineWork();
        if (!self)
            co_return;
        if (queued) {
            console(QStringLiteral("Grace period exceeded while offline, but offline work is queued. "
                                   "The session stays until the backend can be reached."));
            co_return;
        }
    }
    console(QStringLiteral("Grace period exceeded. Forcing logout."));
    co_await expireSession(offline
            ? QStringLiteral("Your session expired while offline. Please log in again.")
            : QStringLiteral("Your session has expired. Please log in again."));
}

QCoro::Task<> AuthBloc::onCheckTimeout()
{
    if (m_deps.session.isGuest())
        co_return;
    QPointer<AuthBloc> self(this);
    const core::Result<bool> expired = co_await m_deps.checkSessionTimeout.call();
    if (!self)
        co_return;
    if (!expired) {
        console("Periodic check failed: " + expired.error().customErrorMessage);
    } else if (*expired) {
        console(QStringLiteral("Grace period expired in background, triggering refresh"));
        // Expiry does not sign the user out here. The refresh gets a last chance to renew the
        // session, and onRefresh repeats the check if it fails.
        add(RefreshSessionRequested {});
    }
}

QCoro::Task<> AuthBloc::onSessionExpired(SessionExpiredEvent event)
{
    if (m_deps.session.isGuest()) {
        console(QStringLiteral("Ignoring destructive timeout logout for guest session."));
        co_return;
    }
    co_await expireSession(event.message);
}

QCoro::Task<> AuthBloc::onUpdateUserData(UpdateUserData event)
{
    // These updates arrive after a delay, so the user may have signed out since. Outside
    // AuthSuccess they are dropped, or they would put user data back into the store and show a
    // signed-in state.
    if (!std::holds_alternative<AuthSuccess>(state()))
        co_return;
    QPointer<AuthBloc> self(this);
    logFailure("Could not store the user: ",
        co_await m_deps.local.saveUserData(core::dumpCompact(event.user.toJson())));
    if (!self)
        co_return;
    console(QStringLiteral("AuthBloc: User data updated locally and emitted new AuthSuccess state"));
    emitState(AuthSuccess {event.user.userId, event.user});
}

// A missing password and an empty one differ: a missing one yields the e-mail with an empty
// password, while one that is present but empty emits nothing. Without an e-mail nothing is
// emitted either.
QCoro::Task<> AuthBloc::onLoadRememberedCredentials()
{
    QPointer<AuthBloc> self(this);
    const auto credentials = co_await m_deps.local.getRememberedCredentials();
    if (!self)
        co_return;
    const std::optional<QString> email = credentials.value(QStringLiteral("email"));
    const std::optional<QString> password = credentials.value(QStringLiteral("password"));
    if (!email || email->isEmpty())
        co_return;
    // Without a secret service only the e-mail is remembered; it still fills the form.
    if (password && !password->isEmpty())
        emitState(AuthRememberedCredentialsLoaded {*email, *password});
    else if (!password)
        emitState(AuthRememberedCredentialsLoaded {*email, QString()});
}

QCoro::Task<> AuthBloc::onClearRememberedCredentials()
{
    QPointer<AuthBloc> self(this);
    const core::Result<void> cleared = co_await m_deps.local.clearRememberedCredentials();
    if (!self)
        co_return;
    // Clearing was the request itself here, so its failure becomes a state, unlike in onLogin
    // where it is just logged.
    if (!cleared) {
        console("Error clearing remembered credentials: " + cleared.error().customErrorMessage);
        emitState(AuthFailure {QStringLiteral("Failed to clear remembered credentials")});
        co_return;
    }
    emitState(AuthRememberedCredentialsCleared {});
    console(QStringLiteral("Remembered credentials cleared successfully"));
}

// Works out the starting state from what is stored, trying in turn the Google restore, the grace
// period, the access token, the stored user and finally the backend's current user. The first one
// that settles the matter ends the method.
QCoro::Task<> AuthBloc::checkAuthStatus()
{
    // AuthLoading is emitted before the first wait, so a second call made during that wait returns
    // here.
    if (isLoadingState(state()) || m_googleInFlight || isClosed()
        || std::holds_alternative<AuthGoogleProfileRequired>(state()))
        co_return;
    QPointer<AuthBloc> self(this);
    emitState(AuthLoading {});
    try {
        const bool handed = co_await handedToGoogleRestore();
        if (handed || !self)
            co_return;
        const bool guest = co_await m_deps.local.getIsGuestSession();
        if (!self)
            co_return;
        m_deps.session.updateGuestMode(guest);
        // Stays false for guests, who skip the check, and when the check itself fails, so neither
        // is signed out at startup for that reason.
        bool expired = false;
        if (!guest) {
            const core::Result<bool> checked = co_await m_deps.checkSessionTimeout.call();
            if (!self)
                co_return;
            if (checked)
                expired = *checked;
            else
                console("Startup: Grace period check failed: " + checked.error().customErrorMessage);
        }
        if (expired) {
            console(QStringLiteral("Startup: Grace period exceeded"));
            co_await expireSession(
                QStringLiteral("Your session expired while inactive. Please log in again."));
            co_return;
        }
        const std::optional<QString> accessToken = co_await m_deps.local.getAccessToken();
        // Without an access token there is no session to resume, so what is left of the stored one
        // is removed as well.
        if (!accessToken) {
            (void)co_await m_deps.local.clearSessionData();
            if (self)
                emitState(AuthLogout {});
            co_return;
        }
        if (const std::optional<QString> stored = co_await m_deps.local.getUserData()) {
            std::optional<core::User> user;
            // Has its own try because the outer catch would end in AuthLogout. Unreadable data
            // leaves user empty instead, and the method goes on to ask the backend.
            try {
                user = core::userFromJsonText(*stored);
            } catch (const std::exception &error) {
                console("Error parsing stored user data: " + QString::fromUtf8(error.what()));
            }
            if (!self)
                co_return;
            if (user) {
                m_deps.session.updateGuestMode(guest);
                // A named value: GCC 12 may destroy a task awaited inside a condition twice.
                const bool signedIn = co_await finishSignIn(*user);
                if (!signedIn || !self)
                    co_return;
                // AuthSuccess is already emitted from the stored user, so an expired token does
                // not hold up the start; it is renewed by a refresh event afterwards.
                const bool tokenValid = co_await m_deps.local.isTokenValid();
                if (!tokenValid && self) {
                    console(QStringLiteral("Startup: Access token expired, scheduling refresh..."));
                    add(RefreshSessionRequested {});
                }
                co_return;
            }
        }
        // Reached when there is an access token but no usable stored user.
        const core::Result<std::optional<core::User>> current = co_await m_deps.getCurrentUser.call();
        if (!self)
            co_return;
        if (!current) {
            (void)co_await m_deps.local.clearSessionData();
            if (self)
                emitState(AuthLogout {});
            co_return;
        }
        if (!*current) {
            emitState(AuthLogout {});
            co_return;
        }
        logFailure("Could not store the user: ",
            co_await m_deps.local.saveUserData(core::dumpCompact((*current)->toJson())));
        if (self)
            co_await finishSignIn(**current);
    } catch (const std::exception &error) {
        console("Error in checkAuthStatus: " + QString::fromUtf8(error.what()));
        if (self)
            emitState(AuthLogout {});
    }
}

void AuthBloc::startMonitor()
{
    // Stopping first leaves one timer and one watch, however often a sign-in is finished.
    stopMonitor();
    // The refresh interval is counted from this sign-in, not from an earlier session.
    m_lastRefreshAt = m_deps.clock.now();
    m_monitorTimer = m_deps.clock.start(
        monitorInterval, [this] { tick(); }, true);
    const auto user = m_deps.session.user();
    if (!user)
        return;
    m_userWatchSubscription
        = m_deps.userWatch.startListening(user->userId).subscribe([this](const core::User &changed) {
              if (!changed.isBlocked || isClosed())
                  return;
              console(QStringLiteral("REALTIME: User has been blocked by an admin. Forcing logout."));
              // Here isBlocked is true and force is false. isBlocked alone gets past the guest
              // test in onLogout, and the sign-out then ends in AuthBlocked.
              add(LogoutRequested {true, changed.blockedReason, false});
          });
}

// Also called when nothing is running, as startMonitor does on the first sign-in.
void AuthBloc::stopMonitor()
{
    m_monitorTimer.reset();
    m_userWatchSubscription.cancel();
    m_deps.userWatch.stopListening();
}

void AuthBloc::tick()
{
    // Expiring a session does not stop the timer, so ticks can still come without a signed-in
    // state and must then do nothing.
    if (isClosed() || !std::holds_alternative<AuthSuccess>(state()))
        return;
    add(CheckSessionTimeoutRequested {});
    const core::DateTime now = m_deps.clock.now();
    // If the interval were ten minutes and ticks came every four, those at four and eight minutes
    // would just check the timeout, and the one at twelve would also ask for a refresh and count
    // on from twelve.
    if (m_lastRefreshAt.microsecondsTo(now)
        >= std::chrono::duration_cast<std::chrono::microseconds>(refreshInterval).count()) {
        // Set when the refresh is requested, not when it finishes, so a slow or failed one is not
        // requested again at the next tick.
        m_lastRefreshAt = now;
        add(RefreshSessionRequested {});
    }
}

} // namespace auth
