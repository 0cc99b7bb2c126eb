#include "features/auth/presentation/pages/auth_redirect.h"

#include "features/auth/presentation/controllers/auth_bloc.h"

#include <QPointer>
#include <QTextStream>
#include <QUrl>

namespace auth {

namespace {

void printRedirectLine(const QString &line)
{
    QTextStream(stdout) << line << Qt::endl;
}

const QString loginLocation = QStringLiteral("/login");
const QString homeLocation = QStringLiteral("/home");
const QString googleProfilePath = QStringLiteral("/google-profile");
const QString privacyPath = QStringLiteral("/privacy-policy");
const QString termsPath = QStringLiteral("/terms-service");
const QString blockedPath = QStringLiteral("/blocked");
const QString splashPath = QStringLiteral("/splash");

} // namespace

AuthRedirectSource AuthRedirectSource::of(AuthBloc &controller)
{
    // A check may still wait when the controller goes at the end: it then reads as signed out.
    QPointer<AuthBloc> bloc(&controller);
    AuthRedirectSource source;
    source.state = [bloc]() -> AuthState {
        if (!bloc)
            return AuthLogout {};
        return bloc->state();
    };
    source.hasPendingGoogleDetails = [bloc] { return bloc && bloc->pendingGoogleDetails().has_value(); };
    source.isGuest = [bloc] { return bloc && bloc->session().isGuest(); };
    source.hasUser = [bloc] { return bloc && bloc->session().user() != nullptr; };
    source.checkAuthStatus = [bloc]() -> QCoro::Task<> {
        if (bloc)
            co_await bloc->checkAuthStatus();
    };
    return source;
}

const QStringList &AuthRedirect::publicRoutes()
{
    static const QStringList routes {googleProfilePath, loginLocation, QStringLiteral("/signup"), privacyPath,
        termsPath, QStringLiteral("/create-password"), QStringLiteral("/email-verification"),
        QStringLiteral("/accept-invite"), QStringLiteral("/forgot-password"),
        QStringLiteral("/reset-password"), blockedPath};
    return routes;
}

bool AuthRedirect::isPublic(const QString &path)
{
    return publicRoutes().contains(path);
}

QString AuthRedirect::blockedLocation(const QString &message)
{
    return blockedPath + QStringLiteral("?message=") + QString::fromLatin1(QUrl::toPercentEncoding(message));
}

QCoro::Task<std::optional<QString>> AuthRedirect::redirect(routing::RouteState route) const
{
    // What the rules read is copied first: the guard may go while the status check waits.
    const AuthRedirectSource source = m_source;
    const QString path = route.path;
    const bool isPublicPath = isPublic(path);
    const AuthState state = source.state();
    const bool googleLoading = std::holds_alternative<AuthGoogleLoading>(state);

    // 1. A Google sign-in waits for its profile.
    if (std::holds_alternative<AuthGoogleProfileRequired>(state)
        || (googleLoading && source.hasPendingGoogleDetails())) {
        if (path == privacyPath || path == termsPath || path == googleProfilePath)
            co_return std::nullopt;
        co_return googleProfilePath;
    }
    // 2. A Google sign-in runs.
    if (googleLoading) {
        if (isPublicPath || path == splashPath)
            co_return std::nullopt;
        if (source.isGuest() && source.hasUser())
            co_return std::nullopt;
        co_return loginLocation;
    }
    // 3.
    if (path == googleProfilePath && !std::holds_alternative<AuthSuccess>(state))
        co_return loginLocation;
    // 4.
    if (const auto *blocked = std::get_if<AuthBlocked>(&state)) {
        if (path == blockedPath)
            co_return std::nullopt;
        printRedirectLine(QStringLiteral("User is blocked. Redirecting to blocked screen."));
        co_return blockedLocation(blocked->message);
    }
    // 5.
    if (path == splashPath || path == QStringLiteral("/create-password"))
        co_return std::nullopt;
    // 6.
    if (std::holds_alternative<AuthSessionExpired>(state)) {
        if (isPublicPath)
            co_return std::nullopt;
        printRedirectLine(
            QStringLiteral("Session expired, redirecting to login from protected route: ") + path);
        co_return loginLocation;
    }
    // 7. A failure while the session still holds its user (a refused password change, a lost
    // network during a refresh) says nothing of the sign-in: it is settled below like an undecided
    // state rather than sending a signed-in user to the sign-in page.
    const bool failedSignedIn = std::holds_alternative<AuthFailure>(state) && source.hasUser();
    if (std::holds_alternative<AuthSuccess>(state) || std::holds_alternative<AuthLogout>(state)
        || (std::holds_alternative<AuthFailure>(state) && !failedSignedIn))
        co_return finalRules(state, path);
    // 8. Undecided: settle it first.
    printRedirectLine(QStringLiteral("Auth state is indeterminate, checking auth status..."));
    co_await source.checkAuthStatus();
    const AuthState settled = source.state();
    if (const auto *blocked = std::get_if<AuthBlocked>(&settled)) {
        if (path == blockedPath)
            co_return std::nullopt;
        printRedirectLine(
            QStringLiteral("User became blocked after auth check — redirecting to blocked screen."));
        co_return blockedLocation(blocked->message);
    }
    co_return finalRules(settled, path);
}

std::optional<QString> AuthRedirect::finalRules(const AuthState &state, const QString &path)
{
    const bool isPublicPath = isPublic(path);
    if (std::holds_alternative<AuthSessionExpired>(state)) {
        if (isPublicPath)
            return std::nullopt;
        printRedirectLine(QStringLiteral("Session expired after auth check, redirecting to login"));
        return loginLocation;
    }
    if (!std::holds_alternative<AuthSuccess>(state)) {
        if (path == QStringLiteral("/guest/account-options"))
            return loginLocation;
        if (!isPublicPath) {
            printRedirectLine(QStringLiteral("User not authenticated, redirecting to login from: ") + path);
            return loginLocation;
        }
        return std::nullopt;
    }
    if (isPublicPath && path != privacyPath && path != termsPath) {
        printRedirectLine(QStringLiteral("User authenticated, redirecting from public route to: /home"));
        return homeLocation;
    }
    return std::nullopt;
}

bool authStateRefreshes(const std::optional<AuthState> &last, const AuthState &next)
{
    // The sign-in page's remembered address says nothing of the session: settling the route
    // again on it would check the session while the user signs in, and the check's loading state
    // makes the page ignore the Sign In pressed meanwhile.
    if (std::holds_alternative<AuthRememberedCredentialsLoaded>(next)
        || std::holds_alternative<AuthRememberedCredentialsCleared>(next))
        return false;
    return !isLoadingState(next) && (!last || !(*last == next));
}

} // namespace auth
