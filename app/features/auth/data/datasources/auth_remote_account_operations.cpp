// The account flows and the team operations of AuthRemoteSessionDataSourceImpl.
#include "features/auth/data/datasources/auth_remote_session_data_source.h"

#include "core/app_exception.h"
#include "core/logger.h"
#include "store/backend_client.h"

#include <QDebug>

#include <algorithm>

namespace auth {

namespace {

using store::BackendError;
using store::BackendService;

// Prints one line to the info log; noquote keeps Qt from adding quotes and escapes around the
// text.
void console(const QString &line)
{
    qInfo().noquote() << line;
}

// The "error" member of a reply body, when it has one that is not null.
std::optional<QString> replyError(const core::OrderedJson &body)
{
    // A body that is an array, plain text or null carries no named error, so the caller's default
    // text applies.
    if (!body.is_object())
        return std::nullopt;
    const auto found = body.find("error");
    if (found == body.end() || found->is_null())
        return std::nullopt;
    // An error that is not text is kept as its JSON, so {"error":{"code":7}} gives {"code":7} and
    // not an exception from get.
    return found->is_string() ? QString::fromStdString(found->get<std::string>())
                              : QString::fromStdString(found->dump());
}

// Ends the recursion of the template below. It has to stand before it, because the call in there
// would not find a later overload.
void addFields(core::OrderedJson &) { }

// Stores one name, value pair and recurses on the rest. A name left without a value does not
// compile, since neither overload takes two arguments.
template<class... Rest>
void addFields(core::OrderedJson &body, const char *name, const QString &value, const Rest &...rest)
{
    body[name] = core::toStdString(value);
    addFields(body, rest...);
}

// A JSON object of text values from name, value pairs.
template<class... Fields>
core::OrderedJson textBody(const Fields &...fields)
{
    core::OrderedJson body = core::OrderedJson::object();
    addFields(body, fields...);
    return body;
}

// The fallback covers a member for which jsonString gives no value.
QString textOr(const core::OrderedJson &object, const char *name, const QString &fallback)
{
    return core::jsonString(object, name).value_or(fallback);
}

} // namespace

// Invokes a backend function and returns its body when the status is accepted, or alsoAccepted if
// that is not 0. Other outcomes end in an AppException worded by the reply's "error", or by
// defaultError without one. With accepted 200 and alsoAccepted 0, a 201 is a refusal; signup
// passes 201 as the second status. The parameters are taken by value, so the coroutine keeps them
// while it is suspended.
QCoro::Task<core::OrderedJson> AuthRemoteSessionDataSourceImpl::callFunction(
    QString name, core::OrderedJson body, int accepted, QString defaultError, int alsoAccepted)
{
    // A refusal arrives in two ways, as a reply with another status or as a BackendError of the
    // functions service. Both fill this and meet at the throw below.
    std::optional<QString> refusal;
    try {
        const store::FunctionResponse response = co_await m_client.invoke(name, std::move(body));
        if (response.status == accepted || (alsoAccepted != 0 && response.status == alsoAccepted))
            co_return response.data;
        refusal = replyError(response.data).value_or(defaultError);
    } catch (const BackendError &error) {
        // Network failures and errors of other services keep their type, so callers can still ask
        // isNetworkError() or service().
        if (error.isNetworkError() || error.service() != BackendService::functions)
            throw;
        refusal = replyError(error.body()).value_or(defaultError);
    }
    // The refusal is set whenever this is reached: success has returned, and the handler either
    // rethrew or filled it.
    throw core::AppException(*refusal);
}

// Creates the account through the server function, builds the user from the reply and stores that
// record locally before returning it. No session is written here. The outer handlers give a
// duplicate address one fixed wording, whichever exception type reported it.
QCoro::Task<std::optional<core::User>> AuthRemoteSessionDataSourceImpl::signup(
    QString email, QString password, QString firstName, QString lastName, QString phone, QString countryCode)
{
    console(QStringLiteral("Starting signup process with OTP verification for email: ") + email);
    try {
        core::OrderedJson reply;
        try {
            reply = co_await callFunction(QStringLiteral("signup-with-otp"),
                textBody("email", email, "password", password, "firstName", firstName, "lastName", lastName,
                    "phone", phone, "countryCode", countryCode),
                200, QStringLiteral("Failed to sign up via server function."), 201);
        } catch (const BackendError &) {
            // Backend errors skip the prefix below, so the outer handler gets them with type and
            // message intact.
            throw;
        } catch (const core::AppException &error) {
            // The prefix leaves the original text inside. "User already registered" becomes
            // "Signup Edge Function error: User already registered", which the outer lower-case
            // search still finds.
            throw core::AppException(QStringLiteral("Signup Edge Function error: ") + error.message());
        }
        // A reply that is no object is treated as an empty one and so ends in the missing id
        // error. The iterator below points into this copy, which has to live as long as it is
        // used.
        const core::OrderedJson body = reply.is_object() ? reply : core::OrderedJson::object();
        const auto found = body.find("user");
        const std::optional<QString> id
            = found != body.end() && found->is_object() ? core::jsonString(*found, "id") : std::nullopt;
        // Having an id also proves that found points at an object, which the reads below depend
        // on.
        if (!id)
            throw core::AppException(QStringLiteral("Failed to create user model from signup response"));
        core::User user;
        user.userId = *id;
        // The server's value wins and the value typed in the form fills a gap: a reply without
        // "phone" keeps the phone passed in.
        user.firstName = textOr(*found, "first_name", firstName);
        user.lastName = textOr(*found, "last_name", lastName);
        user.phone = textOr(*found, "phone", phone);
        user.email = textOr(*found, "email", email);
        user.countryCode = textOr(*found, "country_code", countryCode);
        user.isBlocked = false;
        // The role is left unset; the reply is not asked for one.
        user.role.reset();
        // A record that cannot be stored ends the signup with the store's own message.
        const core::Result<void> saved = co_await m_local.saveUserData(core::dumpCompact(user.toJson()));
        if (!saved)
            throw core::AppException(saved.error().customErrorMessage);
        co_return user;
    } catch (const BackendError &error) {
        // Only the duplicate address is reworded. The network test comes first, so a lost
        // connection is passed on whatever its text says.
        if (error.isNetworkError()
            || !error.message().toLower().contains(QLatin1String("user already registered")))
            throw;
        throw core::AppException(QStringLiteral("An account with this email already exists."));
    } catch (const core::AppException &error) {
        // The exception thrown in the handler above does not come through here, since handlers of
        // the same try do not catch for each other.
        if (error.message().toLower().contains(QLatin1String("user already registered")))
            throw core::AppException(QStringLiteral("An account with this email already exists."));
        throw;
    }
}

// Accepts the code only when the reply has "verified" as true and a user with both id and email.
// The model is returned without being stored.
QCoro::Task<std::optional<core::User>> AuthRemoteSessionDataSourceImpl::verifyEmailOTP(QString email, QString otp)
{
    const core::OrderedJson reply = co_await callFunction(QStringLiteral("verify-email-otp"),
        textBody("email", email, "code", otp), 200, QStringLiteral("Verification failed"));
    // The key and its type are tested before the read, so "verified": "true" as text counts as not
    // verified and raises the normal error.
    const bool verified = reply.is_object() && reply.contains("verified") && reply["verified"].is_boolean()
        && reply["verified"].get<bool>();
    // value() works on objects only, hence the test before it; a missing user becomes null and
    // fails the checks below.
    const core::OrderedJson user = reply.is_object() ? reply.value("user", core::OrderedJson()) : core::OrderedJson();
    const std::optional<QString> id = user.is_object() ? core::jsonString(user, "id") : std::nullopt;
    const std::optional<QString> address = user.is_object() ? core::jsonString(user, "email") : std::nullopt;
    if (!verified || !id || !address)
        throw core::AppException(QStringLiteral("Verification failed"));
    core::User model;
    model.userId = *id;
    // Names and phone may be missing and are then empty, unlike the id and email demanded above.
    model.firstName = textOr(user, "first_name", QString());
    model.lastName = textOr(user, "last_name", QString());
    model.phone = textOr(user, "phone", QString());
    model.email = *address;
    model.isBlocked = false;
    model.role.reset();
    co_return model;
}

QCoro::Task<> AuthRemoteSessionDataSourceImpl::resendVerificationCode(
    QString email, std::optional<QString> type)
{
    // Without a type the log says "signup", but the request leaves the member out and the function
    // decides.
    console(QStringLiteral("Resending verification code to: ") + email + QStringLiteral(" (")
        + type.value_or(QStringLiteral("signup")) + u')');
    core::OrderedJson body = textBody("email", email);
    if (type)
        body["type"] = core::toStdString(*type);
    co_await callFunction(QStringLiteral("resend-verification-code"), std::move(body), 200,
        QStringLiteral("Failed to resend verification code"));
}

// The status text is the one member the reply must have; message and user are optional.
QCoro::Task<UserStatusResult> AuthRemoteSessionDataSourceImpl::checkUserStatus(QString email)
{
    const core::OrderedJson reply = co_await callFunction(QStringLiteral("check-user-status"),
        textBody("email", email), 200, QStringLiteral("Failed to check user status."));
    const std::optional<QString> status = reply.is_object() ? core::jsonString(reply, "status") : std::nullopt;
    if (!status)
        throw core::AppException(QStringLiteral("Failed to check user status."));
    UserStatusResult result;
    result.status = *status;
    result.message = core::jsonString(reply, "message");
    // A status was found, so the reply is known to be an object here. A null user is treated like
    // a missing one.
    const auto user = reply.find("user");
    if (user != reply.end() && !user->is_null())
        result.user = core::User::fromJson(*user);
    co_return result;
}

QCoro::Task<> AuthRemoteSessionDataSourceImpl::setPasswordForInvitedUser(QString userId, QString password)
{
    // The reply body is not used: callFunction throws on anything but 200, so the log line below
    // marks a success.
    co_await callFunction(QStringLiteral("set-password"), textBody("userId", userId, "password", password),
        200, QStringLiteral("Failed to set password."));
    core::Logger::log(QStringLiteral("Password set successfully for user ") + userId, core::LogLevel::info);
}

QCoro::Task<> AuthRemoteSessionDataSourceImpl::forgotPassword(QString email)
{
    console(QStringLiteral("Sending forgot password OTP to: ") + email);
    // A refusal leaves by exception, so the success line is printed only after a 200.
    co_await callFunction(QStringLiteral("forgot-password"), textBody("email", email), 200,
        QStringLiteral("Failed to send reset code"));
    console(QStringLiteral("Forgot password OTP sent successfully"));
}

QCoro::Task<> AuthRemoteSessionDataSourceImpl::resetPassword(QString email, QString newPassword)
{
    console(QStringLiteral("Resetting password for: ") + email);
    co_await callFunction(QStringLiteral("reset-password"),
        textBody("email", email, "newPassword", newPassword), 200,
        QStringLiteral("Failed to reset password"));
    console(QStringLiteral("Password reset successful"));
}

// Proves the current password by signing in with it again, then sets the new one on the resulting
// session. The order matters: updateUser itself is not given the old password.
QCoro::Task<> AuthRemoteSessionDataSourceImpl::changePassword(QString currentPassword, QString newPassword)
{
    const store::AuthUser *user = m_client.currentSessionUser();
    if (!user || user->email.isEmpty())
        throw core::AppException(QStringLiteral("User not authenticated. Please log in again."));
    // Copied before the first suspension, because the sign-in below can replace the session that
    // the pointer looks into.
    const QString email = user->email;
    try {
        const store::AuthResponse response = co_await m_client.signInWithPassword(email, currentPassword);
        if (!response.user)
            throw core::AppException(QStringLiteral("Invalid current password."));
        core::OrderedJson attributes = core::OrderedJson::object();
        attributes["password"] = core::toStdString(newPassword);
        co_await m_client.updateUser(std::move(attributes));
        console(QStringLiteral("Password updated successfully."));
    } catch (const BackendError &error) {
        // The match is on lower-cased text, so "Invalid login credentials" gets the friendly
        // wording. Other errors, network failures included, go on unchanged.
        if (error.service() == BackendService::auth && !error.isNetworkError()
            && error.message().toLower().contains(QLatin1String("invalid login credentials")))
            throw core::AppException(QStringLiteral("The current password you entered is incorrect."));
        throw;
    }
}

// Starts the change only; the address is confirmed later through verifyEmailChangeOTP. The
// returned text is the server's message, or a default when it sends none.
QCoro::Task<QString> AuthRemoteSessionDataSourceImpl::changeEmail(QString newEmail, QString password)
{
    console(QStringLiteral("Attempting to change email to: ") + newEmail);
    const core::OrderedJson reply = co_await callFunction(QStringLiteral("change-email"),
        textBody("newEmail", newEmail, "password", password), 200, QStringLiteral("Failed to change email."));
    const QString message = (reply.is_object() ? core::jsonString(reply, "message") : std::nullopt)
                                .value_or(QStringLiteral("Verification code sent to new email."));
    console(QStringLiteral("Email change initiated: ") + message);
    co_return message;
}

// Sends the new address as "email" along with the code and returns the user the server answers
// with. Updating the stored record is left to the caller.
QCoro::Task<core::User> AuthRemoteSessionDataSourceImpl::verifyEmailChangeOTP(QString newEmail, QString otp)
{
    console(QStringLiteral("Verifying email change OTP for: ") + newEmail);
    const core::OrderedJson reply = co_await callFunction(QStringLiteral("verify-email-change-otp"),
        textBody("email", newEmail, "code", otp), 200, QStringLiteral("OTP verification failed."));
    const auto found = reply.is_object() ? reply.find("user") : reply.end();
    // The object test comes first, so found is not read for a reply of another kind.
    if (!reply.is_object() || found == reply.end() || !found->is_object())
        throw core::AppException(QStringLiteral("Verification succeeded but no user data was returned."));
    core::User user = core::User::fromJson(*found);
    console(
        QStringLiteral("Email change verified. Returning updated user model for user ID: ") + user.userId);
    co_return user;
}

// Lists the users whose created_by is the locally stored user id, so no backend session is asked
// who is signed in.
QCoro::Task<std::vector<core::User>> AuthRemoteSessionDataSourceImpl::getTeamMembers()
{
    const std::optional<QString> landlordId = co_await m_local.getUserId();
    // A stored record without an id counts as none.
    if (!landlordId || landlordId->isEmpty())
        throw core::AppException(QStringLiteral("Could not authenticate current user to fetch team members."));
    const core::OrderedJson rows = co_await m_client.from(QStringLiteral("users"))
                                 .select(QStringLiteral("*"))
                                 .eq(QStringLiteral("created_by"), *landlordId)
                                 .fetch();
    std::vector<core::User> members;
    // An answer that is not an array gives an empty list. The conditional yields a temporary copy,
    // which the range-for keeps alive for the whole loop.
    for (const core::OrderedJson &row : rows.is_array() ? rows : core::OrderedJson::array())
        members.push_back(core::User::fromJson(row));
    core::Logger::log(
        QStringLiteral("Fetched %1 team members for landlord %2").arg(members.size()).arg(*landlordId),
        core::LogLevel::info);
    co_return members;
}

QCoro::Task<> AuthRemoteSessionDataSourceImpl::inviteUserByEmail(
    QString email, QString firstName, QString lastName, core::UserRole)
{
    // Invitations always make managers.
    co_await callFunction(QStringLiteral("invite-user"),
        textBody(
            "email", email, "firstName", firstName, "lastName", lastName, "role", QStringLiteral("manager")),
        200, QStringLiteral("Failed to invite user via server function."));
    core::Logger::log(QStringLiteral("Successfully invoked invite-user function for ") + email, core::LogLevel::info);
}

// Logs a failure and passes the same exception on, so the caller still sees its original type.
QCoro::Task<> AuthRemoteSessionDataSourceImpl::removeTeamMember(QString userId)
{
    std::exception_ptr failure;
    try {
        co_await callFunction(QStringLiteral("remove-team-member"), textBody("member_id", userId), 200,
            QStringLiteral("Failed to remove team member."));
    } catch (const std::exception &error) {
        core::Logger::log(
            QStringLiteral("Error invoking remove-team-member function: ") + QString::fromUtf8(error.what()),
            core::LogLevel::error);
        failure = std::current_exception();
    }
    // Without this the caller would take a failed removal for a success.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace auth
