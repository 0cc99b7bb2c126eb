/*
 * Connects the router with the application's frame. registerShellRoutes gives the router the shell
 * builder, the splash page and three redirects; buildMainShell then fills a BottomNavView with
 * callbacks that lead back to the router and to features found in the registry. Features that are
 * not registered leave their option unset. The callbacks hold a bare router pointer, so the router
 * must outlive the shell.
 */
#include "features/home/presentation/shell_routes.h"

#include "config/router/router.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/ad_banner_widget.h"
#include "features/ads/services/banner_ad_service.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/home/presentation/pages/bottom_nav_view.h"
#include "features/home/presentation/pages/splash_screen.h"
#include "features/properties/properties_module.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"

#include <QPointer>
#include <QStackedWidget>

namespace home {

QString bottomNavRedirect(const routing::RouteState &state)
{
    const QVariantMap extra = state.extraMap();
    // Presence decides, not validity: with both keys given initialIndex wins, even if it yields no
    // integer. So {initialIndex: 2, initialTabIndex: 3} gives 2 and {initialTabIndex: 3} gives 3.
    const std::optional<int> index = extra.contains(QStringLiteral("initialIndex"))
        ? state.integer(QStringLiteral("initialIndex"))
        : state.integer(QStringLiteral("initialTabIndex"));
    // Without a usable index the first tab, 0, is taken. A negative or too large index is passed
    // on unchanged.
    return routing::RoutePaths::mainShellLocationForIndex(index.value_or(0));
}

// The options are complete before the view is constructed, since its constructor takes them; just
// host, which needs the finished view, is filled in afterwards.
QWidget *buildMainShell(routing::Router &router, QStackedWidget *branches, QWidget *parent)
{
    core::ServiceRegistry &registry = router.registry();
    const routing::PageContext context = router.context();
    BottomNavView::Options options;
    routing::Router *r = &router;
    // These callbacks ask the router at the moment they are called, so the view sees the current
    // branch and path and not those from the time it was built.
    options.shell.currentBranch = [r] { return r->currentBranch(); };
    options.shell.goBranch = [r](int branch, bool initial) { r->goBranch(branch, initial); };
    options.shell.path = [r] { return r->state().path; };
    options.shell.push = [r](const QString &location) { r->push(location); };
    options.text = [context](const QString &key) { return context.text(key); };
    if (registry.isRegistered<summary::TotalSummaryBloc>()) {
        std::shared_ptr<summary::TotalSummaryBloc> totals = registry.get<summary::TotalSummaryBloc>();
        // The captured shared pointer keeps the bloc alive for as long as the callback exists.
        options.fetchDashboardMetrics = [totals](bool showLoading) {
            totals->add(summary::GetTotalSummaryCounts {core::CountType::assets, showLoading});
        };
    }
    // The view gets a bare pointer and the temporary shared pointer ends with the statement, so
    // the registry must hold the bloc while the shell lives.
    if (registry.isRegistered<core::BreadcrumbBloc>())
        options.breadcrumbs = registry.get<core::BreadcrumbBloc>().get();
    // The add buttons open the properties module's choices over the shell.
    auto host = std::make_shared<QPointer<QWidget>>();
    if (registry.isRegistered<properties::AddPropertyOpener>(properties::addPropertyOpenerName)) {
        std::shared_ptr<properties::AddPropertyOpener> opener
            = registry.get<properties::AddPropertyOpener>(properties::addPropertyOpenerName);
        // The host is still empty while the view is being constructed and turns null again when
        // the view is destroyed; in both cases the call does nothing.
        options.openAddProperty
            = [opener, host](const std::optional<QString> &parentId, core::PropertyType level) {
                  if (*host)
                      (*opener)(*host, parentId, level);
              };
    }
    // The banner needs both services: one supplies the ads, the other the scope signature, which
    // is read anew at each call.
    if (registry.isRegistered<ads::BannerAdService>() && registry.isRegistered<core::UserSession>()) {
        std::shared_ptr<core::UserSession> session = registry.get<core::UserSession>();
        options.banner = new ads::AdBannerWidget(
            registry.get<ads::BannerAdService>().get(), [session] { return session->scopeSignature(); });
    }
    auto *view = new BottomNavView(branches, options, context.theme(), parent);
    *host = view;
    // With the view as receiver, Qt drops both connections when the view is destroyed.
    QObject::connect(r, &routing::Router::navigated, view, &BottomNavView::onLocationChanged);
    QObject::connect(
        &r->observer(), &routing::RouteObserver::shellCoveredChanged, view, &BottomNavView::onShellCovered);
    // The callback is not told what has changed, so it applies the theme and the texts both times.
    context.onAppearanceChanged(view, [view, context] {
        view->setTheme(context.theme());
        view->retranslate();
    });
    return view;
}

void registerShellRoutes(routing::Router &router)
{
    router.setShell(buildMainShell);
    router.addRoute({
        .path = QStringLiteral("/splash"),
        .page =
            [](const routing::PageRequest &request) {
                // The splash keeps a reference to the bloc, and this shared pointer ends with the
                // function, so the registry has to keep the bloc alive while the page is shown.
                std::shared_ptr<auth::AuthBloc> bloc = request.registry.get<auth::AuthBloc>();
                const routing::PageContext context = request.context;
                SplashAppearance appearance;
                // The return type must be spelled out. Without it the lambda would return a copy
                // of the theme, and the std::function would hand out a reference to a temporary.
                appearance.theme = [context]() -> const Theme & { return context.theme(); };
                appearance.text = [context](const QString &key) { return context.text(key); };
                appearance.reducedMotion = [context] { return context.reducedMotion(); };
                SplashScreen *splash = SplashScreen::forBloc(
                    *bloc, [context](const QString &route) { context.go(route); }, request.parent,
                    std::move(appearance));
                context.onAppearanceChanged(splash, [splash] { splash->restyle(); });
                return splash;
            },
        .transition = routing::TransitionType::fadeIn,
    });
    // A route with a redirect and no page. This one computes its target from the state, while the
    // two below ignore the state and return a fixed location.
    router.addRoute({
        .path = QStringLiteral("/bottomNav"),
        .redirect
        = [](const routing::RouteState &state) { return std::optional<QString>(bottomNavRedirect(state)); },
    });
    router.addRoute({
        .path = QStringLiteral("/tenant-management"),
        .name = QStringLiteral("tenantManagement"),
        .redirect
        = [](const routing::RouteState &) { return std::optional<QString>(QStringLiteral("/tenants")); },
    });
    router.addRoute({
        .path = QStringLiteral("/dashboard"),
        .redirect
        = [](const routing::RouteState &) { return std::optional<QString>(QStringLiteral("/home")); },
    });
}

} // namespace home
