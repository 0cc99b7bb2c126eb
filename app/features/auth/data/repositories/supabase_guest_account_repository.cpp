/*
 * Takes a user from an anonymous guest session to a registered account under the same user id.
 * Each public method wraps a coroutine that throws: rethrowAsGuestError rewords the backend's
 * refusals and failureOf turns the exception into a failure. Protection needs two calls in order,
 * one to set the address on the guest and one to verify the mailed code and add password and
 * profile. Starting and completing both end in cacheCurrentSession, which stores the session
 * locally. The client's session can change while a call is suspended, so the user id is compared
 * again after awaits.
 */
#include "features/auth/data/repositories/supabase_guest_account_repository.h"

#include "core/app_exception.h"
#include "core/json_utils.h"
#include "features/auth/data/datasources/auth_errors.h"
#include "store/backend_client.h"
#include "store/backend_error.h"
#include "store/backend_guest_auth.h"
#include "store/backend_table_query.h"

namespace auth {

namespace {

// The guest flow's own refusals; pages show the message as it stands.
class GuestAccountException : public core::AppException {
public:
    // Not a BackendError, so it passes through rethrowAsGuestError untouched, and failureOf takes
    // its message without the text form other exceptions get.
    explicit GuestAccountException(const QString &message) : core::AppException(message) { }
};

// Only a JSON boolean true counts. No user, a missing flag, null or the string "true" all give
// false.
bool isAnonymousSessionUser(const store::AuthUser *user)
{
    if (!user)
        return false;
    const auto flag = user->raw.find("is_anonymous");
    return flag != user->raw.end() && flag->is_boolean() && flag->get<bool>();
}

// The backend's refusals in the guest flow's words; anything else goes on as it is.
[[noreturn]] void rethrowAsGuestError(const std::exception_ptr &error)
{
    try {
        // Rethrowing is how the stored exception gets matched by type. Types without a clause here
        // simply leave the function.
        std::rethrow_exception(error);
    } catch (const store::BackendError &backend) {
        // Kept in its own type, so that failureOf can still recognise a connection error; a
        // reworded one would look like a refusal.
        if (backend.isNetworkError())
            throw;
        if (backend.service() == store::BackendService::auth)
            throw GuestAccountException(
                SupabaseGuestAccountRepository::friendlyAuthMessage(backend.message()));
        if (backend.service() == store::BackendService::rest)
            throw GuestAccountException(backend.message());
        throw;
    }
}

} // namespace

SupabaseGuestAccountRepository::SupabaseGuestAccountRepository(
    store::BackendClient &client, core::AuthLocalSessionDataSource &local, core::Clock &clock)
    : m_client(client), m_local(local), m_clock(clock)
{
}

// Matches lower-cased fragments from top to bottom, and the first hit wins. "User already
// registered" gives the first text, "Token has expired or is invalid" the second through
// "expired", and "Email rate limit exceeded" the third. A message without a match is returned with
// its original case.
QString SupabaseGuestAccountRepository::friendlyAuthMessage(const QString &message)
{
    const QString lower = message.toLower();
    if (lower.contains(u"already registered") || lower.contains(u"already been registered")
        || lower.contains(u"already exists"))
        return QStringLiteral("That email already belongs to an account. Sign in to that account only after "
                              "deciding how its existing data should be merged; Tavenor will not silently "
                              "duplicate or overwrite your guest data.");
    if (lower.contains(u"expired") || lower.contains(u"invalid token"))
        return QStringLiteral("The verification code is invalid or expired. Request a new code.");
    if (lower.contains(u"rate limit"))
        return QStringLiteral("Too many attempts. Please wait briefly and try again.");
    return message;
}

core::Failure SupabaseGuestAccountRepository::failureOf(const std::exception_ptr &error)
{
    try {
        // The guest clause has to stay above std::exception, or the guest texts would go through
        // errorTextForm.
        std::rethrow_exception(error);
    } catch (const GuestAccountException &guest) {
        return core::Failure::server(guest.message());
    } catch (const std::exception &other) {
        if (isSocketError(other))
            return core::Failure::network(QStringLiteral("No internet connection. Please try again."));
        return core::Failure::server(errorTextForm(other));
    } catch (...) {
        return core::Failure::server(QStringLiteral("Exception: unknown error"));
    }
}

QCoro::Task<core::Result<LoginResult>> SupabaseGuestAccountRepository::startGuestSession()
{
    std::exception_ptr error;
    try {
        LoginResult result = co_await startGuestSessionNow();
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    co_return core::fail(failureOf(error));
}

QCoro::Task<core::Result<void>> SupabaseGuestAccountRepository::requestAccountProtection(
    GuestUpgradeDetails details)
{
    std::exception_ptr error;
    try {
        co_await requestAccountProtectionNow(std::move(details));
        co_return core::Result<void> {};
    } catch (...) {
        error = std::current_exception();
    }
    co_return core::fail(failureOf(error));
}

QCoro::Task<core::Result<LoginResult>> SupabaseGuestAccountRepository::completeAccountProtection(
    GuestUpgradeDetails details, QString code)
{
    std::exception_ptr error;
    try {
        LoginResult result = co_await completeAccountProtectionNow(std::move(details), std::move(code));
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    co_return core::fail(failureOf(error));
}

QCoro::Task<LoginResult> SupabaseGuestAccountRepository::startGuestSessionNow()
{
    std::exception_ptr error;
    try {
        // An anonymous session that is already there is used again, so starting twice does not
        // create a second guest account.
        if (!m_client.currentSessionUser()) {
            const store::AuthResponse answer = co_await store::signInAnonymously(m_client);
            if (!answer.user || !answer.session)
                throw GuestAccountException(
                    QStringLiteral("Could not start a guest session. Please try again."));
        } else if (!isAnonymousSessionUser(m_client.currentSessionUser())) {
            // Without this refusal a registered account would go on to the guest setup and be
            // stored locally as a guest.
            throw GuestAccountException(QStringLiteral("A registered account is already signed in."));
        }
        // Copied before the next await, because the client's current user may have been replaced
        // by the time the call returns.
        const QString userId = m_client.currentSessionUser()->id;
        (void)co_await m_client.rpc(QStringLiteral("ensure_guest_account"));
        checkSameUser(userId);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        rethrowAsGuestError(error);
    // Runs after the rewording step, so a backend error raised while caching reaches failureOf as
    // it is.
    LoginResult result = co_await cacheCurrentSession(true);
    co_return result;
}

QCoro::Task<> SupabaseGuestAccountRepository::requestAccountProtectionNow(GuestUpgradeDetails details)
{
    if (!isAnonymousSessionUser(m_client.currentSessionUser()))
        throw GuestAccountException(QStringLiteral(
            "This guest workspace already has account credentials, or the guest session has ended."));
    core::OrderedJson attributes = core::OrderedJson::object();
    // The same normalised form is used when the code is verified; the two have to agree, or the
    // code would be checked against another address.
    attributes["email"] = core::toStdString(details.normalizedEmail());
    attributes["data"] = details.userMetadata();
    std::exception_ptr error;
    try {
        (void)co_await m_client.updateUser(attributes);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        rethrowAsGuestError(error);
}

QCoro::Task<LoginResult> SupabaseGuestAccountRepository::completeAccountProtectionNow(
    GuestUpgradeDetails details, QString code)
{
    std::exception_ptr error;
    try {
        // The type is an email change because the address was added to an existing user by
        // requestAccountProtectionNow. The code is trimmed, so " 123456 " is sent as "123456".
        const store::AuthResponse verified = co_await store::verifyOtp(
            m_client, details.normalizedEmail(), code.trimmed(), QStringLiteral("email_change"));
        // Raised as an authentication error so that it takes the same route as a real refusal; no
        // fragment in friendlyAuthMessage matches it, so the text stays as written.
        if (!verified.session)
            throw store::BackendError(store::BackendService::auth, 400, QStringLiteral("invalid_response"),
                QStringLiteral("An error occurred on token verification."));
        if (!verified.user)
            throw GuestAccountException(QStringLiteral("The verification code could not be confirmed."));
        const QString userId = verified.user->id;

        core::OrderedJson attributes = core::OrderedJson::object();
        // The password is sent untrimmed, unlike the profile fields, so spaces around it are part
        // of it. It is set only once the code has been accepted.
        attributes["password"] = core::toStdString(details.password);
        attributes["data"] = details.userMetadata();
        (void)co_await m_client.updateUser(attributes);
        // The profile call below names no user id, so the session has to be confirmed before it is
        // sent, or the details could end up on another account.
        checkSameUser(userId);

        core::OrderedJson profile = core::OrderedJson::object();
        profile["p_first_name"] = core::toStdString(details.firstName.trimmed());
        profile["p_last_name"] = core::toStdString(details.lastName.trimmed());
        profile["p_phone"] = core::toStdString(details.phone.trimmed());
        // Trimmed and then upper-cased, so " us " is sent as "US".
        profile["p_country_code"] = core::toStdString(details.countryCode.trimmed().toUpper());
        (void)co_await m_client.rpc(QStringLiteral("finalize_guest_account"), profile);
        checkSameUser(userId);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        rethrowAsGuestError(error);
    LoginResult result = co_await cacheCurrentSession(false);
    co_return result;
}

QCoro::Task<LoginResult> SupabaseGuestAccountRepository::cacheCurrentSession(bool isGuest)
{
    // This refers to the client's live session, which may change during an await; the id and token
    // are therefore copied before the first one.
    const std::optional<store::AuthSession> &session = m_client.session();
    if (!session || session->user.id.isEmpty())
        throw GuestAccountException(QStringLiteral("The authentication session is missing."));
    const QString userId = session->user.id;
    const QString accessToken = session->accessToken;
    // The user's row has to exist by now, which is why startGuestSessionNow calls
    // ensure_guest_account before coming here.
    const core::OrderedJson row = co_await m_client.from(QStringLiteral("users"))
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("user_id"), userId)
                                .single();
    core::User user = core::User::fromJson(row);
    // Nothing has been written locally yet, so a changed session stops here without touching the
    // stored one.
    checkSameUser(userId);
    // Turns a failed save into an exception, which keeps the later saves from running.
    const auto saved = [](const core::Result<void> &result) {
        if (!result)
            throw core::AppException(result.error().customErrorMessage);
    };
    saved(co_await m_local.saveSessionData(accessToken, user));
    // The save above is an await too; checking again keeps the guest flag and refresh time from
    // being written for a different session.
    checkSameUser(userId);
    saved(co_await m_local.saveIsGuestSession(isGuest));
    saved(co_await m_local.saveLastRefreshTime(m_clock.now().toUtc()));
    // Comes last, so a failure in an earlier save leaves the stored property access data in place.
    saved(co_await m_local.deletePropertyAccessData());
    co_return LoginResult {std::move(user)};
}

// Being signed out counts as a change just as another user does. The exception is neither a
// backend nor a guest one, so it passes the rewording and reaches the caller in its text form.
void SupabaseGuestAccountRepository::checkSameUser(const QString &userId) const
{
    const store::AuthUser *current = m_client.currentSessionUser();
    if (!current || current->id != userId)
        throw core::AppException(QStringLiteral("The sign-in session changed. Please try again."));
}

} // namespace auth
