#pragma once

#include "config/router/route_state.h"
#include "features/auth/presentation/controllers/auth_state.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace auth {

class AuthBloc;

// What the sign-in guard reads of the authentication controller.
struct AuthRedirectSource {
    std::function<AuthState()> state;
    // A Google sign-in waits for its profile.
    std::function<bool()> hasPendingGoogleDetails;
    std::function<bool()> isGuest;
    std::function<bool()> hasUser;
    // Settles an undecided state.
    std::function<QCoro::Task<>()> checkAuthStatus;

    static AuthRedirectSource of(AuthBloc &bloc);
};

// The router's global guard: from the sign-in state, the guest flag and the location opened, where
// the user may stay and where they are sent instead. It keeps no state; every call reads afresh.
class AuthRedirect {
public:
    explicit AuthRedirect(AuthRedirectSource source) : m_source(std::move(source)) { }

    // The location to go to, or none to stay. Waits only for the status check of an undecided state.
    QCoro::Task<std::optional<QString>> redirect(routing::RouteState state) const;

    // The locations a signed-out user may open.
    static const QStringList &publicRoutes();
    static bool isPublic(const QString &path);
    // "/blocked?message=<the reason, encoded>".
    static QString blockedLocation(const QString &message);

private:
    static std::optional<QString> finalRules(const AuthState &state, const QString &path);

    AuthRedirectSource m_source;
};

// The refresh rule of the router: only a state that is no loading state, says something of the
// session (not the sign-in page's remembered address) and differs from the last one that refreshed.
bool authStateRefreshes(const std::optional<AuthState> &last, const AuthState &next);

} // namespace auth
