/*
 * Registers the lease controller and opens the leasing pages by route. The "/tabview" route builds
 * a workspace whose tabs are made on request by a callback: asset, tenant, lease and ledger for
 * tabs 0 to 3. The "/lease" route opens the lease page by itself. Pages take their services from
 * the registry, so these have to be registered before a route is opened. Where the user picks a
 * property, it is read again from the store and then passed to the workspace's navigate callback,
 * which moves to the next tab.
 */
#include "features/leasing/leasing_module.h"

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/registration_support.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/queries/ledger_data_query.h"
#include "features/lease/domain/repositories/lease_read_repository.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/pages/lease/lease_page.h"
#include "features/leasing/presentation/pages/workspace/tab_view_wrapper.h"
#include "features/leasing/presentation/widgets/lease_workspace_state.h"
#include "features/leasing/presentation/widgets/workspace_tab_states.h"
#include "features/ledger/ledger_module.h"
#include "features/ledger/presentation/controllers/ledger_bloc.h"
#include "features/ledger/presentation/pages/ledger_page.h"
#include "features/properties/data/rental_terms_store.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "features/properties/presentation/pages/records/property_record_actions.h"
#include "features/properties/presentation/pages/records/property_record_property_picker.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/tenants/tenants_module.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"
#include "shared/local_media_picker.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lease {

using core::keepingDependencies;

namespace {

// The contract document picker: the one registered (tests hand in their own), else the desktop's
// open-file dialog.
leasing::LeasePage::ContractPicker contractPicker(core::ServiceRegistry &registry, QWidget *parent)
{
    std::shared_ptr<core::LocalMediaUtility> media = registry.isRegistered<core::LocalMediaUtility>()
        ? registry.get<core::LocalMediaUtility>()
        : std::make_shared<core::LocalMediaUtility>(systemLocalMediaPicker(parent));
    return [media]() { return media->pickImageOrPdf(2 * 1024 * 1024); };
}

// A property's effective rental terms, for the lease page; the arguments are kept by the task.
QCoro::Task<lease::RentalPolicy> effectiveRentalTerms(std::shared_ptr<store::VadarRepository> local,
    std::shared_ptr<properties::PropertyReadSide> reads, std::shared_ptr<core::UserSession> session,
    QString propertyId)
{
    // The store is built from references into the three shared pointers. They are parameters by
    // value, so the coroutine keeps them across the wait; reference parameters could dangle once
    // the caller has gone on.
    properties::RentalTermsStore store(*local, *reads, *session);
    QCoro::Task<properties::PropertyRentalTerms> loading = store.load(std::move(propertyId));
    const properties::PropertyRentalTerms terms = co_await std::move(loading);
    co_return terms.effective;
}

// Builds the lease page for both the "/lease" route and the workspace's lease tab. The controller
// is the shared one, so pages opened at different times work on the same instance, while the
// reader is whatever the registry returns for a plain request.
leasing::LeasePage *leasePage(core::ServiceRegistry &registry, const routing::PageContext &context,
    const QString &propertyId, core::PropertyType type, leasing::NavigateToTab navigate,
    const leasing::WorkspaceLease &handed, QWidget *parent)
{
    std::shared_ptr<leasing::LeaseBloc> leases = registry.get<leasing::LeaseBloc>(core::sharedInstance());
    std::shared_ptr<lease::LedgerDataQuery> ledger = registry.get<lease::LedgerDataQuery>();
    leasing::LeasePage::Options options;
    options.propertyId = propertyId;
    options.propertyType = type;
    options.onNavigateToTab = std::move(navigate);
    options.contract = handed.contract;
    options.agreement = handed.agreement;
    options.payment = handed.payment;
    options.settings = settingsInForce(registry);
    options.currentSettings = currentSettings(registry);
    options.pickContract = contractPicker(registry, parent);
    std::shared_ptr<properties::PropertyReadSide> reads = registry.get<properties::PropertyReadSide>();
    std::shared_ptr<core::UserSession> session = registry.get<core::UserSession>();
    std::shared_ptr<store::VadarRepository> local = registry.get<store::VadarRepository>();
    // Loading is deferred until the page asks for a property's terms. The closure holds shares of
    // all three services, since the local variables here are gone by then.
    options.propertyRentalTerms = [local, reads, session](QString propertyId) {
        return effectiveRentalTerms(local, reads, session, std::move(propertyId));
    };
    options.session = session.get();
    auto *page = new leasing::LeasePage(*leases, *ledger, context, std::move(options), parent);
    // The shared controller and the reader outlive the page; the pointers keep them for its life.
    QObject::connect(page, &QObject::destroyed, [leases, ledger] {});
    return page;
}

// A tab whose page lives in another feature: a card naming it until the page is placed here.
QWidget *elsewhereTab(const routing::PageContext &context, int tab, QWidget *parent)
{
    // Static storage matters: the appearance callback below keeps a reference to one entry after
    // this function has returned. An entry holds the title key, the message key and the icon
    // character.
    static const std::array<std::array<const char *, 3>, 4> cards {{
        {"asset", "workspaceAssetHint", "\ue88a"},
        {"tenant", "workspaceTenantHint", "\ue7ff"},
        {"lease", "", ""},
        {"ledger", "", ""},
    }};
    const auto &entry = cards[std::size_t(std::clamp(tab, 0, 3))];
    // Built again for each change of theme or language: the card takes its texts and colours once.
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    context.onAppearanceChanged(holder, [holder, layout, context, &entry] {
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *old = item->widget()) {
                // Deleting the layout item does not delete its widget, and deleteLater waits for
                // the event loop, so the old card is hidden first to keep it from showing beside
                // the new one.
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        LeaseStateCard::Options card;
        card.icon = QString::fromUtf8(entry[2]).toUcs4().value(0);
        card.title = context.text(QString::fromLatin1(entry[0]));
        card.message = context.text(QString::fromLatin1(entry[1]));
        layout->addWidget(new LeaseStateCard(card, holder));
    });
    return holder;
}

// Lets `proceed` run once the choice of property `chosenId` may replace what is shown.
using ChoiceGuard = std::function<void(const QString &chosenId, std::function<void()> proceed)>;

// The property chosen is read again as stored: one deleted since the picker listed it, or no
// longer granted, opens nothing and says so.
QCoro::Task<> openChosenProperty(QPointer<QWidget> from, routing::PageContext context,
    std::shared_ptr<properties::PropertyReadSide> reads, std::shared_ptr<core::UserSession> session,
    leasing::NavigateToTab navigate, int next, QString id, core::PropertyType type)
{
    // The scope is taken before the wait and compared with the session's after it. If the scope
    // changed meanwhile, or the widget is gone, the answer belongs to a view that no longer
    // applies and is dropped without a message.
    const properties::PropertyRecordScope scope = properties::PropertyRecordScope::of(*session);
    // The caller does not await this task, so a failure has to be caught and shown here; nobody
    // else would see it.
    try {
        auto reading = reads->getPropertyForEdit(scope.isLandlord, scope.ownerId, id, scope.userId);
        const std::optional<properties::PropertyModel> property = co_await std::move(reading);
        if (!from || scope.signature != session->scopeSignature())
            co_return;
        if (!property) {
            context.showToast(from, context.text(QStringLiteral("setupRoomUnavailable")), {.isError = true});
            co_return;
        }
        navigate(next, id, type);
    } catch (...) {
        if (from && scope.signature == session->scopeSignature())
            context.showToast(
                from, properties::propertyRecordError(std::current_exception()), {.isError = true});
    }
}

// Asks for a property over `from`; the one chosen opens on tab `next` of the workspace, once
// `guard` (when given) lets it.
std::function<void()> propertyChooser(core::ServiceRegistry &registry, const routing::PageContext &context,
    QWidget *from, leasing::NavigateToTab navigate, int next, ChoiceGuard guard = {})
{
    auto query = registry.get<properties::PropertyRecordsQuery>();
    auto session = registry.get<core::UserSession>();
    auto reads = registry.get<properties::PropertyReadSide>();
    return [from, context, query, session, reads, navigate = std::move(navigate), next, guard] {
        if (!query || !session || !reads || !navigate)
            return;
        // The plain `from` is used while the click is handled, but the dialog's callback may come
        // later, when the widget could be gone, so it takes a QPointer instead.
        properties::showPropertyRecordPropertyDialog(from, *query, *session, context,
            [from = QPointer(from), context, session, reads, navigate, next, guard](
                const pms::PropertyRecordRow &row) {
                const std::optional<QString> &id = row.property.propertyId;
                if (!id || id->isEmpty())
                    return;
                // A missing or unknown stored type counts as a room. This type is what the tab
                // receives; the second read in openChosenProperty checks that the property is
                // there, not its type.
                const core::PropertyType type
                    = core::propertyTypeFromStoredValue(row.property.propertyType.value_or(QString()))
                          .value_or(core::PropertyType::room);
                // The move is packed up, not run: with a guard it may run after a dialog, or not
                // at all. It owns copies of what it needs, the id included, because the row is a
                // reference that may not outlive the callback.
                std::function<void()> open = [from, context, session, reads, navigate, next, id = *id, type] {
                    openChosenProperty(from, context, reads, session, navigate, next, id, type);
                };
                if (guard)
                    guard(*id, std::move(open));
                else
                    open();
            });
    };
}

// Another property replaces the stored one shown only after the user agreed to lose its unsaved
// changes.
ChoiceGuard unsavedChangesGuard(const routing::PageContext &context, properties::PropertyDetailsPage *details)
{
    return [context, details = QPointer(details)](const QString &chosenId, std::function<void()> proceed) {
        if (!details)
            return;
        const std::optional<properties::Property> &stored = details->formValues().stored;
        // Choosing the property already shown asks nothing, even with unsaved changes: editing A
        // and picking A proceeds, picking B opens the dialog. A new property's form has no stored
        // property to match, so a pick asks once the form has unsaved changes.
        if (!details->hasUnsavedChanges() || (stored && stored->propertyId == chosenId)) {
            proceed();
            return;
        }
        core::CraftedDialogOptions options;
        options.title = context.text(QStringLiteral("discardChanges"));
        options.message = context.text(QStringLiteral("unsavedChangesLost"));
        options.confirmText = context.text(QStringLiteral("discard"));
        options.cancelText = context.text(QStringLiteral("cancel"));
        options.icon = 0xe002; // warning amber
        options.maxWidth = 520;
        // The page can go away while the dialog is open, so it is tested again before the stored
        // step runs. Cancelling has no callback here, so the step is then not run.
        options.onConfirm = [details, proceed] {
            if (details)
                proceed();
        };
        core::CraftedDialog::open(new core::CraftedDialog(options, details), details, true);
    };
}

// The asset page's first section in the workspace: the property shown, and a button that opens
// another one on the tenant tab.
void offerPropertyChoice(core::ServiceRegistry &registry, const routing::PageContext &context,
    properties::PropertyDetailsPage *details, const leasing::NavigateToTab &navigate)
{
    const std::function<void()> choose
        = propertyChooser(registry, context, details, navigate, 1, unsavedChangesGuard(context, details));
    // The page calls this builder when it needs the section, so the name, texts and saving state
    // are read at that moment rather than when the builder is set.
    details->setLeadingSection([details, context, choose](QWidget *parent) -> QWidget * {
        auto *body = new QWidget(parent);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto *hint = new QLabel(context.text(QStringLiteral("leasingPropertyHint")), body);
        hint->setWordWrap(true);
        column->addWidget(hint);
        // The stored property's name: what is typed in the form is no property yet.
        const std::optional<properties::Property> &stored = details->formValues().stored;
        QString name = stored ? stored->propertyName.trimmed() : QString();
        const bool named = !name.isEmpty();
        if (!named)
            name = context.text(QStringLiteral("selectProperty"));
        // Qt reads a single & in a button's text as a shortcut mark, so "A & B" has to be set as
        // "A && B" to show as written. The accessible name below takes the name undoubled.
        auto *button = new QPushButton(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")), body);
        button->setObjectName(QStringLiteral("leasing-select-property"));
        button->setProperty("kitVariant", QStringLiteral("outlined"));
        button->setAccessibleName(named
                ? context.text(QStringLiteral("selectProperty")) + QStringLiteral(": ") + name
                : context.text(QStringLiteral("selectProperty")));
        // Another property only once the save of this one has ended.
        button->setEnabled(!details->isSaving());
        // The state was set once above; this connection keeps it current, and with the button as
        // context it ends when the button is deleted.
        QObject::connect(details, &properties::PropertyDetailsPage::savingChanged, button,
            [button](bool saving) { button->setEnabled(!saving); });
        QObject::connect(button, &QPushButton::clicked, body, choose);
        column->addWidget(button, 0, Qt::AlignLeft);
        auto *section = new LeaseSection(body,
            {.title = context.text(QStringLiteral("selectProperty")), .icon = 0xea09}, parent); // home work
        section->setObjectName(QStringLiteral("leasingPropertyChooser"));
        return section;
    });
}

// A tab of the workspace opened with no room (the rail's Leasing entry): it asks for one, and the
// room chosen in the picker opens on this tab, or the asset tab's on the tenant tab.
QWidget *propertyChoiceTab(core::ServiceRegistry &registry, const routing::PageContext &context, int tab,
    const leasing::WorkspaceTabArgs &args, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("workspacePropertyChoice"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 16, 16, 16);
    // The holder is both the picker's parent and the widget the later checks watch, so if this tab
    // is destroyed during the second read, the move is dropped. A pick on tab 0 goes to tab 1, and
    // on tab 3 it stays on 3.
    const std::function<void()> choose
        = propertyChooser(registry, context, holder, args.navigateToTab, tab == 0 ? 1 : tab);
    context.onAppearanceChanged(holder, [holder, layout, context, choose] {
        while (QLayoutItem *item = layout->takeAt(0)) {
            // The trailing stretch is a layout item without a widget, so the test is needed; the
            // item itself is deleted either way.
            if (QWidget *old = item->widget()) {
                old->hide();
                old->deleteLater();
            }
            delete item;
        }
        layout->addWidget(
            leasing::workspaceTabPrerequisite(0xea09, context.text(QStringLiteral("selectProperty")),
                context.text(QStringLiteral("leasingPropertyHint")),
                context.text(QStringLiteral("selectProperty")), choose,
                QStringLiteral("chooseLeasingProperty"), holder, 0xe8b6)); // home work; search
        layout->addStretch();
    });
    return holder;
}

// The property's page on the asset tab publishes its sections to the workspace's rail and opens the
// one the rail chose; its own tab strip gives way while the rail lists them.
void followAssetNavigation(QWidget *page, QWidget *tab)
{
    // A page of another type, or a tab without the workspace's navigation object, is left as it
    // is. The rail is optional and affects the tab strip alone.
    auto *details = qobject_cast<properties::PropertyDetailsPage *>(page);
    auto *sections = leasing::AssetWorkspaceNavigation::maybeOf(tab);
    auto *rail = leasing::LeaseWorkspaceNavigationScope::maybeOf(tab);
    if (!details || !sections)
        return;
    const auto publish = [sections, details] {
        sections->configure(true, details->showsOwners());
        sections->select(details->section());
    };
    QObject::connect(details, &properties::PropertyDetailsPage::tabShown, sections, publish);
    // A property read at once is shown already.
    if (details->showsTabs())
        publish();
    // The two sides follow each other. The comparison stops the echo: when publish selects section
    // X, the page is on X already and is not told to select it again.
    QObject::connect(sections, &leasing::AssetWorkspaceNavigation::changed, details, [details, sections] {
        if (details->showsTabs() && details->section() != sections->selectedSection())
            details->selectSection(sections->selectedSection());
    });
    if (rail) {
        // The strip is set once for the present layout and again on the rail's changes, as the
        // signal does not report the state at connection time.
        details->setTabStripShown(!rail->usesRail());
        QObject::connect(rail, &leasing::LeaseWorkspaceNavigationScope::changed, details,
            [details, rail] { details->setTabStripShown(!rail->usesRail()); });
    }
}

// Tries the typed value in the extra map, then that value's text as an enum name, or the query
// parameter when the map has no value. "/lease?propertyType=room" with no extra gives room. An
// extra value that is present but names no type ends at site without the query being looked at.
core::PropertyType propertyTypeOf(const routing::RouteState &route, const QString &key)
{
    const QVariant value = route.extraMap().value(key);
    if (const auto type = routing::RouteState::valueOf<core::PropertyType>(value))
        return *type;
    const QString text = value.isValid() ? value.toString() : route.queryParameter(key).value_or(QString());
    return core::enumFromName<core::PropertyType>(text).value_or(core::PropertyType::site);
}

// The lease a route was opened for: its contract, agreement and payment; a missing one is a fresh
// contract starting now or an empty model.
leasing::WorkspaceLease handedLease(const routing::RouteState &route)
{
    // The three values fill the result by position. value_or builds its fallback even when the
    // route has a contract, so creating a fresh one must stay free of side effects.
    return {route.extraValue<lease::ContractModel>(QStringLiteral("contract"))
                .value_or(lease::freshLeaseContract(core::EthiopianCalendarService::clock().now())),
        route.extraValue<lease::AgreementModel>(QStringLiteral("agreement"))
            .value_or(lease::AgreementModel {}),
        route.extraValue<lease::PaymentModel>(QStringLiteral("payment")).value_or(lease::PaymentModel {})};
}

// The leasing workspace of one property, "/tabview" with the extra map propertyId, parentId,
// propertyType, contract, agreement, payment, initialTab, initialContractIdToExpand, embedded
// (inside another page) and handsOnProperty (another property chosen is handed to that page).
QWidget *leasingWorkspace(const routing::PageRequest &request)
{
    const routing::RouteState &route = request.route;
    leasing::TabViewWrapper::Options options;
    options.lease = handedLease(route);
    options.propertyId = route.text(QStringLiteral("propertyId"));
    options.parentId = route.text(QStringLiteral("parentId"));
    options.propertyType = propertyTypeOf(route, QStringLiteral("propertyType"));
    options.initialTab = route.integer(QStringLiteral("initialTab")).value_or(0);
    options.initialContractIdToExpand = route.optionalText(QStringLiteral("initialContractIdToExpand"));
    options.embedded = route.extraMap().value(QStringLiteral("embedded")).toBool();
    options.handsOnProperty = route.extraMap().value(QStringLiteral("handsOnProperty")).toBool();
    std::shared_ptr<lease::LedgerBloc> ledger = request.registry.get<lease::LedgerBloc>();
    // The tab callback runs after this function has returned, so it takes the registry as a
    // pointer and the context as a copy, and not the request. The registry has to outlive the
    // workspace.
    core::ServiceRegistry *registry = &request.registry;
    const routing::PageContext context = request.context;
    // One ledger controller serves the workspace's ledger tab however often that page is built.
    // The plain pointer is read before the shared one is moved into own() at the end.
    lease::LedgerBloc *ledgerBloc = ledger.get();
    auto builder = [registry, context, ledgerBloc](
                       int tab, const leasing::WorkspaceTabArgs &args, QWidget *parent) -> QWidget * {
        switch (tab) {
        case 0: {
            // The property's own page, when its feature offers one for the workspace.
            const QString asset = QStringLiteral("workspaceAssetTab");
            // A blank id means that no property is chosen yet. If no asset page is registered,
            // that case gets the chooser, and a known property gets the card.
            const bool none = args.propertyId.trimmed().isEmpty();
            if (!registry->isRegistered<routing::PageFactory>(asset))
                return none ? propertyChoiceTab(*registry, context, tab, args, parent)
                            : elsewhereTab(context, tab, parent);
            // Without a property the page is the form of a new one, under the choice of an existing one.
            const routing::RouteState state = routing::RouteState::parse(QStringLiteral("/property-details"),
                none ? QVariantMap {{QStringLiteral("propertyType"), QVariant::fromValue(args.propertyType)},
                    {QStringLiteral("parentId"), args.parentId}}
                     : QVariantMap {{QStringLiteral("propertyId"), args.propertyId}});
            QWidget *page = (*registry->get<routing::PageFactory>(asset))(
                routing::PageRequest {state, context, *registry, parent});
            followAssetNavigation(page, parent);
            auto *details = qobject_cast<properties::PropertyDetailsPage *>(page);
            if (!details)
                return page;
            offerPropertyChoice(*registry, context, details, args.navigateToTab);
            // The property created here opens, on its tenant tab.
            if (none)
                details->onSaved = [navigate = args.navigateToTab](const properties::Property &created) {
                    // This hook is set for new properties alone, so saving an existing one does
                    // not trigger the move. A missing id or callback means no move, and an unknown
                    // type counts as a site here, while a picked row falls back to a room.
                    if (navigate && created.propertyId && !created.propertyId->isEmpty())
                        navigate(1, *created.propertyId,
                            core::propertyTypeFromStoredValue(created.propertyType.value_or(QString()))
                                .value_or(core::PropertyType::site));
                };
            return page;
        }
        case 1:
            return tenantDetailsPage(*registry, context, args, parent);
        case 2:
            return leasePage(*registry, context, args.propertyId, args.propertyType, args.navigateToTab,
                args.lease, parent);
        case 3: {
            lease::LedgerPage::Options ledgerOptions;
            ledgerOptions.propertyId = args.propertyId;
            ledgerOptions.propertyType = args.propertyType;
            ledgerOptions.initialContractIdToExpand = args.contractToExpand;
            ledgerServices(*registry, ledgerOptions);
            return new lease::LedgerPage(*ledgerBloc, context, ledgerOptions, parent);
        }
        default:
            return elsewhereTab(context, tab, parent);
        }
    };
    auto *workspace = new leasing::TabViewWrapper(request.context, options, builder, request.parent);
    // Ties the ledger controller to the workspace, whose tabs use it through a plain pointer.
    // Without this the share held here would end with the function.
    request.own(workspace, std::move(ledger));
    return workspace;
}

} // namespace

QCoro::Task<> LeasingModule::registerServices(core::ServiceRegistry &registry)
{
    // The factories run later, when a service is asked for, so the registry is captured by pointer
    // and must outlive them.
    core::ServiceRegistry *r = &registry;
    registry.registerFactory<leasing::LeaseBloc>([r] {
        auto session = r->get<core::UserSession>();
        auto writes = r->get<lease::LeaseWriteRepository>();
        auto reads = r->get<lease::LeaseReadRepository>();
        // The controller takes its services by reference; keepingDependencies is given the shared
        // pointers so that they last as long as it does.
        return keepingDependencies(std::make_unique<leasing::LeaseBloc>(
                                       *session, *writes, *reads, core::DataChangeNotifier::instance()),
            session, writes, reads);
    });
    // The shared controller comes from the unnamed factory above and is stored under its own name.
    // Asking for that same name inside the callback would make it ask for itself.
    registry.registerLazySingleton<leasing::LeaseBloc>(
        [r] { return core::closingWhenReleased(r->get<leasing::LeaseBloc>()); }, core::sharedInstance());
    co_return;
}

void LeasingModule::registerRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/tabview"),
        .name = QStringLiteral("leasingWorkspace"),
        .branch = routing::MainShellBranch::properties,
        .page = leasingWorkspace,
    });
    router.addRoute({
        .path = QStringLiteral("/lease"),
        .name = QStringLiteral("lease"),
        .branch = routing::MainShellBranch::properties,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // Outside the workspace there are no tabs to move to, so the navigate callback is
            // empty. The property id is read from the query alone, while the type and the lease
            // parts can come from the extra map.
            return leasePage(request.registry, request.context,
                request.route.queryParameter(QStringLiteral("propertyId")).value_or(QString()),
                propertyTypeOf(request.route, QStringLiteral("propertyType")), {}, handedLease(request.route),
                request.parent);
        },
    });
}

} // namespace lease
