/*
 * Signs users in and out, refreshes the session and keeps the locally stored session data in step
 * with the backend client. A password login runs on into completeOAuthLogin, which registers the
 * device, loads the user and stores the session. The client's session can change while a coroutine
 * is suspended, so that path fixes the user id at its start and compares it again after waiting.
 * Failures leave as exceptions: reworded for known refusals, as FailureError where the kind of
 * failure matters, and as SecureStoreError when local storage refuses.
 */
#include "features/auth/data/datasources/auth_remote_session_data_source.h"

#include "core/json_map_reader.h"
#include "features/auth/data/datasources/auth_errors.h"
#include "store/backend_client.h"

#include <QDebug>

namespace auth {

namespace {

using store::BackendError;
using store::BackendService;

// Shapes the failure of a local check as an error of the auth service, so handlers that sort by
// service treat it like one from the backend. login, for one, passes it on with its wording.
BackendError authError(const QString &message)
{
    return BackendError(BackendService::auth, 400, QStringLiteral("auth_error"), message);
}

// Turns a failed store result into an exception of its own type, which refreshSessionData relies
// on to keep storage trouble apart from an expired session.
void check(const core::Result<void> &result)
{
    if (!result)
        throw SecureStoreError(result.error());
}

QString what(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Finds network trouble that shows only in an error's wording. The text is lower-cased first, so
// the words listed must be lower case: "SocketException: reset" matches "socketexception".
bool mentionsNetwork(const QString &text)
{
    const QString lower = text.toLower();
    for (const char *word : {"failed host lookup", "socketexception", "handshakeexception",
             "connection terminated", "clientexception", "network is unreachable"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

AuthRemoteSessionDataSourceImpl::AuthRemoteSessionDataSourceImpl(store::BackendClient &client,
    core::AuthLocalSessionDataSource &local, SessionConfigService &config, core::DeviceUtils &device, core::Clock &clock)
    : m_client(client), m_local(local), m_config(config), m_device(device), m_clock(clock)
{
}

// Without a session this is false, so callers treat signed out and signed in as someone else
// alike.
bool AuthRemoteSessionDataSourceImpl::sessionBelongsTo(const QString &userId) const
{
    const store::AuthUser *user = m_client.currentSessionUser();
    return user && user->id == userId;
}

// Belongs after a co_await and before a write made for this user, as another sign-in or a sign-out
// may have happened meanwhile.
void AuthRemoteSessionDataSourceImpl::checkIdentity(const QString &userId) const
{
    if (!sessionBelongsTo(userId))
        throw authError(QStringLiteral("The sign-in session changed. Please try again."));
}

// Ends the session only while it is still this user's, so a newer sign-in is left alone. A failed
// sign-out is logged and dropped, which lets the caller raise the error that led here.
QCoro::Task<> AuthRemoteSessionDataSourceImpl::signOutIfStill(QString userId)
{
    if (!sessionBelongsTo(userId))
        co_return;
    try {
        co_await m_client.signOut();
    } catch (const std::exception &error) {
        qInfo().noquote() << "Backend sign-out failed: " + what(error);
    }
}

QCoro::Task<core::User> AuthRemoteSessionDataSourceImpl::readUserRow(QString userId)
{
    const core::OrderedJson row = co_await m_client.from(QStringLiteral("users"))
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("user_id"), userId)
                                .single();
    co_return core::User::fromJson(row);
}

QCoro::Task<> AuthRemoteSessionDataSourceImpl::clearSessionData()
{
    check(co_await m_local.clearSessionData());
}

QCoro::Task<std::optional<LoginResult>> AuthRemoteSessionDataSourceImpl::login(
    QString email, QString password)
{
    qInfo().noquote() << "Starting login process for email: " + email;
    try {
        const store::AuthResponse response = co_await m_client.signInWithPassword(email, password);
        // Both parts are required, since the steps after this need the user and the session.
        if (!response.user || !response.session)
            throw core::AppException(QStringLiteral("Login failed. User or session data is null."));
        // A FailureError is not a BackendError, so it skips the handler below and keeps the e-mail
        // it carries.
        if (!response.user->isEmailConfirmed())
            throw FailureError(core::Failure::authUnverifiedForEmail(email, QStringLiteral("Email not confirmed")));
        // Awaited inside the try, so auth errors raised in the later steps also pass through the
        // handler below.
        co_return co_await completeOAuthLogin();
    } catch (const BackendError &error) {
        // Only refusals by the auth service are reworded; network, table and function errors keep
        // their type and text.
        if (error.service() != BackendService::auth || error.isNetworkError())
            throw;
        qInfo().noquote() << "Login error: " + error.message();
        const QString lower = error.message().toLower();
        // The backend may refuse an unconfirmed address itself, which gives the same kind of
        // failure as the check after sign-in.
        if (lower.contains(QLatin1String("email not confirmed")))
            throw FailureError(core::Failure::authUnverifiedForEmail(email, error.message()));
        if (lower.contains(QLatin1String("invalid login credentials")))
            throw core::AppException(QStringLiteral("Invalid email or password. Please try again."));
        throw;
    }
}

// Finishes a sign-in for the session the client already holds. The steps are server time, device
// registration, user row, property access and, last, the session record, so a failure on the way
// stores no token here.
QCoro::Task<LoginResult> AuthRemoteSessionDataSourceImpl::completeOAuthLogin()
{
    // Kept as a copy: the access token saved at the end is the one this run started with.
    const std::optional<store::AuthSession> session = m_client.session();
    if (!session || !session->user.isEmailConfirmed())
        throw authError(QStringLiteral("A verified sign-in session is required."));
    const QString userId = session->user.id;

    // Server time: the grace period starts at the server's clock.
    std::optional<core::DateTime> serverNow;
    // A config that cannot be fetched does not stop the login; the device's clock in UTC then
    // stands in for the server time.
    try {
        serverNow = (co_await m_config.fetchAndCacheConfig()).serverNow;
    } catch (const std::exception &error) {
        qInfo().noquote() << "Failed to fetch server config on login: " + what(error);
    }
    // The fetch above suspended, so the session is compared before anything is written for this
    // user.
    checkIdentity(userId);
    check(co_await m_local.saveLastRefreshTime(serverNow.value_or(m_clock.now().toUtc())));
    if (serverNow)
        qInfo().noquote() << "Synced server config and time on login";

    // Device registration: a device the backend does not know may not sign in.
    bool registered = false;
    // The error text is carried out of the handler because C++ does not allow co_await in one, and
    // the sign-out below needs it.
    QString registrationError;
    try {
        const QString deviceId = co_await m_device.getDeviceId();
        const QMap<QString, QString> profile = co_await m_device.getDeviceProfile();
        // A changed session is caught here like any registration error. signOutIfStill then finds
        // another user and leaves that session alone.
        checkIdentity(userId);
        qInfo().noquote() << "Registering device: " + deviceId;
        qInfo().noquote() << QStringLiteral("Device profile: os=%1, model=%2, name=%3")
                                 .arg(profile.value(QStringLiteral("os")),
                                     profile.value(QStringLiteral("model")),
                                     profile.value(QStringLiteral("name")));
        core::OrderedJson params = core::OrderedJson::object();
        // A profile entry that is missing goes out as empty text, since QMap::value returns a
        // default QString.
        params["p_device_id"] = core::toStdString(deviceId);
        params["p_os"] = core::toStdString(profile.value(QStringLiteral("os")));
        params["p_model"] = core::toStdString(profile.value(QStringLiteral("model")));
        params["p_device_name"] = core::toStdString(profile.value(QStringLiteral("name")));
        co_await m_client.rpc(QStringLiteral("register_device"), params);
        qInfo().noquote() << "Device successfully registered for user " + userId;
        registered = true;
    } catch (const std::exception &error) {
        registrationError = what(error);
    }
    if (!registered) {
        // Signs out before throwing, so an unregistered device is not left with this user's
        // backend session.
        co_await signOutIfStill(userId);
        qInfo().noquote() << "Device registration failed. Forcing logout. Error: " + registrationError;
        throw core::AppException(QStringLiteral("Device registration failed. Please try again."));
    }

    core::User user = co_await readUserRow(userId);
    // The account's state is known only once the row is read, by which time the device is
    // registered; a blocked user is signed out again. The stored reason is shown when there is
    // one.
    if (user.isBlocked) {
        co_await signOutIfStill(userId);
        throw core::AppException(user.blockedReason.value_or(
            QStringLiteral("Your account has been suspended. Please contact support.")));
    }
    qInfo().noquote() << "User profile found for " + user.email.value_or(QString()) + ". Account is active.";

    // A landlord owns the account, anyone else belongs to the user who created them. A manager
    // with createdBy "u1" goes on, one without it is refused. Only the presence of an owner
    // matters here.
    const std::optional<QString> owner
        = user.role == core::UserRole::landlord ? std::optional(user.userId) : user.createdBy;
    if (!owner)
        throw core::AppException(QStringLiteral("Data integrity issue: User not invited."));
    checkIdentity(userId);

    // A landlord gets no property list, so one stored earlier is deleted. Other roles have theirs
    // replaced by the rows fetched.
    if (user.role == core::UserRole::landlord) {
        checkIdentity(userId);
        check(co_await m_local.deletePropertyAccessData());
    } else {
        const core::OrderedJson rows = co_await m_client.from(QStringLiteral("user_property_access"))
                                     .select(QStringLiteral("property_id"))
                                     .eq(QStringLiteral("user_id"), user.userId)
                                     .fetch();
        core::OrderedJson ids = core::OrderedJson::array();
        for (const core::OrderedJson &row : rows.is_array() ? rows : core::OrderedJson::array()) {
            const auto value = row.find("property_id");
            // Ids are stored as text, and rows with a missing or null property_id are dropped:
            // three rows with one null give a list of two.
            if (value != row.end() && !value->is_null())
                ids.push_back(core::toStdString(core::jsonTextForm(*value)));
        }
        // Compared once more because the query suspended, and the list must not be saved under
        // another user's session.
        checkIdentity(userId);
        check(co_await m_local.savePropertyAccessData(core::dumpCompact(ids)));
        qInfo().noquote() << QStringLiteral("Fetched and saved %1 property access rights.").arg(ids.size());
    }

    // The session is compared on both sides of the write, since saving suspends as well. A
    // mismatch either time ends in the throw below.
    if (sessionBelongsTo(userId)) {
        check(co_await m_local.saveSessionData(session->accessToken, user));
        if (sessionBelongsTo(userId))
            co_return LoginResult {std::move(user)};
    }
    throw core::AppException(QStringLiteral("The sign-in session changed. Please try again."));
}

// Looks for the user in three places: the local record, which needs no backend call, then the
// users table by session id, then the session's metadata. An empty result means that no one is
// signed in; other trouble clears the local data and is thrown.
QCoro::Task<std::optional<core::User>> AuthRemoteSessionDataSourceImpl::getCurrentUser()
{
    qInfo().noquote() << "Fetching current user from local session (if available).";
    std::exception_ptr failure;
    try {
        if (const std::optional<QString> stored = co_await m_local.getUserData()) {
            // The flag takes the outcome out of the handler, where the clearing below could not be
            // awaited.
            bool decoded = false;
            core::User user;
            try {
                user = core::userFromJsonText(*stored);
                decoded = true;
            } catch (const std::exception &error) {
                qInfo().noquote() << "Error parsing locally stored user data: " + what(error) + ".";
            }
            if (decoded) {
                qInfo().noquote() << "Retrieved user from local storage: " + user.userId;
                co_return user;
            }
            // An unreadable record is removed, and the search goes on with the backend session.
            co_await clearSessionData();
        }
        const store::AuthUser *sessionUser = m_client.currentSessionUser();
        if (!sessionUser) {
            co_await clearSessionData();
            co_return std::nullopt;
        }
        // Copied because the pointer looks into the client's session, which can change while the
        // query is suspended.
        const store::AuthUser authUser = *sessionUser;
        const core::OrderedJson row = co_await m_client.from(QStringLiteral("users"))
                                    .select(QStringLiteral("*"))
                                    .eq(QStringLiteral("user_id"), authUser.id)
                                    .maybeSingle();
        core::User user;
        // Without a matching row the answer is not an object, and the profile has to come from the
        // session.
        if (row.is_object()) {
            user = core::User::fromJson(row);
        } else {
            // A Google account without a users row has not finished its details, so no row is made
            // for it. The throw lands in the handler below, which leads to the local data being
            // cleared.
            for (const core::OrderedJson &identity : authUser.identities) {
                if (core::jsonString(identity, "provider") == QStringLiteral("google"))
                    throw authError(
                        QStringLiteral("Complete your Google account details before continuing."));
            }
            // Metadata members that are missing become empty text. The role stays unset and is not
            // sent in the upsert either.
            user.userId = authUser.id;
            user.firstName = core::jsonString(authUser.userMetadata, "first_name").value_or(QString());
            user.lastName = core::jsonString(authUser.userMetadata, "last_name").value_or(QString());
            user.phone = core::jsonString(authUser.userMetadata, "phone").value_or(QString());
            user.email = authUser.email;
            user.role.reset();
            core::OrderedJson upsert = core::OrderedJson::object();
            upsert["user_id"] = core::toStdString(user.userId);
            upsert["first_name"] = core::toStdString(user.firstName);
            upsert["last_name"] = core::toStdString(user.lastName);
            upsert["phone"] = core::toStdString(user.phone);
            upsert["email"] = core::toStdString(authUser.email);
            co_await m_client.from(QStringLiteral("users")).upsert(upsert, QStringLiteral("user_id"));
        }
        // Stores the user record alone; the token is saved by login and refresh.
        check(co_await m_local.saveUserData(core::dumpCompact(user.toJson())));
        co_return user;
    } catch (const std::exception &error) {
        // Only kept here, because clearing the store needs co_await, which a handler may not
        // contain.
        failure = std::current_exception();
        qInfo().noquote() << "Error fetching current user: " + what(error) + ". Clearing local session data.";
    }
    // Only reached after a failure, which passes on unchanged.
    (void)co_await m_local.clearSessionData();
    // The other paths have returned by now, so a failure is set. The result of the clearing is
    // ignored, so it cannot replace the first error.
    std::rethrow_exception(failure);
}

// Renews the session, then saves the refresh time, the current user row and the new token. Despite
// the optional it returns a result or throws. Apart from storage errors, what goes wrong is sorted
// into a network failure or an expired session.
QCoro::Task<std::optional<LoginResult>> AuthRemoteSessionDataSourceImpl::refreshSessionData()
{
    qInfo().noquote() << "Attempting to refresh session with server...";
    try {
        const store::AuthResponse response = co_await m_client.refreshSession();
        if (!response.user || !response.session) {
            qInfo().noquote() << "Refresh failed: No user or session in response";
            // Thrown inside the try, but the first handler passes it on as it is.
            throw FailureError(core::Failure::sessionExpired(QStringLiteral(
                "Your session has expired. Please log in again. (No user or session in response)")));
        }
        qInfo().noquote() << "Server accepted refresh token. Session is valid.";
        std::optional<core::DateTime> refreshedAt;
        try {
            // As at login, a failed config fetch is only logged and the device's clock is used
            // instead.
            refreshedAt = (co_await m_config.fetchAndCacheConfig()).serverNow;
        } catch (const std::exception &error) {
            qInfo().noquote() << "Failed to fetch server config on refresh: " + what(error);
        }
        check(co_await m_local.saveLastRefreshTime(refreshedAt.value_or(m_clock.now().toUtc())));
        core::User user = co_await readUserRow(response.user->id);
        check(co_await m_local.saveSessionData(response.session->accessToken, user));
        co_return LoginResult {std::move(user)};
    } catch (const FailureError &) {
        // Has to stand before the std::exception handler, which would wrap this failure in a
        // second one and could change its kind.
        throw;
    } catch (const SecureStoreError &) {
        // Kept apart so that a refusing local store is not reported as an expired session.
        throw;
    } catch (const BackendError &error) {
        // Tested before the service, so a lost connection does not read as a rejected token.
        if (error.isNetworkError()) {
            qInfo().noquote() << "Network error during refresh: " + error.message();
            throw FailureError(
                core::Failure::network(QStringLiteral("No internet connection. Could not refresh session.")));
        }
        if (error.service() == BackendService::auth) {
            qInfo().noquote() << "Server rejected refresh token: " + error.message();
            // An auth error can still be network trouble by its wording: "ClientException: closed"
            // becomes a network failure, "Invalid Refresh Token" an expired session.
            if (mentionsNetwork(error.message()))
                throw FailureError(core::Failure::network(QStringLiteral("Network error: ") + error.message()));
            throw FailureError(core::Failure::sessionExpired(
                QStringLiteral("Your session has expired. Please log in again. (") + error.message() + u')'));
        }
        qInfo().noquote() << "Unexpected error during refresh: " + error.message();
        // Errors of other services come here, such as a users query that fails after the token was
        // renewed.
        if (mentionsNetwork(errorTextForm(error)))
            throw FailureError(core::Failure::network(QStringLiteral("Network error: ") + errorTextForm(error)));
        throw FailureError(
            core::Failure::sessionExpired(QStringLiteral("Failed to refresh session: ") + errorTextForm(error)));
    } catch (const std::exception &error) {
        qInfo().noquote() << "Unexpected error during refresh: " + what(error);
        // The text form adds its own prefix, so an AppException with "Network is unreachable"
        // becomes "Network error: Exception: Network is unreachable".
        if (mentionsNetwork(errorTextForm(error)))
            throw FailureError(core::Failure::network(QStringLiteral("Network error: ") + errorTextForm(error)));
        throw FailureError(
            core::Failure::sessionExpired(QStringLiteral("Failed to refresh session: ") + errorTextForm(error)));
    }
}

// Removes this device's row, signs out at the backend and clears the local data. A backend failure
// does not stop the local part; it is raised again at the end.
QCoro::Task<> AuthRemoteSessionDataSourceImpl::logout()
{
    qInfo().noquote() << "Starting logout process";
    std::exception_ptr failure;
    try {
        if (const store::AuthUser *user = m_client.currentSessionUser()) {
            // Copied before the first suspension, after which the pointer into the session may no
            // longer hold.
            const QString userId = user->id;
            const QString deviceId = co_await m_device.getDeviceId();
            // Runs before the sign-out, while the client still has its session. Both filters are
            // needed: the user's other devices keep their rows.
            co_await m_client.from(QStringLiteral("user_devices"))
                .eq(QStringLiteral("user_id"), userId)
                .eq(QStringLiteral("device_id"), deviceId)
                .remove();
            qInfo().noquote() << "Device " + deviceId + " de-registered for user " + userId + ".";
        }
        co_await m_client.signOut();
        qInfo().noquote() << "Remote logout successful.";
    } catch (...) {
        // A failed removal also skips the remote sign-out, which is why the client's session is
        // dropped by hand below.
        failure = std::current_exception();
    }
    // Signed out on this device whatever the backend said: the client lets go of its tokens too.
    if (failure)
        m_client.setSession(std::nullopt);
    // A store that refuses throws here, and its error then goes out in place of the kept one.
    check(co_await m_local.clearSessionData());
    qInfo().noquote() << "Local session data cleared.";
    // Raised only after the clearing, so the caller learns of the backend failure with the device
    // already signed out.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace auth
