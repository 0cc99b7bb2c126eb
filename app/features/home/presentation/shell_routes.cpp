#include "features/home/presentation/shell_routes.h"

#include "config/router/router.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/home/presentation/splash_screen.h"

namespace home {

std::optional<QString> homeRedirect(const routing::RouteState &state)
{
    const QVariantMap extra = state.extraMap();
    const std::optional<int> index = extra.contains(QStringLiteral("initialTabIndex"))
        ? state.integer(QStringLiteral("initialTabIndex"))
        : state.integer(QStringLiteral("initialIndex"));
    if (!index || *index == 0)
        return std::nullopt;
    return routing::RoutePaths::mainShellLocationForIndex(*index);
}

QString bottomNavRedirect(const routing::RouteState &state)
{
    const QVariantMap extra = state.extraMap();
    const std::optional<int> index = extra.contains(QStringLiteral("initialIndex"))
        ? state.integer(QStringLiteral("initialIndex"))
        : state.integer(QStringLiteral("initialTabIndex"));
    return routing::RoutePaths::mainShellLocationForIndex(index.value_or(0));
}

void registerShellRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/splash"),
        .page =
            [](const routing::PageRequest &request) {
                std::shared_ptr<auth::AuthBloc> bloc = request.registry.get<auth::AuthBloc>();
                const routing::PageContext context = request.context;
                return SplashScreen::forBloc(
                    *bloc, [context](const QString &route) { context.go(route); }, request.parent);
            },
        .transition = routing::TransitionType::fadeIn,
    });
    router.addRoute({
        .path = QStringLiteral("/bottomNav"),
        .redirect
        = [](const routing::RouteState &state) { return std::optional<QString>(bottomNavRedirect(state)); },
    });
    router.addRoute({
        .path = QStringLiteral("/dashboard"),
        .redirect
        = [](const routing::RouteState &) { return std::optional<QString>(QStringLiteral("/home")); },
    });
    // The dashboard's own page joins this route when it is built; until then the shell shows that
    // the branch has nothing yet.
    router.addRoute({
        .path = QStringLiteral("/home"),
        .name = QStringLiteral("dashboard"),
        .branch = routing::MainShellBranch::dashboard,
        .redirect = homeRedirect,
        .transition = routing::TransitionType::none,
    });
}

} // namespace home
