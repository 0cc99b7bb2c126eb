/*
 * Connects the tenant pages to the app: it registers their routes and builds each page with the
 * services it needs from the registry. The pages take plain pointers or references, so each
 * builder also ties the shared pointers behind them to the page's lifetime. Two coroutines adapt
 * the spreadsheet decoder to the tenant import, one for the sheet names and headers, the other for
 * the rows of a chosen sheet. Services that may not be registered are tested for first and
 * replaced or left out.
 */
#include "features/tenants/tenants_module.h"

#include "config/router/router.h"
#include "core/registration_support.h"
#include "core/service/currency_exchange_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/backup/data/spreadsheet_decoder.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/lease/domain/queries/ledger_data_query.h"
#include "features/lease/domain/queries/tenant_details_query.h"
#include "features/lease/domain/queries/tenant_list_query.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/tenants/presentation/pages/tenant_contracts_page.h"
#include "features/tenants/presentation/pages/tenant_details_page.h"
#include "features/tenants/presentation/pages/tenant_editor_route_page.h"
#include "features/tenants/presentation/pages/tenant_management_page.h"
#include "features/tenants/presentation/pages/tenant_transfer_menu.h"
#include "shared/local_media_picker.h"

namespace lease {

namespace {

// The tenants tab's import or export menu; the list learns of imported tenants from the change
// notice.
QCoro::Task<> tenantTransfer(
    QWidget *page, const routing::PageContext &context, TenantTransferServices services)
{
    // The services are this call's own copy and can be moved on. The page and the context are not
    // copied, so both must last until the transfer has finished.
    co_await runTenantTransfer(page, context, std::move(services));
}

} // namespace

QWidget *tenantDetailsPage(core::ServiceRegistry &registry, const routing::PageContext &context,
    const leasing::WorkspaceTabArgs &args, QWidget *parent)
{
    // Asks for the shared lease controller, while the route builders below ask for one without
    // that tag.
    std::shared_ptr<leasing::LeaseBloc> leases = registry.get<leasing::LeaseBloc>(core::sharedInstance());
    std::shared_ptr<lease::LedgerDataQuery> ledger = registry.get<lease::LedgerDataQuery>();
    // Without a registered media utility, one is made around the system picker, so picking an
    // image works in both cases.
    std::shared_ptr<core::LocalMediaUtility> media = registry.isRegistered<core::LocalMediaUtility>()
        ? registry.get<core::LocalMediaUtility>()
        : std::make_shared<core::LocalMediaUtility>(systemLocalMediaPicker(parent));
    auto query = registry.get<lease::TenantListQuery>();
    auto session = registry.get<core::UserSession>();
    auto writes = registry.get<lease::LeaseWriteRepository>();
    leasing::TenantDetailsPage::Options options;
    options.propertyId = args.propertyId;
    options.propertyType = args.propertyType;
    options.onNavigateToTab = args.navigateToTab;
    // The closure holds its own shared pointer to the utility, which keeps it alive for as long as
    // the page can call it.
    options.pickImage
        = [media](int maxDimension, int targetSize) { return media->pickImage(maxDimension, targetSize); };
    // A pointer, so that the closure below copies the address instead of capturing this function's
    // parameter by reference. The context itself has to outlive the page.
    const routing::PageContext *texts = &context;
    // These are plain pointers that own nothing; the shared pointers captured at the end of this
    // function keep them valid. The two empty members are the workbook functions, set next.
    TenantTransferServices transfer {query.get(), session.get(), writes.get(), {}, {}};
    transfer.analyzeWorkbook = analyzeTenantWorkbook;
    transfer.decodeSheet = decodeTenantSheet;
    transfer.importOnly = true;
    // Each call passes a copy of transfer, so an import can be started more than once from the
    // same page.
    options.importTenants
        = [texts, transfer](QWidget *page) { return tenantTransfer(page, *texts, transfer); };
    auto *page = new leasing::TenantDetailsPage(*leases, *ledger, context, std::move(options), parent);
    // What the page points to lives as long as the page.
    QObject::connect(page, &QObject::destroyed, [leases, ledger, media, query, session, writes] {});
    return page;
}

QCoro::Task<TenantWorkbook> analyzeTenantWorkbook(QByteArray bytes)
{
    QCoro::Task<backup::DecodedSpreadsheetWorkbook> analysing
        = backup::analyzeSpreadsheetWorkbook(std::move(bytes));
    backup::DecodedSpreadsheetWorkbook decoded = co_await std::move(analysing);
    // Just the names and headers are handed on, which is what the column mapper needs; the cells
    // of the chosen sheet come from decodeTenantSheet(), which takes the bytes again.
    co_return TenantWorkbook {decoded.sheetNames, decoded.sheetColumns};
}

QCoro::Task<std::vector<QStringList>> decodeTenantSheet(QByteArray bytes, QString sheet)
{
    QCoro::Task<backup::DecodedSpreadsheetSheet> decoding
        = backup::decodeSpreadsheetSheet(std::move(bytes), sheet);
    backup::DecodedSpreadsheetSheet decoded = co_await std::move(decoding);
    std::vector<QStringList> rows;
    // From the header row on: title rows above it are no tenants.
    for (std::size_t index = backup::headerRowIndex(decoded.rows); index < decoded.rows.size(); ++index) {
        // The header row itself is kept as the first row of the result, because
        // tenantRowsFromSheet() skips row 0. With the header at index 2, rows 0 and 1 are left out
        // and row 2 becomes row 0. An index at or past the end gives an empty result.
        QStringList cells;
        for (const backup::SpreadsheetCell &cell : decoded.rows[index])
            cells << backup::cellText(cell);
        rows.push_back(std::move(cells));
    }
    co_return rows;
}

void TenantsModule::registerRoutes(routing::Router &router)
{
    // The paths cannot be taken for one another: "/tenants/new" has two segments, while the routes
    // with a tenant id have three.
    router.addRoute({
        .path = QStringLiteral("/tenants"),
        .name = QStringLiteral("tenants"),
        .branch = routing::MainShellBranch::tenants,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // Fetched inside the callback, so the registry is asked each time the page is built
            // and not when the route is registered.
            auto query = request.registry.get<lease::TenantListQuery>();
            auto session = request.registry.get<core::UserSession>();
            auto leases = request.registry.get<leasing::LeaseBloc>();
            auto writes = request.registry.get<lease::LeaseWriteRepository>();
            const routing::PageContext *context = &request.context;
            TenantTransferServices transfer {query.get(), session.get(), writes.get(), {}, {}};
            transfer.analyzeWorkbook = analyzeTenantWorkbook;
            transfer.decodeSheet = decodeTenantSheet;
            // The services take the plain lease pointer here, before the shared one is moved away
            // in the call to own() below.
            TenantManagementServices services {query.get(), session.get(), leases.get(),
                [context, transfer](QWidget *page) { return tenantTransfer(page, *context, transfer); }};
            // Holds the repository by shared pointer, so a removal can be started whenever the
            // page still has this function.
            services.deleteTenant
                = [writes](QString tenantId) { return writes->removeTenant(std::move(tenantId)); };
            auto *page = new TenantManagementPage(std::move(services), request.context, request.parent);
            request.own(page, std::move(leases));
            // The handler is empty and exists for its captures. The connection holds them until
            // the QObject part of the page is destroyed, which comes after the page's own
            // destructor, so the plain pointers stay valid even there.
            QObject::connect(page, &QObject::destroyed, [query, session, writes]() {});
            return page;
        },
        .transition = routing::TransitionType::none,
    });
    // The tenant editor, with a lease controller of its own.
    const auto tenantEditor = [](const routing::PageRequest &request, std::optional<QString> tenantId) {
        auto query = request.registry.get<lease::TenantDetailsQuery>();
        auto session = request.registry.get<core::UserSession>();
        auto leases = request.registry.get<leasing::LeaseBloc>();
        std::shared_ptr<core::LocalMediaUtility> media
            = request.registry.isRegistered<core::LocalMediaUtility>()
            ? request.registry.get<core::LocalMediaUtility>()
            : std::make_shared<core::LocalMediaUtility>(systemLocalMediaPicker(request.parent));
        TenantEditPage::ImagePicker pick = [media](int maxDimension, int targetSize) {
            return media->pickImage(maxDimension, targetSize);
        };
        // The id is none for a new tenant. A row passed along as the route's extra goes to the
        // page beside the id.
        auto *page = new TenantEditorRoutePage({query.get(), session.get(), leases.get(), std::move(pick)},
            std::move(tenantId), request.route.extraAs<pms::TenantManagementReadRow>(), request.context,
            request.parent);
        request.own(page, std::move(leases));
        // The media utility is missing from the captures because the pick function, moved into the
        // page, holds it already.
        QObject::connect(page, &QObject::destroyed, [query, session]() {});
        return page;
    };
    router.addRoute({
        .path = QStringLiteral("/tenants/new"),
        .name = QStringLiteral("tenantCreate"),
        .branch = routing::MainShellBranch::tenants,
        .page = [tenantEditor](const routing::PageRequest &request) -> QWidget * {
            return tenantEditor(request, std::nullopt);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/tenants/:tenantId/edit"),
        .name = QStringLiteral("tenantEdit"),
        .branch = routing::MainShellBranch::tenants,
        .page = [tenantEditor](const routing::PageRequest &request) -> QWidget * {
            // The same builder as for a new tenant; the id from the path is what makes it an edit.
            return tenantEditor(request, request.route.pathParameter(QStringLiteral("tenantId")));
        },
    });
    router.addRoute({
        .path = QStringLiteral("/tenants/:tenantId/contracts"),
        .name = QStringLiteral("tenantContracts"),
        .branch = routing::MainShellBranch::tenants,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto query = request.registry.get<lease::TenantDetailsQuery>();
            auto session = request.registry.get<core::UserSession>();
            // A snapshot taken while the page is built, and none when no settings controller is
            // registered. The function made further down reads the settings anew at each call.
            std::optional<settings::AppSettings> settings;
            if (request.registry.isRegistered<settings::SettingsBloc>(core::sharedInstance()))
                settings
                    = request.registry.get<settings::SettingsBloc>(core::sharedInstance())->state().settings;
            // The ledger's actions go to a lease controller of the page's own.
            auto leases = request.registry.get<leasing::LeaseBloc>();
            // Query, session and lease controller are passed by reference, so their owners must be
            // tied to the page before this callback returns, as the last lines do.
            auto *page = new TenantContractsPage(request.route.pathParameter(QStringLiteral("tenantId")),
                *query, *session, *leases, std::move(settings), request.context, request.parent);
            if (request.registry.isRegistered<lease::ContractFinanceQuery>())
                page->setFinance(request.registry.get<lease::ContractFinanceQuery>());
            // Stays null when the service is not registered.
            std::shared_ptr<core::CurrencyExchangeService> exchange;
            if (request.registry.isRegistered<core::CurrencyExchangeService>())
                exchange = request.registry.get<core::CurrencyExchangeService>();
            std::function<std::optional<settings::AppSettings>()> current;
            // Left as an empty function without a settings controller; otherwise the closure
            // shares ownership of the controller, so a later call still finds it.
            if (request.registry.isRegistered<settings::SettingsBloc>(core::sharedInstance()))
                current = [bloc = request.registry.get<settings::SettingsBloc>(core::sharedInstance())] {
                    return std::optional(bloc->state().settings);
                };
            // Called in every case, so the page has to cope with a null exchange service and an
            // empty settings function.
            page->setCurrencies(std::move(exchange), std::move(current));
            request.own(page, std::move(leases));
            QObject::connect(page, &QObject::destroyed, [query, session]() {});
            return page;
        },
    });
}

} // namespace lease
