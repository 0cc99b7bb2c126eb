/*
 * Carries a Google sign-in from the browser step to a login result. Signing in, accepting a
 * callback link and submitting profile details all end in `resume`, which asks the backend about
 * the account and then either returns the details to be filled in or runs the post-sign-in step
 * under a time limit. The id of the session user is taken before a backend wait and compared after
 * it, so an answer meant for one account is not applied once the session has changed. Failures
 * travel as exceptions, which `errorText` and `isNetworkError` sort for the caller.
 */
#include "features/auth/data/services/google_auth_service_impl.h"

#include "core/clock.h"
#include "core/json_utils.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/data/datasources/auth_errors.h"
#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/data/services/browser_google_oauth_transport.h"
#include "store/backend_client.h"

#include <QPointer>

#include <memory>

namespace auth {

namespace {

const QString signInAgain = QStringLiteral("Please sign in with Google again.");

// The post-sign-in step ran out of time.
class GoogleCompletionTimeout : public std::runtime_error {
public:
    GoogleCompletionTimeout() : std::runtime_error("The Google sign-in did not finish in time.") { }
};

// A missing or non-boolean `is_anonymous` counts as false, so only an explicit true marks a guest.
bool googleUserIsAnonymous(const store::AuthUser &user)
{
    const auto found = user.raw.find("is_anonymous");
    return found != user.raw.end() && found->is_boolean() && found->get<bool>();
}

// Gives an empty string when the profile or the text is missing, so the details can be filled in
// without checks.
QString googleProfileText(const core::OrderedJson *profile, std::string_view key)
{
    return profile ? core::jsonString(*profile, key).value_or(QString()) : QString();
}

// Shared by the waiting coroutine and the detached run. The run fills `result` or `error` before
// it completes `done`; the timer touches only `done`.
struct GoogleCompletionState {
    std::optional<LoginResult> result;
    std::exception_ptr error;
    std::unique_ptr<GoogleOAuthCompletion> done = std::make_unique<GoogleOAuthCompletion>();
};

// Nobody awaits this task, so every exception is caught and passed on through the state. The
// shared pointer is taken by value: the coroutine keeps the state alive after a time-out has ended
// the waiting side. `remote` is only a reference and must outlive the run.
QCoro::Task<> runGoogleCompletion(
    std::shared_ptr<GoogleCompletionState> state, AuthRemoteSessionDataSource &remote)
{
    try {
        state->result = co_await remote.completeOAuthLogin();
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done->complete(state->error);
}

} // namespace

GoogleAuthServiceImpl::GoogleAuthServiceImpl(store::BackendClient &backend,
    AuthRemoteSessionDataSource &remote, core::AuthLocalSessionDataSource &local, GoogleOAuthTransport &transport,
    core::Clock &clock)
    : m_backend(backend), m_remote(remote), m_local(local), m_transport(transport), m_clock(clock)
{
}

// Returns a copy of the id, so a value taken before a `co_await` can still be compared after the
// user object has changed.
std::optional<QString> GoogleAuthServiceImpl::currentAuthId() const
{
    const store::AuthUser *user = m_backend.currentSessionUser();
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

// One Google identity among several is enough; no user, or identities that are not an array, gives
// false.
bool GoogleAuthServiceImpl::hasGoogleSession() const
{
    const store::AuthUser *user = m_backend.currentSessionUser();
    if (!user || !user->identities.is_array())
        return false;
    for (const core::OrderedJson &identity : user->identities) {
        if (core::jsonString(identity, "provider") == QStringLiteral("google"))
            return true;
    }
    return false;
}

bool GoogleAuthServiceImpl::hasDesktopWait() const
{
    return m_transport.hasWaiter();
}

QCoro::Task<GoogleLoginOutcome> GoogleAuthServiceImpl::signIn(
    bool linkGuest, std::function<void()> onBrowserReturned)
{
    const store::AuthUser *user = m_backend.currentSessionUser();
    // The browser is skipped only when linking was asked for and the user is already a
    // non-anonymous one with a Google identity. With `linkGuest` false the browser step always
    // runs.
    const bool alreadyLinked = linkGuest && hasGoogleSession() && user && !googleUserIsAnonymous(*user);
    if (!alreadyLinked)
        co_await m_transport.authenticate(linkGuest);
    // Also called when the browser step was skipped.
    if (onBrowserReturned)
        onBrowserReturned();
    co_return co_await resume();
}

QCoro::Task<LoginResult> GoogleAuthServiceImpl::completeWithinLimit()
{
    auto state = std::make_shared<GoogleCompletionState>();
    // The timer callback holds a weak pointer, so it does nothing if it fires after the state is
    // gone.
    QPointer<GoogleOAuthCompletion> done = state->done.get();
    const std::unique_ptr<core::ClockTimer> limit
        = m_clock.start(std::chrono::duration_cast<std::chrono::milliseconds>(completionTimeout), [done] {
              if (done)
                  done->complete(std::make_exception_ptr(GoogleCompletionTimeout()));
          });
    // Runs on by itself when the time runs out first; its outcome is then dropped.
    (void)runGoogleCompletion(state, m_remote);
    const GoogleOAuthOutcome outcome = co_await state->done->wait();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Guards the dereference below, should the wait end with neither an error nor a result.
    if (!state->result)
        throw GoogleCompletionTimeout();
    co_return *state->result;
}

QCoro::Task<GoogleLoginOutcome> GoogleAuthServiceImpl::resume()
{
    const std::optional<QString> authId = currentAuthId();
    if (!authId || !hasGoogleSession())
        throw GoogleAuthError(signInAgain);
    // The empty parameter object only asks for the account's state; `complete` calls the same
    // procedure with the details filled in.
    const core::OrderedJson reply = co_await m_backend.rpc(QStringLiteral("google_account_profile"),
        core::OrderedJson::object(), std::chrono::duration_cast<std::chrono::milliseconds>(profileTimeout));
    // A sign-out during the wait also ends here, because an empty id differs from the one taken
    // earlier.
    if (currentAuthId() != authId)
        throw GoogleAuthCancelled();
    GoogleLoginOutcome outcome;
    // A reply without `needs_profile` is treated as a complete account. The email comes from the
    // reply itself, the other texts from its nested profile.
    if (core::jsonBool(reply, "needs_profile").value_or(false)) {
        const core::OrderedJson *profile = core::jsonObject(reply, "profile");
        outcome.details = GoogleAccountDetails {core::jsonString(reply, "email").value_or(QString()),
            googleProfileText(profile, "first_name"), googleProfileText(profile, "last_name"),
            googleProfileText(profile, "phone"), googleProfileText(profile, "country_code")};
        co_return outcome;
    }
    const LoginResult result = co_await completeWithinLimit();
    if (currentAuthId() != authId)
        throw GoogleAuthCancelled();
    outcome.loginResult = result;
    co_return outcome;
}

// Submits the details, then lets `resume` ask again. If the backend still reports a lacking
// profile, the caller gets details to fill in once more instead of a login result.
QCoro::Task<GoogleLoginOutcome> GoogleAuthServiceImpl::complete(
    bool acceptTerms, GoogleAccountDetails details)
{
    const std::optional<QString> authId = currentAuthId();
    if (!authId || !hasGoogleSession())
        throw GoogleAuthError(signInAgain);
    core::OrderedJson params = core::OrderedJson::object();
    params["p_first_name"] = core::toStdString(details.firstName);
    params["p_last_name"] = core::toStdString(details.lastName);
    params["p_phone"] = core::toStdString(details.phone);
    params["p_country_code"] = core::toStdString(details.countryCode);
    params["p_accept_terms"] = acceptTerms;
    (void)co_await m_backend.rpc(QStringLiteral("google_account_profile"), params,
        std::chrono::duration_cast<std::chrono::milliseconds>(profileTimeout));
    if (currentAuthId() != authId)
        throw GoogleAuthCancelled();
    co_return co_await resume();
}

QCoro::Task<std::optional<GoogleLoginOutcome>> GoogleAuthServiceImpl::receiveCallback(QUrl uri)
{
    // Awaited into a named value: GCC 12 may destroy a task awaited inside a condition twice.
    const bool taken = co_await m_transport.acceptMobileCallback(uri);
    // An empty result means there is nothing to continue here: the link was not taken over, or a
    // desktop wait is running and its own `signIn` goes on.
    if (!taken)
        co_return std::nullopt;
    co_return co_await resume();
}

QCoro::Task<> GoogleAuthServiceImpl::cancel(bool keepSession)
{
    co_await m_transport.cancel();
    // The session is looked at after the transport has finished cancelling, not before. Sessions
    // without a Google identity are left signed in.
    if (!keepSession && hasGoogleSession())
        co_await m_backend.signOut();
}

// True when a Google session exists but the local data does not belong to it: a guest flag, no
// stored user, or another id. With a stored `user_id` of "a" and a session user "b", recovery is
// needed.
QCoro::Task<bool> GoogleAuthServiceImpl::needsStartupRecovery()
{
    if (!hasGoogleSession())
        co_return false;
    const bool guest = co_await m_local.getIsGuestSession();
    if (guest)
        co_return true;
    const std::optional<QString> stored = co_await m_local.getUserData();
    if (!stored)
        co_return true;
    // Parsing with exceptions off keeps malformed stored text from throwing out of the startup
    // check.
    const core::OrderedJson cached = core::OrderedJson::parse(core::toStdString(*stored), nullptr, false);
    const std::optional<QString> cachedId = core::jsonString(cached, "user_id");
    co_return !cachedId || cachedId != currentAuthId();
}

// `error` must not be null, since it is rethrown to find its type. The order of the checks
// matters: network failures come first, then the auth service's own messages, and only then the
// database codes. A `GoogleCompletionTimeout` reaches the last handler and gets the fallback text.
QString GoogleAuthServiceImpl::errorText(const std::exception_ptr &error) const
{
    const QString fallback
        = QStringLiteral("Google sign-in could not finish. Check your connection and try again.");
    try {
        std::rethrow_exception(error);
    } catch (const GoogleAuthError &failure) {
        return failure.message();
    } catch (const store::BackendError &failure) {
        if (failure.isNetworkError())
            return fallback;
        if (failure.service() == store::BackendService::auth)
            return failure.message();
        // The PostgreSQL code for a unique violation.
        if (failure.code() == u"23505")
            return QStringLiteral("That phone number is already used by another account.");
        // PostgREST's code for a function it cannot find.
        if (failure.code() == u"PGRST202")
            return QStringLiteral("Google sign-in setup is not yet enabled on the server.");
        if (failure.service() == store::BackendService::rest)
            return failure.message();
        return fallback;
    } catch (const FailureError &failure) {
        return failure.failure().kind == core::FailureKind::networkFailure ? fallback : failure.message();
    } catch (...) {
        return fallback;
    }
}

// Running out of time in the post-sign-in step counts as a network error too. `error` must not be
// null here either.
bool GoogleAuthServiceImpl::isNetworkError(const std::exception_ptr &error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const store::BackendError &failure) {
        return failure.isNetworkError();
    } catch (const FailureError &failure) {
        return failure.failure().kind == core::FailureKind::networkFailure;
    } catch (const GoogleCompletionTimeout &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace auth
