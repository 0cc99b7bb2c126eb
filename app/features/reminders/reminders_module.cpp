/*
 * Registers the "/reminders" route and wires its page to the services in the registry. The page
 * factory collects the services, creates the page, and ties the lifetime of what the page points
 * to to the page itself. Afterwards two paths bring in changes while the page lives: the router's
 * navigated signal, whose route extras may carry a report request or a view to show, and a
 * callback held by the navigation service. Both end in calls on the page, and both are guarded
 * against the page being gone.
 */
#include "features/reminders/reminders_module.h"

#include "config/router/router.h"
#include "core/registration_support.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/desktop_header_controller.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/lease/domain/queries/reminder_query.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/reminders/presentation/pages/reminder_page.h"
#include "features/reports/reports_module.h"
#include "features/settings/domain/settings_repository.h"
#include "read_model/pms_read_repository.h"
#include "shared/navigation_service.h"

#include <QPointer>

namespace lease {

namespace {

// The route extras that choose the reminders' view, period type, month and year.
const QStringList reminderViewKeys {QStringLiteral("initialViewType"),
    QStringLiteral("initialPeriodViewType"), QStringLiteral("initialSelectedMonth"),
    QStringLiteral("initialSelectedYear")};

} // namespace

void RemindersModule::registerRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/reminders"),
        .name = QStringLiteral("reminders"),
        .branch = routing::MainShellBranch::reminders,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto query = request.registry.get<lease::ReminderQuery>();
            auto session = request.registry.get<core::UserSession>();
            auto getSettings = request.registry.get<settings::GetSettings>();
            auto leases = request.registry.get<leasing::LeaseBloc>();
            std::shared_ptr<pms::PmsReadRepository> reads = request.registry.get<pms::PmsReadRepository>();
            // The query and the session go in as plain pointers, so the shared pointers in this
            // function must be kept alive by the connections made further down. The settings
            // function captures its shared pointer by value and needs no such help.
            ReminderPageServices services {
                query.get(), session.get(), [getSettings] { return getSettings->call(); }};
            services.contractSlice = [reads](QString contract, bool landlord, QString owner, QString user) {
                return reads->getContractSlice(
                    std::move(contract), landlord, std::move(owner), std::move(user));
            };
            services.leases = leases.get();
            // The finance query and the exchange service are optional: each is fetched only if
            // registered, and otherwise its field keeps its default.
            if (request.registry.isRegistered<lease::ContractFinanceQuery>())
                services.finance = request.registry.get<lease::ContractFinanceQuery>();
            services.history = reads.get();
            if (request.registry.isRegistered<core::CurrencyExchangeService>())
                services.exchange = request.registry.get<core::CurrencyExchangeService>();
            services.openProperty
                = [](QObject *context, const QString &id, const QList<HierarchyStep> &chain) {
                      NavigationService::instance().openPropertyHierarchy(context, id, chain);
                  };
            services.reports = reports::reportServices(request, session.get());
            auto *page = new ReminderPage(std::move(services), request.context, request.parent);
            // The lease bloc is handed over here, so the local pointer must not be used below. The
            // plain pointer in services was taken before this move.
            request.own(page, std::move(leases));
            // The page holds plain pointers: keep what they point to as long as the page.
            QObject::connect(page, &QObject::destroyed, [query, session, reads]() {});
            // A report asked for from the title bar's menu, also when the page was shown already.
            const auto desktopReport = [](const routing::RouteState &state) {
                return state
                    .extraValue<std::shared_ptr<core::DesktopReportRequest>>(
                        QStringLiteral("desktopReportRequest"))
                    .value_or(nullptr);
            };
            // Covers the navigation that created the page; the handler below covers later ones
            // that come back to it.
            page->setDesktopReportRequest(desktopReport(request.route));
            routing::Router *router = &request.context.router();
            QObject::connect(router, &routing::Router::navigated, page, [page, router, desktopReport] {
                // The signal also comes for navigations to other pages, whose extras are not meant
                // for this one.
                if (router->currentPage() != page)
                    return;
                // A navigation without a request passes nothing on, so it does not clear a request
                // the page already has.
                if (auto asked = desktopReport(router->state()))
                    page->setDesktopReportRequest(std::move(asked));
                // A view asked for (the dashboard's figures) is taken once: back or forward to
                // this page later keeps what the user chose since.
                QVariantMap view;
                const QVariantMap extra = router->state().extraMap();
                for (const QString &key : reminderViewKeys)
                    if (extra.contains(key))
                        view.insert(key, extra.value(key));
                // Without a view key the page stays as the user left it.
                if (view.isEmpty())
                    return;
                // The values are already copied into view, so the route can forget them. This
                // happens before the page changes, so a navigation set off by that change would
                // not find the keys again.
                for (const QString &key : reminderViewKeys)
                    router->forgetExtra(key);
                page->applyViewChange(view);
            });
            // The callback sits in a singleton and can outlive the page. The guarded pointer turns
            // null when the page is destroyed, and a later call then does nothing.
            QPointer<ReminderPage> viewed(page);
            NavigationService::instance().registerReminderCallback([viewed](const QVariantMap &params) {
                if (viewed)
                    viewed->applyViewChange(params);
            });
            return page;
        },
        .transition = routing::TransitionType::none,
    });
}

} // namespace lease
