/*
 * Connects the ledger to the rest of the application. Registration gives the registry a recipe for
 * the ledger controller, and the "/ledger" route turns query parameters into a page with a
 * controller of its own. On the way the page's options are filled from whatever services the
 * registry holds at that moment, so a service that is not registered leaves its option unset or
 * empty instead of failing. The settings, lease and shared ledger controllers are looked up under
 * the shared-instance name, apart from those made per screen.
 */
#include "features/ledger/ledger_module.h"

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/registration_support.h"
#include "core/service/currency_exchange_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/lease/domain/queries/ledger_data_query.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/ledger/presentation/controllers/ledger_bloc.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/settings/presentation/controllers/settings_bloc.h"

namespace lease {

using core::keepingDependencies;

namespace {

// History's bulk deletion of one contract, through the lease repository.
std::function<QCoro::Task<core::Result<void>>(QString)> ledgerContractDeletion(
    core::ServiceRegistry &registry)
{
    // Without the repository the result is an empty std::function. Calling that throws, so whoever
    // receives it has to test it first.
    if (!registry.isRegistered<lease::LeaseWriteRepository>())
        return {};
    auto writes = registry.get<lease::LeaseWriteRepository>();
    // The lambda keeps its own handle on the repository, so the deletion does not go back to the
    // registry when it runs.
    return [writes](QString contractId) { return writes->deleteLease(std::move(contractId)); };
}

// The ledger page of a property, for the route "/ledger?propertyId=…&propertyType=…&contractId=…".
QWidget *ledgerPage(const routing::PageRequest &request, const QString &propertyId)
{
    auto bloc = request.registry.get<lease::LedgerBloc>();
    lease::LedgerPage::Options options;
    options.propertyId = propertyId;
    // An absent propertyType is looked up as an empty name, and a name that matches no enum value
    // ends as site.
    options.propertyType = core::enumFromName<core::PropertyType>(
        request.route.queryParameter(QStringLiteral("propertyType")).value_or(QString()))
                               .value_or(core::PropertyType::site);
    // "contractId=" with nothing after it counts as absent, so no contract is asked to be
    // expanded.
    if (const auto contract = request.route.queryParameter(QStringLiteral("contractId"));
        contract && !contract->isEmpty())
        options.initialContractIdToExpand = *contract;
    // Has to come before the page is built, because the page receives the options in its
    // constructor.
    ledgerServices(request.registry, options);
    auto *page = new lease::LedgerPage(*bloc, request.context, options, request.parent);
    // The page was given only the dereferenced controller, so ownership goes to the request
    // together with the page. Moving the pointer before the constructor call would leave nothing
    // to dereference there.
    request.own(page, std::move(bloc));
    return page;
}

} // namespace

std::optional<settings::AppSettings> settingsInForce(core::ServiceRegistry &registry)
{
    if (!registry.isRegistered<settings::SettingsBloc>(core::sharedInstance()))
        return std::nullopt;
    // This is a copy of the settings at this moment; later changes do not reach it.
    return registry.get<settings::SettingsBloc>(core::sharedInstance())->state().settings;
}

std::function<std::optional<settings::AppSettings>()> currentSettings(core::ServiceRegistry &registry)
{
    if (!registry.isRegistered<settings::SettingsBloc>(core::sharedInstance()))
        return {};
    std::shared_ptr<settings::SettingsBloc> bloc
        = registry.get<settings::SettingsBloc>(core::sharedInstance());
    // Captures the controller and not its state, so each call sees the settings of that time. The
    // shared pointer also keeps the controller alive as long as the function exists.
    return [bloc] { return std::optional(bloc->state().settings); };
}

void ledgerServices(core::ServiceRegistry &registry, lease::LedgerPage::Options &options)
{
    options.settings = settingsInForce(registry);
    options.currentSettings = currentSettings(registry);
    if (registry.isRegistered<core::CurrencyExchangeService>())
        options.exchange = registry.get<core::CurrencyExchangeService>();
    // Only a raw pointer is passed on, here and for the session below: the options do not keep
    // either object alive.
    if (registry.isRegistered<leasing::LeaseBloc>(core::sharedInstance()))
        options.leaseBloc = registry.get<leasing::LeaseBloc>(core::sharedInstance()).get();
    options.deleteContract = ledgerContractDeletion(registry);
    if (registry.isRegistered<lease::ContractFinanceQuery>())
        options.finance = registry.get<lease::ContractFinanceQuery>();
    if (registry.isRegistered<core::UserSession>())
        options.session = registry.get<core::UserSession>().get();
}

QCoro::Task<> LedgerModule::registerServices(core::ServiceRegistry &registry)
{
    // The factory runs after this coroutine has finished and resolves its dependencies through
    // this pointer on each call, so the registry has to outlive every use of the factory.
    core::ServiceRegistry *r = &registry;
    // A new controller for every screen that asks; the shared one for the screens that share it.
    registry.registerFactory<lease::LedgerBloc>([r] {
        auto ledger = r->get<lease::LedgerDataQuery>();
        auto hierarchies = r->get<properties::PropertyCatalogueQuery>();
        auto session = r->get<core::UserSession>();
        // The controller stores plain references to these three, so their handles are passed along
        // with it to keep them from ending first.
        return keepingDependencies(std::make_unique<lease::LedgerBloc>(
                                       *ledger, *hierarchies, *session, core::DataChangeNotifier::instance()),
            ledger, hierarchies, session);
    });
    core::registerSharedInstance<lease::LedgerBloc>(registry);
    co_return;
}

void LedgerModule::registerRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/ledger"),
        .name = QStringLiteral("ledger"),
        .branch = routing::MainShellBranch::properties,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // Without a propertyId the page is still built, with an empty id.
            return ledgerPage(
                request, request.route.queryParameter(QStringLiteral("propertyId")).value_or(QString()));
        },
    });
}

} // namespace lease
