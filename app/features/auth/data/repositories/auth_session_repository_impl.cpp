/*
 * Turns what the remote session source throws into core::Result values for signing in, loading the
 * user, refreshing and signing out. Each method awaits one remote call and passes its value on,
 * while the catch clauses choose the kind of failure. The first matching clause wins, so the
 * specific types have to stay above std::exception.
 */
#include "features/auth/data/repositories/auth_session_repository_impl.h"

#include "features/auth/data/datasources/auth_errors.h"
#include "store/backend_error.h"

#include <QDebug>

namespace auth {

QCoro::Task<core::Result<std::optional<LoginResult>>> AuthSessionRepositoryImpl::login(
    QString email, QString password)
{
    try {
        co_return co_await m_remote.login(std::move(email), std::move(password));
    } catch (const FailureError &error) {
        // The source has already chosen the kind and text of this failure, so it goes on
        // unchanged.
        co_return core::fail(error.failure());
    } catch (const store::BackendError &error) {
        if (error.isNetworkError())
            co_return core::fail(core::Failure::network(
                QStringLiteral("No internet connection. Please check your network and try again.")));
        if (error.service() == store::BackendService::auth) {
            // Finds a failed name lookup that isNetworkError did not report, whatever its case:
            // "Failed host lookup" gives a network failure, while "Invalid login credentials" is
            // returned as a server failure with that text.
            if (error.message().toLower().contains(QLatin1String("failed host lookup")))
                co_return core::fail(core::Failure::network(QStringLiteral(
                    "Could not connect to the server. Please check your internet connection.")));
            co_return core::fail(core::Failure::server(error.message()));
        }
        co_return core::fail(core::Failure::server(errorTextForm(error)));
    } catch (const std::exception &error) {
        co_return core::fail(core::Failure::server(errorTextForm(error)));
    }
}

QCoro::Task<core::Result<std::optional<core::User>>> AuthSessionRepositoryImpl::getCurrentUser()
{
    try {
        co_return co_await m_remote.getCurrentUser();
    } catch (const std::exception &error) {
        if (isSocketError(error))
            co_return core::fail(
                core::Failure::network(QStringLiteral("No internet connection. Could not load profile.")));
        co_return core::fail(core::Failure::server(errorTextForm(error)));
    }
}

QCoro::Task<core::Result<std::optional<LoginResult>>> AuthSessionRepositoryImpl::refreshSessionData()
{
    try {
        co_return co_await m_remote.refreshSessionData();
    } catch (const FailureError &error) {
        co_return core::fail(error.failure());
    } catch (const SecureStoreError &error) {
        // A cache failure lets the caller tell local storage trouble from a refresh the server
        // refused.
        qInfo().noquote() << "File system error during refresh: " + error.message();
        co_return core::fail(
            core::Failure::cache(QStringLiteral("Local storage temporarily unavailable: ") + error.message()));
    } catch (const std::exception &error) {
        if (isSocketError(error))
            co_return core::fail(
                core::Failure::network(QStringLiteral("No internet connection. Could not refresh session.")));
        co_return core::fail(core::Failure::server(errorTextForm(error)));
    }
}

QCoro::Task<core::Result<void>> AuthSessionRepositoryImpl::logout()
{
    try {
        co_await m_remote.logout();
    } catch (const std::exception &error) {
        // A connection error falls through to the success below, so signing out while offline does
        // not fail for the caller.
        if (!isSocketError(error))
            co_return core::fail(core::Failure::server(errorTextForm(error)));
    }
    co_return core::Result<void>();
}

} // namespace auth
