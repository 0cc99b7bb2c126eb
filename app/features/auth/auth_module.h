#pragma once

#include "config/router/feature_module.h"
#include "config/router/route.h"
#include "features/auth/presentation/controllers/auth_state.h"

namespace auth {

// The module of authentication: the session, the account flows, Google sign-in, the guest account and the
// team.
class AuthModule final : public routing::FeatureModule {
public:
    QString name() const override { return QStringLiteral("auth"); }
    QCoro::Task<> registerServices(core::ServiceRegistry &registry) override;
    void registerRoutes(routing::Router &router) override;
};

class AuthBloc;

// The rule of the guest pages: signed out to "/login", a guest stays, anyone else to "/home".
routing::RouteRedirect guestOnlyRedirect(AuthBloc &bloc);
// "/protect-account": a guest to the account creation, a signed-in user home, anyone else to sign in.
std::optional<QString> protectAccountRedirect(const AuthState &state, bool guest);

} // namespace auth
