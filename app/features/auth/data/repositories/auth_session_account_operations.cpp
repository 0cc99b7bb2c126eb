// The account flows and the team operations of AuthSessionRepositoryImpl.
#include "features/auth/data/repositories/auth_session_repository_impl.h"

#include "features/auth/data/datasources/auth_errors.h"
#include "store/backend_error.h"

namespace auth {

namespace {

// Shared by the calls whose message need not say what failed; signup and the team calls pass a
// text of their own.
const QString noConnection = QStringLiteral("No internet connection. Please try again.");

// How the account calls turn what the remote source raised into a failure: no connection is a
// network failure with the given text; the backend client's own authentication errors keep just
// their message where `authMessage` is set; anything else carries its text form.
core::Failure accountFailure(const std::exception &error, const QString &networkText, bool authMessage)
{
    // Tested first, so an error that isSocketError recognises gives the network text even when it
    // is also an authentication error and authMessage is set.
    if (isSocketError(error))
        return core::Failure::network(networkText);
    // The pointer form of the cast gives null for other exception types instead of throwing, so
    // those reach the last return. With authMessage set, an authentication error saying "Token
    // expired" yields exactly that text; without it, the same error yields its text form.
    const auto *backend = dynamic_cast<const store::BackendError *>(&error);
    if (authMessage && backend && backend->service() == store::BackendService::auth)
        return core::Failure::server(backend->message());
    return core::Failure::server(errorTextForm(error));
}

// Runs a remote call and maps its errors; the value, or nothing for a call without one.
template<class T>
QCoro::Task<core::Result<T>> guarded(QCoro::Task<T> call, QString networkText, bool authMessage = false)
{
    // Both branches of the try return, so the end of the coroutine is reached only after the
    // handler has filled this, and the dereference there finds a value. Exceptions not derived
    // from std::exception are not caught and leave through the task.
    std::optional<core::Failure> failure;
    try {
        // A call without a value has nothing to convert into a result, so success is an empty
        // Result<void>. The branch that does not fit T is dropped at compile time.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(call);
            co_return core::Result<void>();
        } else {
            // Awaiting inside the try is what matters: an exception stored in the remote task is
            // raised again at this point and so reaches the handler.
            co_return co_await std::move(call);
        }
    } catch (const std::exception &error) {
        failure = accountFailure(error, networkText, authMessage);
    }
    co_return core::fail(*failure);
}

} // namespace

// Not a coroutine itself: it creates the remote task and returns the task of guarded. This relies
// on the remote method being a coroutine, whose exceptions stay in its task until awaited; a plain
// function that threw before returning a task would bypass guarded.
QCoro::Task<core::Result<std::optional<core::User>>> AuthSessionRepositoryImpl::signup(
    QString email, QString password, QString firstName, QString lastName, QString phone, QString countryCode)
{
    return guarded(m_remote.signup(std::move(email), std::move(password), std::move(firstName),
                       std::move(lastName), std::move(phone), std::move(countryCode)),
        QStringLiteral("No internet connection. Sign up requires an internet connection."), true);
}

// Authentication errors keep their bare message here, as in signup, resendVerificationCode and
// inviteUserByEmail.
QCoro::Task<core::Result<std::optional<core::User>>> AuthSessionRepositoryImpl::verifyEmailOTP(QString email, QString otp)
{
    return guarded(m_remote.verifyEmailOTP(std::move(email), std::move(otp)), noConnection, true);
}

QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::resendVerificationCode(
    QString email, std::optional<QString> type)
{
    return guarded(m_remote.resendVerificationCode(std::move(email), std::move(type)), noConnection, true);
}

// Without authMessage, a refusal by the authentication service arrives in its text form; the
// password, email change, member list and removal calls behave the same.
QCoro::Task<core::Result<UserStatusResult>> AuthSessionRepositoryImpl::checkUserStatus(QString email)
{
    return guarded(m_remote.checkUserStatus(std::move(email)), noConnection);
}

QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::setPasswordForInvitedUser(
    QString userId, QString password)
{
    return guarded(m_remote.setPasswordForInvitedUser(std::move(userId), std::move(password)), noConnection);
}

QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::forgotPassword(QString email)
{
    return guarded(m_remote.forgotPassword(std::move(email)), noConnection);
}

QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::resetPassword(QString email, QString newPassword)
{
    return guarded(m_remote.resetPassword(std::move(email), std::move(newPassword)), noConnection);
}

QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::changePassword(
    QString currentPassword, QString newPassword)
{
    return guarded(m_remote.changePassword(std::move(currentPassword), std::move(newPassword)), noConnection);
}

QCoro::Task<core::Result<QString>> AuthSessionRepositoryImpl::changeEmail(QString newEmail, QString password)
{
    return guarded(m_remote.changeEmail(std::move(newEmail), std::move(password)), noConnection);
}

QCoro::Task<core::Result<core::User>> AuthSessionRepositoryImpl::verifyEmailChangeOTP(QString newEmail, QString otp)
{
    return guarded(m_remote.verifyEmailChangeOTP(std::move(newEmail), std::move(otp)), noConnection);
}

// An empty list comes back as a success; only an exception makes this a failure.
QCoro::Task<core::Result<std::vector<core::User>>> AuthSessionRepositoryImpl::getTeamMembers()
{
    return guarded(
        m_remote.getTeamMembers(), QStringLiteral("No internet connection. Could not fetch team members."));
}

// The strings are moved into the remote call and are empty of use here afterwards; the role is
// passed as a plain value.
QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::inviteUserByEmail(
    QString email, QString firstName, QString lastName, core::UserRole role)
{
    return guarded(
        m_remote.inviteUserByEmail(std::move(email), std::move(firstName), std::move(lastName), role),
        QStringLiteral("No internet connection. Could not invite user."), true);
}

QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::removeTeamMember(QString userId)
{
    return guarded(m_remote.removeTeamMember(std::move(userId)),
        QStringLiteral("No internet connection. Could not remove member."));
}

} // namespace auth
