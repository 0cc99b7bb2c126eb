/*
 * Checks how the session repository turns exceptions from its remote source into failures with a
 * kind and a message. ThrowingRemote throws whatever the current table row holds, the repository
 * call runs to its end, and expectMapping compares the result with the row. The same exception can
 * map to different texts depending on the call, so sign-in, refresh and profile have tables of
 * their own. Sign-out is checked apart, because one of its errors counts as success.
 */
#include "core/app_exception.h"
#include "features/auth/data/datasources/auth_errors.h"
#include "features/auth/data/repositories/auth_session_repository_impl.h"
#include "store/backend_error.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>

using auth::AuthSessionRepositoryImpl;
using store::BackendError;
using store::BackendService;

namespace {

// A remote source whose session calls throw what the test gives; the account calls are not used.
class ThrowingRemote final : public auth::AuthRemoteSessionDataSource {
public:
    // Must be set before a session call: an empty std::function throws std::bad_function_call,
    // which would be mapped like any other error.
    std::function<void()> raise;

    QCoro::Task<std::optional<auth::LoginResult>> login(QString, QString) override
    {
        // Throws inside the coroutine, so the exception reaches the repository when it awaits the
        // task, as one from a real request would. The co_return after it makes the function a
        // coroutine and is reached only if raise returns.
        raise();
        co_return std::nullopt;
    }
    QCoro::Task<auth::LoginResult> completeOAuthLogin() override
    {
        raise();
        co_return auth::LoginResult {};
    }
    QCoro::Task<std::optional<core::User>> getCurrentUser() override
    {
        raise();
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<auth::LoginResult>> refreshSessionData() override
    {
        raise();
        co_return std::nullopt;
    }
    QCoro::Task<> logout() override
    {
        raise();
        co_return;
    }
    QCoro::Task<std::optional<core::User>> signup(
        QString, QString, QString, QString, QString, QString) override
    {
        // With no co_return this is an ordinary function, so it throws at the call itself and not
        // at the await.
        throw unused();
    }
    QCoro::Task<std::optional<core::User>> verifyEmailOTP(QString, QString) override { throw unused(); }
    QCoro::Task<> resendVerificationCode(QString, std::optional<QString>) override { throw unused(); }
    QCoro::Task<auth::UserStatusResult> checkUserStatus(QString) override { throw unused(); }
    QCoro::Task<> setPasswordForInvitedUser(QString, QString) override { throw unused(); }
    QCoro::Task<> forgotPassword(QString) override { throw unused(); }
    QCoro::Task<> resetPassword(QString, QString) override { throw unused(); }
    QCoro::Task<> changePassword(QString, QString) override { throw unused(); }
    QCoro::Task<QString> changeEmail(QString, QString) override { throw unused(); }
    QCoro::Task<core::User> verifyEmailChangeOTP(QString, QString) override { throw unused(); }
    QCoro::Task<std::vector<core::User>> getTeamMembers() override { throw unused(); }
    QCoro::Task<> inviteUserByEmail(QString, QString, QString, core::UserRole) override { throw unused(); }
    QCoro::Task<> removeTeamMember(QString) override { throw unused(); }

private:
    static std::logic_error unused() { return std::logic_error("not used by these tests"); }
};

// The status and the code are the same for each error made here, so only the message can lead to
// different mappings.
BackendError authError(const char *message)
{
    return BackendError(BackendService::auth, 400, QStringLiteral("auth_error"), QString::fromUtf8(message));
}

BackendError offline()
{
    return BackendError::networkError(BackendService::auth, QStringLiteral("Connection refused"), false);
}

// One row: what the remote throws, and the kind and exact message that must come out. The name
// appears only in failure output.
struct MappingCase {
    const char *name;
    std::function<void()> raise;
    core::FailureKind kind;
    const char *message;
};

void expectMapping(const char *call, const MappingCase &c, const core::Result<void> &outcome)
{
    // error() may be read only when there is no value, so the helper stops here on an unexpected
    // success. The loop that called it goes on with the next row.
    ASSERT_FALSE(outcome.has_value()) << call << ": " << c.name;
    EXPECT_EQ(outcome.error().kind, c.kind) << call << ": " << c.name;
    EXPECT_EQ(outcome.error().customErrorMessage, QString::fromUtf8(c.message)) << call << ": " << c.name;
}

// Drops the value and keeps the error, so calls with different result types can share
// expectMapping. An empty return means success.
template<class T>
core::Result<void> outcomeOf(const core::Result<T> &result)
{
    if (result)
        return {};
    return std::unexpected(result.error());
}

} // namespace

TEST(AuthErrorMapping, SignInTellsNetworkFromServerFailures)
{
    // One remote and one repository serve the whole table; changing raise between rows changes
    // what the next call meets.
    ThrowingRemote remote;
    AuthSessionRepositoryImpl repository(remote);
    // An auth error that mentions a failed host lookup becomes a network failure with its own
    // text, although it came with status 400. Backend messages pass through bare, while the
    // application's own exception gains "Exception: " in front. A FailureError already carries a
    // finished failure and is not mapped again.
    const MappingCase cases[] = {
        {"no connection", [] { throw offline(); }, core::FailureKind::networkFailure,
            "No internet connection. Please check your network and try again."},
        {"failed host lookup", [] { throw authError("ClientException: Failed host lookup: 'api.example'"); },
            core::FailureKind::networkFailure,
            "Could not connect to the server. Please check your internet connection."},
        {"wrong password", [] { throw authError("Invalid email or password. Please try again."); },
            core::FailureKind::serverFailure, "Invalid email or password. Please try again."},
        {"server error of another service",
            [] {
                throw BackendError(
                    BackendService::rest, 500, QStringLiteral("XX000"), QStringLiteral("boom"));
            },
            core::FailureKind::serverFailure, "boom"},
        {"error of our own",
            [] { throw core::AppException(QStringLiteral("Login failed. User or session data is null.")); },
            core::FailureKind::serverFailure, "Exception: Login failed. User or session data is null."},
        {"unverified e-mail passes unchanged",
            [] {
                throw auth::FailureError(
                    core::Failure::authUnverifiedForEmail("a@b.et", "Email not confirmed"));
            },
            core::FailureKind::authUnverifiedFailure, "Email not confirmed"},
    };
    for (const MappingCase &c : cases) {
        remote.raise = c.raise;
        expectMapping("login", c, outcomeOf(runTask(repository.login("a@b.et", "pw"))));
    }
}

TEST(AuthErrorMapping, RefreshProfileAndSignOut)
{
    ThrowingRemote remote;
    AuthSessionRepositoryImpl repository(remote);
    // A ready failure keeps its wording, even the one that mentions a failed host lookup. The
    // secure store's "locked" gets a prefix and stays a cache failure, so it is not taken for a
    // refused session. An unknown exception falls through to a server failure: "disk full" becomes
    // "Exception: disk full".
    const MappingCase refreshCases[] = {
        {"network failure passes unchanged",
            [] {
                throw auth::FailureError(core::Failure::network("Network error: Failed host lookup: 'api'"));
            },
            core::FailureKind::networkFailure, "Network error: Failed host lookup: 'api'"},
        {"expired session passes unchanged",
            [] {
                throw auth::FailureError(
                    core::Failure::sessionExpired("Your session has expired. Please log in again. (x)"));
            },
            core::FailureKind::sessionExpiredFailure, "Your session has expired. Please log in again. (x)"},
        {"secure store refused", [] { throw auth::SecureStoreError(core::Failure::cache("locked")); },
            core::FailureKind::cacheFailure, "Local storage temporarily unavailable: locked"},
        {"no connection", [] { throw offline(); }, core::FailureKind::networkFailure,
            "No internet connection. Could not refresh session."},
        {"anything else", [] { throw std::runtime_error("disk full"); }, core::FailureKind::serverFailure,
            "Exception: disk full"},
    };
    for (const MappingCase &c : refreshCases) {
        remote.raise = c.raise;
        expectMapping("refresh", c, outcomeOf(runTask(repository.refreshSessionData())));
    }

    // The offline text names the profile here, where the same exception during a refresh names the
    // session.
    const MappingCase profileCases[] = {
        {"no connection", [] { throw offline(); }, core::FailureKind::networkFailure,
            "No internet connection. Could not load profile."},
        {"server failure",
            [] { throw BackendError(BackendService::rest, 503, "", QStringLiteral("unavailable")); },
            core::FailureKind::serverFailure, "unavailable"},
    };
    for (const MappingCase &c : profileCases) {
        remote.raise = c.raise;
        expectMapping("profile", c, outcomeOf(runTask(repository.getCurrentUser())));
    }

    // Signing out offline still signs out; a server failure does not.
    remote.raise = [] { throw offline(); };
    // The network error is swallowed and the result is a success, so a user without a connection
    // is not held in the session.
    EXPECT_TRUE(runTask(repository.logout()).has_value());
    remote.raise = [] { throw authError("session_not_found"); };
    const core::Result<void> refused = runTask(repository.logout());
    // Has to stop the test on success, since the lines below read error().
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, core::FailureKind::serverFailure);
    EXPECT_EQ(refused.error().customErrorMessage, QStringLiteral("session_not_found"));
}
