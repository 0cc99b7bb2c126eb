/*
 * Registers the dashboard's route and builds its page from services found in the registry. The
 * session and the query are always fetched; totals, exchange and settings are used only when
 * registered. The page receives plain references and pointers, so shared ownership is handed over
 * beside them. The redirect sends "/home" on to another tab when the route's extra map names one.
 */
#include "features/dashboard/dashboard_module.h"

#include "config/router/router.h"
#include "core/registration_support.h"
#include "core/service/currency_exchange_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/dashboard/presentation/pages/dashboard_page.h"
#include "features/lease/domain/queries/dashboard_query.h"
#include "features/reports/reports_module.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"

namespace lease {

std::optional<QString> dashboardRedirect(const routing::RouteState &state)
{
    const QVariantMap extra = state.extraMap();
    // initialTabIndex wins whenever the key is present, even if its value yields no integer;
    // initialIndex is read only when that key is absent.
    const std::optional<int> index = extra.contains(QStringLiteral("initialTabIndex"))
        ? state.integer(QStringLiteral("initialTabIndex"))
        : state.integer(QStringLiteral("initialIndex"));
    // Index 0 stays on the dashboard, as does a missing one; an index of 2, say, leads to the
    // shell location for 2.
    if (!index || *index == 0)
        return std::nullopt;
    return routing::RoutePaths::mainShellLocationForIndex(*index);
}

void DashboardModule::registerRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/home"),
        .name = QStringLiteral("dashboard"),
        .branch = routing::MainShellBranch::dashboard,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            std::shared_ptr<core::UserSession> session = request.registry.get<core::UserSession>();
            std::shared_ptr<DashboardQuery> query = request.registry.get<DashboardQuery>();
            DashboardPage::Options options;
            std::shared_ptr<summary::TotalSummaryBloc> totals;
            if (request.registry.isRegistered<summary::TotalSummaryBloc>())
                totals = request.registry.get<summary::TotalSummaryBloc>();
            std::shared_ptr<core::CurrencyExchangeService> exchange;
            if (request.registry.isRegistered<core::CurrencyExchangeService>())
                exchange = request.registry.get<core::CurrencyExchangeService>();
            // Either pointer is null when its service is not registered, and the page tests for
            // that before use.
            options.totals = totals.get();
            options.exchange = exchange.get();
            options.reports = reports::reportServices(request, session.get());
            // Kept by the page and by each of its reads, which may end after the window went.
            options.keepAlive = std::make_shared<std::tuple<std::shared_ptr<core::UserSession>,
                std::shared_ptr<DashboardQuery>, std::shared_ptr<summary::TotalSummaryBloc>,
                std::shared_ptr<core::CurrencyExchangeService>>>(session, query, totals, exchange);
            std::shared_ptr<settings::SettingsBloc> settings;
            if (request.registry.isRegistered<settings::SettingsBloc>(core::sharedInstance())) {
                settings = request.registry.get<settings::SettingsBloc>(core::sharedInstance());
                // Reads the state at each call, so the page sees the current setting and not the
                // one at the time it was built.
                options.dueSoonDays = [bloc = settings.get()] { return bloc->state().settings.dueSoonDays; };
                options.currencies = [bloc = settings.get()] {
                    const settings::AppSettings &now = bloc->state().settings;
                    return core::CurrencyDisplaySettings {now.baseCurrencyCode, now.selectedCurrencyCode};
                };
            }
            auto *page
                = new DashboardPage(*session, *query, request.context, std::move(options), request.parent);
            // The option functions above hold only a raw pointer to the settings controller. The
            // capture in this connection shares its ownership until the page is destroyed.
            if (settings)
                QObject::connect(page, &QObject::destroyed, [settings] {});
            return page;
        },
        .redirect = dashboardRedirect,
        .transition = routing::TransitionType::none,
    });
}

} // namespace lease
