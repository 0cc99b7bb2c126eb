/*
 * Connects the property feature to the rest of the program by filling the service registry and
 * adding the routes whose page builders draw on it. Registration runs from the remote source
 * through the repositories to the use cases and controllers, each built on what was registered
 * before. The builders look services up when a page is made, so registration has to be finished
 * before a route is opened. Pages receive many services as plain references, and the builders tie
 * the matching shared pointers to the page's destroyed signal so that they last as long as the
 * page.
 */
#include "features/properties/properties_module.h"

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/crafted_modal.h"
#include "core/preferences_store.h"
#include "core/registration_support.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/session/user_session.h"
#include "features/access_control/presentation/controllers/access_control_bloc.h"
#include "features/lease/data/lease_ledger_read_side.h"
#include "features/lease/data/lease_read_side.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/ledger/presentation/widgets/payments/expense_funding_sheet.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "features/properties/data/models/store_property_mapper.h"
#include "features/properties/data/rental_terms_store.h"
#include "features/properties/data/repositories/property_log_repository_impl.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/domain/usecases/property_use_cases.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "features/properties/presentation/controllers/property_filter/property_filter_cubit.h"
#include "features/properties/presentation/controllers/property_logs/property_log_bloc.h"
#include "features/properties/presentation/pages/catalogue/catalogue_cloud_actions.h"
#include "features/properties/presentation/pages/catalogue/property_catalogue_page.h"
#include "features/properties/presentation/pages/create/add_property_sheets.h"
#include "features/properties/presentation/pages/create/bulk_create_sheet.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/pages/records/property_records_page.h"
#include "features/properties/presentation/pages/setup/property_setup_guide.h"
#include "features/properties/presentation/pages/setup/setup_guide_host.h"
#include "features/properties/presentation/widgets/catalogue/property_catalogue_listeners.h"
#include "features/public_listing/data/public_listing_repository_impl.h"
#include "features/public_listing/presentation/controllers/public_listing_cubit.h"
#include "features/public_listing/presentation/widgets/public_listing_sheet.h"
#include "features/reminders/presentation/widgets/reminder_period_picker.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "read_model/pms_read_repository.h"
#include "shared/local_media_picker.h"
#include "shared/navigation_service.h"
#include "store/backend_client.h"
#include "store/receive_progress.h"
#include "store/vadar_repository.h"

namespace properties {

using core::keepingDependencies;
using core::registeredAs;

namespace {

// One stored property as the signed-in account may see it, for the path above a form's property.
PropertyReader propertyReaderOf(core::ServiceRegistry &registry)
{
    // The returned function owns both services through shared pointers, so it can be kept by a
    // page and called long after this lookup.
    auto session = registry.get<core::UserSession>();
    auto reads = registry.get<PropertyReadSide>();
    return [session, reads](QString id) -> QCoro::Task<std::optional<PropertyModel>> {
        // The scope is worked out at each call, so a reader made for one account follows the
        // session when another signs in. An invalid scope gives no property and starts no read.
        const PropertyRecordScope scope = PropertyRecordScope::of(*session);
        if (!scope.isValid())
            co_return std::nullopt;
        co_return co_await reads->getPropertyForEdit(
            scope.isLandlord, scope.ownerId, std::move(id), scope.userId);
    };
}

// The stored row of a property, as the form edits it.
QCoro::Task<std::optional<Property>> storedPropertyOf(PropertyReader read, QString id)
{
    // The reader is a by-value parameter, so the coroutine's frame holds it, and the services it
    // owns, until the read has finished.
    const std::optional<PropertyModel> model = co_await read(std::move(id));
    if (!model)
        co_return std::nullopt;
    // The cast copies just the Property part of the model and leaves behind what PropertyModel
    // adds to it.
    co_return std::optional<Property>(static_cast<const Property &>(*model));
}

// The order of the blocks matters, as each one fetches what an earlier one registered. The backend
// client, the store, the user session and the property read side are not registered here and must
// be in the registry beforehand.
QCoro::Task<> propertyInitializeDependencies(core::ServiceRegistry &registry)
{
    // The factories and the opener below run after this coroutine has ended, so they capture a
    // plain pointer to the registry, which has to outlive them.
    core::ServiceRegistry *r = &registry;
    {
        auto client = registry.get<store::BackendClient>();
        // Progress reporting is optional: without it the data source receives a null pointer.
        auto progress = registry.isRegistered<store::ReceiveProgress>()
            ? registry.get<store::ReceiveProgress>()
            : nullptr;
        // The data source is built from a reference and a raw pointer, which own nothing, so the
        // shared pointers go to keepingDependencies beside it. The name given here is the key for
        // later lookups and must match them exactly.
        registry.registerSingleton<properties::PropertyDataSource>(
            keepingDependencies<properties::PropertyDataSource>(
                std::make_unique<properties::PropertyRemoteDataSourceImpl>(*client, progress.get()), client,
                progress),
            QStringLiteral("remote"));
    }
    {
        auto store = registry.get<store::VadarRepository>();
        // Depends on the block above having registered the source under this same name.
        auto remote = registry.get<properties::PropertyDataSource>(QStringLiteral("remote"));
        auto session = registry.get<core::UserSession>();
        auto readSide = registry.get<properties::PropertyReadSide>();
        registry.registerSingleton<properties::PropertyRepository>(
            keepingDependencies<properties::PropertyRepository>(
                std::make_unique<properties::PropertyRepositoryImpl>(
                    *store, remote.get(), *session, *readSide),
                store, remote, session, readSide));
    }
    {
        auto store = registry.get<store::VadarRepository>();
        auto session = registry.get<core::UserSession>();
        registry.registerSingleton<properties::PropertyLogRepository>(
            keepingDependencies<properties::PropertyLogRepository>(
                std::make_unique<properties::PropertyLogRepositoryImpl>(*store, *session), store, session));
    }
    // Registers one use case over the log repository. The empty type_identity argument carries the
    // type, so a call can name it without spelling out the template operator. The repository is
    // looked up inside the factory, when the use case is first asked for.
    const auto logUseCase = [r]<class UseCase>(std::type_identity<UseCase>) {
        r->registerLazySingleton<UseCase>([r] {
            auto repository = r->get<properties::PropertyLogRepository>();
            return keepingDependencies(std::make_unique<UseCase>(*repository), repository);
        });
    };
    logUseCase(std::type_identity<properties::GetPropertyLogsUseCase> {});
    logUseCase(std::type_identity<properties::CreatePropertyLogUseCase> {});
    logUseCase(std::type_identity<properties::UpdatePropertyLogUseCase> {});
    logUseCase(std::type_identity<properties::DeletePropertyLogUseCase> {});
    {
        // One controller for every property write of the process.
        auto repository = registry.get<properties::PropertyRepository>();
        auto session = registry.get<core::UserSession>();
        // The catalogue, the forms and the cloud actions all fetch this one instance, so a page
        // that follows its state also learns of writes started from another page.
        registry.registerSingleton<catalogue::PropertyBloc>(
            keepingDependencies(std::make_unique<catalogue::PropertyBloc>(
                                    *repository, *session, core::DataChangeNotifier::instance()),
                repository, session));
    }
    // The catalogue's search and filters, kept while the user moves between tabs.
    registry.registerSingleton<catalogue::PropertyFilterCubit>(
        std::make_shared<catalogue::PropertyFilterCubit>());
    // Registered under a name so that other code can open the choice of new properties through the
    // registry. The controller and the reader are fetched at each opening, not at registration.
    registry.registerSingleton<AddPropertyOpener>(
        std::make_shared<AddPropertyOpener>(
            [r](QWidget *context, const std::optional<QString> &parentId, core::PropertyType level) {
                auto bloc = r->get<catalogue::PropertyBloc>();
                showAddPropertyOptions(context, *bloc, level, parentId, propertyReaderOf(*r));
            }),
        addPropertyOpenerName);
    // A new logs controller for every screen that asks.
    r->registerFactory<catalogue::PropertyLogsBloc>([r] {
        auto getLogs = r->get<properties::GetPropertyLogsUseCase>();
        return keepingDependencies(
            std::make_unique<catalogue::PropertyLogsBloc>(*getLogs, core::DataChangeNotifier::instance()),
            getLogs);
    });
    // Nothing above awaits, and this statement is what makes the function a coroutine, as its Task
    // return type requires.
    co_return;
}

// The rental terms tab over the store of the terms.
class StoredRentalTerms final : public PropertyRentalTermsAccess {
public:
    explicit StoredRentalTerms(RentalTermsStore store) : m_store(std::move(store)) { }
    QCoro::Task<RentalTermsSnapshot> load(QString propertyId) override
    {
        PropertyRentalTerms terms = co_await m_store.load(std::move(propertyId));
        // The store's terms are repacked into the type the tab expects; the property is moved out
        // because the local copy is not used again.
        co_return RentalTermsSnapshot {std::move(terms.property), terms.inherited, terms.effective};
    }
    QCoro::Task<PropertyModel> save(
        QString propertyId, lease::RentalPolicy policy, std::optional<QString> expectedJson) override
    {
        co_return co_await m_store.save(std::move(propertyId), std::move(policy), std::move(expectedJson));
    }

private:
    RentalTermsStore m_store;
};

// Who paid for an expense or issue being resolved, asked in the sheet of the contract finances.
QCoro::Task<std::optional<lease::RentalExpenseSettlement>> askExpenseFunding(QWidget *context,
    routing::PageContext texts, std::optional<settings::AppSettings> settings,
    std::shared_ptr<lease::ContractFinanceQuery> finance, PropertyLog entry)
{
    // The view context points into the settings parameter. That parameter lives in this
    // coroutine's frame, so the pointer stays valid until the sheet has been answered; returning
    // the inner task without awaiting it would leave the pointer dangling. Without settings the
    // pointer is null.
    auto asking = lease::showExpenseFunding(context,
        lease::RentalViewContext {texts.translations(), settings ? &*settings : nullptr}, std::move(finance),
        std::move(entry));
    co_return co_await std::move(asking);
}

// The month or year picker of the reminders, in a sheet; the first day of the period chosen.
QCoro::Task<std::optional<core::DateTime>> pickRecordPeriod(
    QWidget *context, routing::PageContext texts, bool monthly, core::DateTime shown)
{
    // Both values are shared with the picker's callback. The chosen date starts empty, and the
    // sheet pointer can only be filled in once the picker exists, although the callback that needs
    // it is passed to the picker's constructor.
    auto chosen = std::make_shared<std::optional<core::DateTime>>();
    auto sheet = std::make_shared<QPointer<QWidget>>();
    auto *picker = new lease::ReminderPeriodPickerSheet(
        monthly ? ReminderViewType::monthly : ReminderViewType::yearly, shown, texts.theme(),
        {texts.text(QStringLiteral("previousYear")), texts.text(QStringLiteral("nextYear"))},
        context->window()->width(), [chosen, sheet](const core::DateTime &date) {
            *chosen = date;
            // The QPointer turns null if the picker is destroyed, so a late callback does not
            // touch a dead widget. Closing the modal is what lets the wait below go on.
            if (*sheet)
                if (core::CraftedModal *modal = core::CraftedModal::of(*sheet))
                    modal->pop();
        });
    *sheet = picker;
    core::CraftedModalOptions options;
    options.title = texts.text(monthly ? QStringLiteral("selectMonth") : QStringLiteral("selectYear"));
    options.wrapContentWithScroll = false;
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(context, picker, options);
    auto closing = modal->result();
    co_await std::move(closing);
    // Closing the sheet without a choice leaves the value empty, which tells the caller that
    // nothing was picked.
    co_return *chosen;
}

// The record commands' services from the registry; the page keeps them as long as it lives.
PropertyRecordServices recordServices(
    const routing::PageRequest &request, std::vector<std::shared_ptr<void>> &kept)
{
    // Services fetched directly are required. Those checked with isRegistered first are optional
    // and stay null when absent, and the functions built below either fall back to a default or
    // are left empty so that the page can tell the feature is missing.
    core::ServiceRegistry &registry = request.registry;
    auto session = registry.get<core::UserSession>();
    auto reads = registry.get<PropertyReadSide>();
    PropertyReadSide *readSide = reads.get();
    auto records = registry.get<PropertyRecordsQuery>();
    auto repository = registry.get<PropertyRepository>();
    auto logs = registry.get<PropertyLogRepository>();
    auto leaseReads = registry.get<lease::LeaseReadSide>();
    std::shared_ptr<settings::SettingsBloc> settings;
    if (registry.isRegistered<settings::SettingsBloc>(core::sharedInstance()))
        settings = registry.get<settings::SettingsBloc>(core::sharedInstance());
    std::shared_ptr<pms::PmsReadRepository> pmsReads;
    if (registry.isRegistered<pms::PmsReadRepository>())
        pmsReads = registry.get<pms::PmsReadRepository>();
    std::shared_ptr<core::CurrencyExchangeService> exchange;
    if (registry.isRegistered<core::CurrencyExchangeService>())
        exchange = registry.get<core::CurrencyExchangeService>();
    std::shared_ptr<lease::ContractFinanceQuery> finance;
    if (registry.isRegistered<lease::ContractFinanceQuery>())
        finance = registry.get<lease::ContractFinanceQuery>();
    const routing::PageContext texts = request.context;
    // The result holds references and raw pointers into these objects, so the caller has to keep
    // this list for as long as it uses the result. Exchange and finance are not in it because the
    // functions that use them capture their shared pointers. A null entry does no harm.
    kept.insert(kept.end(), {session, reads, records, repository, logs, leaseReads, settings, pmsReads});
    // The coroutine lambdas below capture these raw pointers; the entries just added to the kept
    // list are what keeps them valid.
    lease::LeaseReadSide *leaseSide = leaseReads.get();
    settings::SettingsBloc *settingsBloc = settings.get();
    return PropertyRecordServices {
        .session = *session,
        .propertyForEdit = [readSide](bool isLandlord, QString owner, QString id,
                               QString user) -> QCoro::Task<std::optional<PropertyModel>> {
            co_return co_await readSide->getPropertyForEdit(
                isLandlord, std::move(owner), std::move(id), std::move(user));
        },
        .refreshPropertyRows = [readSide](QString owner, QStringList ids) -> QCoro::Task<> {
            co_await readSide->refreshPropertyRowsNow(std::move(owner), std::move(ids));
        },
        .records = *records,
        .properties = *repository,
        .logs = *logs,
        .notifier = core::DataChangeNotifier::instance(),
        .refreshLogRows = [leaseSide](QString owner, QStringList ids) -> QCoro::Task<> {
            co_await leaseSide->refreshPropertyLogRowsNow(std::move(owner), std::move(ids));
        },
        .rentalCurrency = [settingsBloc]() -> QString {
            // The code is read from the settings at each call, so a change there shows at once. A
            // stored " usd " becomes USD, and a blank or missing one becomes ETB.
            const QString code = settingsBloc
                ? settingsBloc->state().settings.baseCurrencyCode.trimmed().toUpper()
                : QString();
            return code.isEmpty() ? QStringLiteral("ETB") : code;
        },
        .displayCurrency = exchange
            ? std::function([settingsBloc, exchange]() -> QCoro::Task<std::optional<RecordDisplayCurrency>> {
                  // The settings are copied before anything is awaited, so the base and the shown
                  // currency come from the same state even if the settings change meanwhile.
                  const settings::AppSettings chosen
                      = settingsBloc ? settingsBloc->state().settings : settings::AppSettings {};
                  QString base = chosen.baseCurrencyCode.trimmed().toUpper();
                  base = base.isEmpty() ? QStringLiteral("ETB") : base;
                  const QString shown = chosen.selectedCurrencyCode.trimmed().toUpper();
                  // No shown currency, or one equal to the base, needs no conversion: the rate is
                  // 1 and the exchange service is not asked. With ETB as base and " usd "
                  // selected, the code is cleaned to USD and the rate for that pair is read.
                  if (shown.isEmpty() || shown == base)
                      co_return RecordDisplayCurrency {base, 1.0};
                  auto reading = exchange->displayExchangeRate(core::CurrencyDisplaySettings {base, shown});
                  const core::Result<double> rate = co_await std::move(reading);
                  // A failed rate gives no value instead of a made-up rate, so the caller can tell
                  // it from a real conversion.
                  co_return rate ? std::optional(RecordDisplayCurrency {shown, *rate}) : std::nullopt;
              })
            : nullptr,
        .logTemplates =
            [settingsBloc](core::LogType type) {
                // Without settings the built-in templates are used. Both branches test for expense
                // alone, so every other log type gets the issue templates.
                if (!settingsBloc)
                    return type == core::LogType::expense ? settings::defaultExpenseTemplates()
                                                          : settings::defaultIssueTemplates();
                const settings::AppSettings &stored = settingsBloc->state().settings;
                return type == core::LogType::expense ? stored.expenseTemplates : stored.issueTemplates;
            },
        .selectableProperties
        = pmsReads ? std::function([pmsReads](bool isLandlord, QString owner,
                                       QString user) -> QCoro::Task<std::vector<PropertyModel>> {
              auto read
                  = pmsReads->getReportSelectableProperties(isLandlord, std::move(owner), std::move(user));
              co_return co_await std::move(read);
          })
                   : nullptr,
        .openHierarchy =
            [](const QObject *context, const QString &target, const std::vector<PropertyModel> &chain) {
                // The steps keep the order of the chain, and a missing id or type becomes an empty
                // string, so each step is still passed on.
                QList<HierarchyStep> steps;
                for (const PropertyModel &step : chain)
                    steps.append({step.propertyId.value_or(QString()), step.propertyName,
                        step.propertyType.value_or(QString())});
                NavigationService::instance().openPropertyHierarchy(context, target, steps);
            },
        .askFunding = finance
            ? std::function([finance, texts, settingsBloc](QWidget *context, PropertyLog entry) {
                  // The settings are copied at the moment of asking and travel by value, so the
                  // sheet works on one fixed set while it is open.
                  return askExpenseFunding(context, texts,
                      settingsBloc ? std::optional(settingsBloc->state().settings) : std::nullopt, finance,
                      std::move(entry));
              })
            : nullptr,
        .resolveThroughTenancy = finance
            ? std::function([finance](PropertyLog shown, lease::RentalExpenseSettlement settlement) {
                  // Captures the shared pointer itself, so the query stays alive even though the
                  // kept list does not hold it.
                  return finance->resolveExpense(std::move(shown), std::move(settlement));
              })
            : nullptr,
        .pickPeriod = [texts](QWidget *context, bool monthly,
                          core::DateTime shown) { return pickRecordPeriod(context, texts, monthly, shown); },
    };
}

// The listing sheet over the stored rows: the property's ancestors read from the store, the base
// currency of the settings, a controller of the sheet's own.
std::function<void(QWidget *, const Property &, std::function<void(std::optional<Property>)>)>
publicListingOpener(const routing::PageRequest &request)
{
    // The opener is called after the page request is gone, so it takes the registry by address and
    // a copy of the page context. The registry has to outlive the opener.
    core::ServiceRegistry *r = &request.registry;
    const routing::PageContext context = request.context;
    return [r, context](
               QWidget *from, const Property &draft, std::function<void(std::optional<Property>)> closed) {
        // These lookups run at each opening, so the sheet works with the services registered at
        // that moment.
        auto store = r->get<store::VadarRepository>();
        auto listingStore = std::make_shared<public_listing::VadarListingPropertyStore>(*store);
        auto session = r->get<core::UserSession>();
        auto countries = r->get<core::CountryService>();
        public_listing::PublicListingSheetServices services;
        services.cubit = r->get<public_listing::PublicListingCubit>();
        // The listing store is built over a reference to the store, so the closure captures both;
        // dropping the first would leave the second with a dangling reference.
        services.readStored = [store, listingStore](const QString &id) -> std::optional<Property> {
            // A read that throws is treated like a property that is not there. This keeps the
            // error out of the sheet and ends the climb to the ancestors below.
            try {
                if (const std::optional<store::Property> row = listingStore->findProperty(id))
                    return StorePropertyMapper::toModel(*row);
            } catch (...) {
            }
            return std::nullopt;
        };
        // Asked anew at each call, so signing out while the sheet is open is noticed. A guest may
        // not publish even with a user id.
        services.mayPublish
            = [session] { return !session->currentUserId().isEmpty() && !session->isGuest(); };
        if (r->isRegistered<settings::SettingsBloc>(core::sharedInstance()))
            services.baseCurrency
                = r->get<settings::SettingsBloc>(core::sharedInstance())->state().settings.baseCurrencyCode;
        services.currencies = countries->getAllCurrencies();
        services.siteName = context.text(QStringLiteral("appName"));
        services.text = [context](const QString &key) { return context.text(key); };
        std::vector<Property> hierarchy;
        std::optional<QString> parent = draft.parentId;
        // Climbs from the draft to the top, nearest ancestor first: a room yields its floor, its
        // building and its site. The limit of 100 ends the loop if stored parents point at each
        // other, and a parent that cannot be read ends it early with the part found so far.
        while (parent && hierarchy.size() < 100) {
            const std::optional<Property> above = services.readStored(*parent);
            if (!above)
                break;
            hierarchy.push_back(*above);
            parent = above->parentId;
        }
        public_listing::showPublicListingSheet(
            from, draft, std::move(hierarchy), std::move(services), std::move(closed));
    };
}

// The property form's picture choice: the registry's media utility, else the system's file dialog.
PropertyPicturePicker picturePickerOf(const routing::PageRequest &request)
{
    // Builds a utility for this page alone when none is registered, with the request's parent
    // widget as the owner of the file dialog.
    return propertyPicturePicker(request.registry.isRegistered<core::LocalMediaUtility>()
            ? request.registry.get<core::LocalMediaUtility>()
            : std::make_shared<core::LocalMediaUtility>(systemLocalMediaPicker(request.parent)));
}

// The form of a new property of `type` (none: it asks for one) under `parent`.
PropertyDetailsPage *propertyCreateForm(const routing::PageRequest &request,
    std::optional<core::PropertyType> type, std::optional<QString> parent)
{
    // A parent of blanks alone, as an empty query value gives, counts as none, so the form does
    // not create a child of an id that names nothing.
    if (parent && parent->trimmed().isEmpty())
        parent.reset();
    auto bloc = request.registry.get<catalogue::PropertyBloc>();
    auto *page = new PropertyDetailsPage(*bloc, PropertyFormState::forCreate(type, parent), request.parent);
    page->setPicturePicker(picturePickerOf(request));
    // The reader is assigned before followStored and loadHierarchy are called, so that it is in
    // place for them.
    page->readProperty = propertyReaderOf(request.registry);
    page->followStored(request.context);
    page->loadHierarchy();
    // The empty handler exists for its capture: the page holds the controller only by reference,
    // and the connection holds the shared pointer. QObject emits destroyed from its own
    // destructor, after the page's destructor has run, so the page can still use the controller
    // while it is being torn down.
    QObject::connect(page, &QObject::destroyed, [bloc] {});
    return page;
}

QWidget *propertyDetailsPage(const routing::PageRequest &request)
{
    // The id in the navigation's extra map wins over the one in the address. An extra that is no
    // map converts to an empty map, so opening by address alone falls through to the query.
    QString id = request.route.extra.toMap().value(QStringLiteral("propertyId")).toString();
    if (id.isEmpty())
        id = request.route.queryParameter(QStringLiteral("id")).value_or(QString());
    // No property (none or an empty id): the form creates one under the parent named, of the type
    // named; a site, the default of a host that knows no type, lets the user choose the type.
    if (id.trimmed().isEmpty()) {
        const QVariant named = request.route.extraMap().value(QStringLiteral("propertyType"));
        // Callers may pass the type as an enum value or as stored text, so the enum is tried first
        // and the text parsed only if that fails. Neither gives no type.
        std::optional<core::PropertyType> type
            = routing::RouteState::valueOf<core::PropertyType>(named).or_else(
                [&] { return core::propertyTypeFromStoredValue(named.toString()); });
        if (type == core::PropertyType::site)
            type.reset();
        return propertyCreateForm(request, type, request.route.optionalText(QStringLiteral("parentId")));
    }
    auto bloc = request.registry.get<catalogue::PropertyBloc>();
    auto store = request.registry.get<store::VadarRepository>();
    auto reads = request.registry.get<PropertyReadSide>();
    auto session = request.registry.get<core::UserSession>();
    // Starts with the controller and is filled further by recordServices while the services are
    // put together, so it may be moved away only after that.
    std::vector<std::shared_ptr<void>> kept {bloc};
    PropertyDetailsPage::Services services {
        .bloc = *bloc,
        .records = recordServices(request, kept),
        .rentalTerms = [store, reads, session]() -> std::shared_ptr<PropertyRentalTermsAccess> {
            // The terms store is built over references. The closure owns the three objects behind
            // them, so they last as long as the page holds this function.
            return std::make_shared<StoredRentalTerms>(RentalTermsStore(*store, *reads, *session));
        },
        .openPublicListing = publicListingOpener(request),
    };
    auto *page = new PropertyDetailsPage(std::move(services), id, request.context, request.parent);
    page->setPicturePicker(picturePickerOf(request));
    // The erased pointers are a mix of services under one type; all that matters here is that they
    // are released after the page.
    QObject::connect(page, &QObject::destroyed, [kept = std::move(kept)] {});
    return page;
}

QWidget *setupGuidePage(const routing::PageRequest &request)
{
    core::ServiceRegistry &registry = request.registry;
    auto session = registry.get<core::UserSession>();
    auto preferences = registry.get<core::PreferencesStore>();
    auto catalogue = registry.get<PropertyCatalogueQuery>();
    auto reads = registry.get<PropertyReadSide>();
    auto ledger = registry.get<lease::LeaseLedgerReadSide>();
    auto bloc = registry.get<catalogue::PropertyBloc>();
    auto records = registry.get<PropertyRecordsQuery>();
    // The raw pointers are for the closures below, and the tuple tied to the page at the end owns
    // the objects behind them.
    PropertyReadSide *readSide = reads.get();
    lease::LeaseLedgerReadSide *ledgerSide = ledger.get();
    routing::Router *router = &request.context.router();
    // Held by address instead of copied, so the context has to outlive the page and its closures.
    const routing::PageContext *context = &request.context;
    SetupGuideServices services {
        .session = *session,
        .preferences = *preferences,
        .reads = {.catalogue = catalogue.get(),
            .propertyForEdit = [readSide](bool isLandlord, QString owner, QString id,
                                   QString user) -> QCoro::Task<std::optional<PropertyModel>> {
                auto read = readSide->getPropertyForEdit(
                    isLandlord, std::move(owner), std::move(id), std::move(user));
                co_return co_await std::move(read);
            },
            .hasReceivedPayment = [ledgerSide](QString owner, QString id, QString user) -> QCoro::Task<bool> {
                auto read = ledgerSide->getPropertyLedgerData(
                    true, std::move(owner), std::move(id), std::move(user));
                const lease::LeaseLedgerData data = co_await std::move(read);
                // A payment counts only once it has an actual payment date, so scheduled payments
                // alone give false, as does an empty ledger.
                co_return std::ranges::any_of(data.payments,
                    [](const lease::PaymentModel &payment) { return payment.actualPayedDate.has_value(); });
            }},
        .bloc = *bloc,
        .records = *records,
        .workspace = [router, context](const QString &propertyId, core::PropertyType type, int tab,
                         QWidget *parent) -> QWidget * {
            // The workspace is found by its path, so this feature needs no direct dependency on
            // the page class. It returns null when the route or its builder is missing, and the
            // caller has to cope with that.
            const routing::RouteDefinition *route = router->matchRoute(QStringLiteral("/tabview"));
            if (!route || !route->page)
                return nullptr;
            // The keys of this map are an agreement with the workspace route and have to be
            // spelled the same there. The type travels as text, not as an enum value.
            const routing::RouteState state = routing::RouteState::parse(QStringLiteral("/tabview"),
                QVariantMap {{QStringLiteral("propertyId"), propertyId},
                    {QStringLiteral("propertyType"), core::enumName(type)},
                    {QStringLiteral("initialTab"), tab}, {QStringLiteral("embedded"), true},
                    {QStringLiteral("handsOnProperty"), true}});
            // Calls the route's builder directly instead of navigating, so the workspace becomes a
            // child widget of the guide and the current location does not change.
            return route->page(routing::PageRequest {state, *context, router->registry(), parent});
        },
    };
    auto *page = new PropertySetupGuide(std::move(services), request.context, request.parent);
    // Keeps all the services that the guide uses through references and raw pointers. Add any new
    // service passed that way to this tuple as well.
    QObject::connect(page, &QObject::destroyed,
        [kept = std::make_tuple(session, preferences, catalogue, reads, ledger, bloc, records)] {});
    return page;
}

} // namespace

QCoro::Task<> PropertiesModule::registerServices(core::ServiceRegistry &registry)
{
    co_await propertyInitializeDependencies(registry);
}

namespace {

QCoro::Task<bool> backendHoldsProperties(std::shared_ptr<PropertyDataSource> remote, QString ownerId)
{
    // The source is a by-value shared pointer, so it stays alive while the backend answers.
    co_return !(co_await remote->getPropertiesByUserId(ownerId)).empty();
}

// Send pushes the queue; Receive reads the workspace again from the backend: the totals, the team's
// grants, the properties and the leases.
void addCloudActions(catalogue::PropertyCataloguePage &page, const routing::PageRequest &request)
{
    // The sync controller is fetched without a check, so call this only when it is registered, as
    // the catalogue route does.
    auto sync = request.registry.get<SyncBloc>();
    auto bloc = request.registry.get<catalogue::PropertyBloc>();
    catalogue::CatalogueCloudActions::Handlers handlers;
    // The send and stop handlers own the sync controller, which keeps it alive for the raw pointer
    // in the state connection below.
    handlers.send = [sync] { sync->add(SyncAllRequested {}); };
    handlers.stopSend = [sync] { sync->stopSync(); };
    std::shared_ptr<store::ReceiveProgress> progress = request.registry.isRegistered<store::ReceiveProgress>()
        ? request.registry.get<store::ReceiveProgress>()
        : nullptr;
    // The registry is captured by address, and the optional controllers are looked up at each
    // Receive, so one that is registered later still takes part.
    handlers.receive = [bloc, progress, registry = &request.registry] {
        // The counts start anew with each Receive.
        if (progress)
            progress->start();
        // The cached totals are cleared along with the request for new data, so that old sums do
        // not stay beside it.
        if (registry->isRegistered<summary::TotalSummaryBloc>())
            registry->get<summary::TotalSummaryBloc>()->add(summary::TotalSummaryClearCache {});
        if (registry->isRegistered<access_control::AccessControlBloc>())
            registry->get<access_control::AccessControlBloc>()->add(
                access_control::FetchAllAccessGrantsForTeam {});
        // The text names the origin of this read. The connection below passes the same text to
        // followProperties, so both have to change together.
        bloc->add(catalogue::PropertyGetByUserId {
            std::nullopt, std::nullopt, QStringLiteral("main_catalogue"), true});
        // The process's lease controller: one made for the call would be gone before the refresh
        // ends, and its change notice with it.
        if (registry->isRegistered<leasing::LeaseBloc>(core::sharedInstance()))
            registry->get<leasing::LeaseBloc>(core::sharedInstance())->add(leasing::LeaseGet {true});
    };
    // A landlord manages the team from here too.
    std::shared_ptr<core::UserSession> session = request.registry.isRegistered<core::UserSession>()
        ? request.registry.get<core::UserSession>()
        : nullptr;
    handlers.team = [context = &request.context] { context->push(QStringLiteral("/team-management")); };
    handlers.offersTeam = [session] {
        // With no session or nobody signed in there is no user and the team action is not offered.
        // It is asked again after each session change through refreshTeam.
        const std::shared_ptr<const core::User> user = session ? session->user() : nullptr;
        return user && user->role == core::UserRole::landlord;
    };
    auto *actions = new catalogue::CatalogueCloudActions(std::move(handlers), request.context);
    page.addHeaderActions(actions);
    // The header actions are the receiver, so the connection ends with them even though the
    // session lives on.
    if (session)
        QObject::connect(
            session.get(), &core::UserSession::changed, actions, [actions] { actions->refreshTeam(); });
    catalogue::PropertyCatalogueListeners *listeners = page.listeners();
    // The handler takes the sync controller as a raw pointer. A shared one would be stored in a
    // connection of its own sender and keep the controller alive through itself.
    QObject::connect(
        sync.get(), &core::ControllerBase::stateChanged, actions, [actions, listeners, sync = sync.get()] {
            // The stopped failure has to be tested before the general one, since both have the
            // same type. It ends like a success for the listeners but shows its own message. A
            // state that matches no branch changes nothing.
            const SyncState &state = sync->state();
            if (const auto *running = std::get_if<SyncInProgress>(&state)) {
                actions->setBusy(true);
                // A queue rebuild tells its counts where it was asked for (the settings).
                if (running->stoppable && running->action == SyncAction::sync)
                    actions->showSendProgress(running->sent, running->toSend, running->stopping);
                listeners->syncStarted();
            } else if (const auto *success = std::get_if<SyncSuccess>(&state)) {
                actions->finished(success->action, std::nullopt);
                listeners->syncEnded(true);
            } else if (const auto *failure = std::get_if<SyncFailure>(&state); failure && failure->stopped) {
                actions->sendStopped(failure->message);
                listeners->syncEnded(true);
            } else if (const auto *failure = std::get_if<SyncFailure>(&state)) {
                actions->finished(failure->action, failure->message);
                listeners->syncEnded(false);
            }
        });
    // The controller is shared by several pages, so the origin text goes along with each state to
    // tell the catalogue's reads from others.
    QObject::connect(bloc.get(), &core::ControllerBase::stateChanged, actions, [actions, bloc = bloc.get()] {
        actions->followProperties(bloc->state(), QStringLiteral("main_catalogue"));
    });
    // The receive handler owns the progress object, so the raw pointer in this connection lasts as
    // long as the actions keep their handlers.
    if (progress) {
        QObject::connect(
            progress.get(), &store::ReceiveProgress::changed, actions, [actions, counts = progress.get()] {
                actions->showReceiveProgress(counts->rowsByTable(), counts->files());
            });
    }
}

// The cards follow the style and accents chosen in the settings.
void followCardLook(catalogue::PropertyCataloguePage &page, core::ServiceRegistry &registry)
{
    // Without shared settings the page keeps the look it was built with.
    if (!registry.isRegistered<settings::SettingsBloc>(core::sharedInstance()))
        return;
    auto settings = registry.get<settings::SettingsBloc>(core::sharedInstance());
    const auto apply = [&page, bloc = settings.get()] {
        const settings::AppSettings &chosen = bloc->state().settings;
        page.setCardLook({chosen.propertyCardStyle, chosen.propertyCardAccents});
    };
    // The signal reports only later changes, so the current settings have to be applied once by
    // hand.
    apply();
    QObject::connect(settings.get(), &core::ControllerBase::stateChanged, &page, apply);
    // The connections above use a raw pointer; this capture holds the settings controller until
    // the page is gone.
    QObject::connect(&page, &QObject::destroyed, [settings] {});
}

// The loading bar ends once the leases are read, unless a property read still runs.
void followLeases(catalogue::PropertyCataloguePage &page, core::ServiceRegistry &registry)
{
    if (!registry.isRegistered<leasing::LeaseBloc>())
        return;
    auto leases = registry.get<leasing::LeaseBloc>();
    QObject::connect(leases.get(), &core::ControllerBase::stateChanged, &page, [&page, bloc = leases.get()] {
        // A failed read counts as settled just like a successful one, otherwise the loading bar
        // would go on after an error. Other states are ignored.
        if (std::holds_alternative<leasing::LeaseLoaded>(bloc->state())
            || std::holds_alternative<leasing::LeaseError>(bloc->state()))
            page.listeners()->leasesSettled();
    });
    QObject::connect(&page, &QObject::destroyed, [leases] {});
}

// A team member's cards offer what their grants allow: the grants are asked for when the page opens
// and whenever another member signs in, and each answer reaches the page.
void followGrants(catalogue::PropertyCataloguePage &page, core::ServiceRegistry &registry,
    std::shared_ptr<core::UserSession> session)
{
    if (!registry.isRegistered<access_control::AccessControlBloc>())
        return;
    auto access = registry.get<access_control::AccessControlBloc>();
    // A signed-out session and a user without a role are not members, so grants are neither asked
    // for nor applied for them.
    const auto isMember = [session] {
        const auto &user = session->user();
        return user && user->role && *user->role != core::UserRole::landlord;
    };
    const auto ask = [access = access.get(), session, isMember] {
        if (isMember())
            access->add(access_control::LoadUserAccessRights {session->currentUserId()});
    };
    // The listeners get the same function, so they can ask for the grants again by the same rule.
    page.listeners()->setAskAccessRights(ask);
    const auto take = [&page, access = access.get(), isMember] {
        // The membership is checked again when the answer comes, because a landlord may have
        // signed in since the question was sent.
        if (const auto *loaded = std::get_if<access_control::UserAccessRightsLoaded>(&access->state());
            loaded && isMember())
            page.listeners()->accessRightsLoaded(loaded->propertyIds);
    };
    // The shared controller may already hold grants loaded earlier; no new signal would announce
    // those, so they are taken at once.
    take();
    QObject::connect(access.get(), &core::ControllerBase::stateChanged, &page, take);
    // The last user sits behind a shared pointer because the handler is a const lambda and could
    // not change a plain captured string.
    auto lastUser = std::make_shared<QString>(session->currentUserId());
    QObject::connect(session.get(), &core::UserSession::changed, &page, [session, lastUser, ask] {
        // The session also reports changes that keep the same user. Comparing the ids limits the
        // question to a real change of account.
        if (session->currentUserId() == *lastUser)
            return;
        *lastUser = session->currentUserId();
        ask();
    });
    // Asked after the connections are made, so even an answer that arrives at once is seen.
    ask();
    QObject::connect(&page, &QObject::destroyed, [access] {});
}

} // namespace

void PropertiesModule::registerRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/properties"),
        .name = QStringLiteral("properties"),
        .branch = routing::MainShellBranch::properties,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // These four reach the page as references and are kept by the tuple at the end of this
            // builder.
            auto bloc = request.registry.get<catalogue::PropertyBloc>();
            auto filters = request.registry.get<catalogue::PropertyFilterCubit>();
            auto query = request.registry.get<properties::PropertyCatalogueQuery>();
            auto session = request.registry.get<core::UserSession>();
            auto *page = new catalogue::PropertyCataloguePage(
                *bloc, *filters, *query, *session, request.context, request.parent);
            if (request.registry.isRegistered<core::BreadcrumbBloc>())
                page->setBreadcrumbs(request.registry.get<core::BreadcrumbBloc>().get());
            // addCloudActions relies on this check, since it fetches the sync controller without
            // one of its own.
            if (request.registry.isRegistered<SyncBloc>())
                addCloudActions(*page, request);
            page->setPublicListing(
                [open = publicListingOpener(request)](QWidget *from, const Property &property) {
                    // The sheet demands a callback for its end, but the catalogue has nothing to
                    // do with the result, so an empty one is passed.
                    open(from, property, [](std::optional<Property>) {});
                },
                [session] { return !session->currentUserId().isEmpty() && !session->isGuest(); });
            followCardLook(*page, request.registry);
            followLeases(*page, request.registry);
            followGrants(*page, request.registry, session);
            // The shared services stay as long as the page.
            QObject::connect(
                page, &QObject::destroyed, [kept = std::make_tuple(bloc, filters, query, session)] {});
            return page;
        },
        .transition = routing::TransitionType::none,
    });
    // A new property: "/properties/new?type=room&parent=<id>"; without a type the form asks for one.
    router.addRoute({
        .path = QStringLiteral("/properties/new"),
        .name = QStringLiteral("propertyCreate"),
        .branch = routing::MainShellBranch::properties,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            PropertyDetailsPage *page = propertyCreateForm(request,
                core::propertyTypeFromStoredValue(
                    request.route.queryParameter(QStringLiteral("type")).value_or(QString())),
                request.route.queryParameter(QStringLiteral("parent")));
            const routing::PageContext *context = &request.context;
            page->onSaved = [context](const Property &) {
                // When pop reports that it could not go back, as may happen if the form was opened
                // straight from an address, the catalogue is opened instead.
                if (!context->pop())
                    context->go(QStringLiteral("/properties"));
            };
            return page;
        },
    });
    // Many at once: "/properties/bulk?type=building&parent=<id>" (site: buildings under new sites).
    router.addRoute({
        .path = QStringLiteral("/properties/bulk"),
        .name = QStringLiteral("propertyBulkCreate"),
        .branch = routing::MainShellBranch::properties,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto bloc = request.registry.get<catalogue::PropertyBloc>();
            // A missing or unreadable type falls back to site, whereas the single form leaves the
            // type open and asks.
            const auto type = core::propertyTypeFromStoredValue(
                request.route.queryParameter(QStringLiteral("type")).value_or(QString()))
                                  .value_or(core::PropertyType::site);
            auto parent = request.route.queryParameter(QStringLiteral("parent"));
            if (parent && parent->trimmed().isEmpty())
                parent.reset();
            auto *page = new BulkCreateSheet(*bloc, type, parent, request.parent);
            const routing::PageContext *context = &request.context;
            page->onCreated = [context] {
                if (!context->pop())
                    context->go(QStringLiteral("/properties"));
            };
            // Goes to the catalogue without trying pop, as the user asked for the list and not for
            // the place they came from.
            page->onReviewProperties = [context] { context->go(QStringLiteral("/properties")); };
            page->followWorkspace(request.context);
            QObject::connect(page, &QObject::destroyed, [bloc] {});
            return page;
        },
    });
    // One stored property with its tabs: "/property-details" with {"propertyId"} as the extra map, or
    // "?id=<id>". The leasing workspace shows the same page on its asset tab.
    router.addRoute({
        .path = QStringLiteral("/property-details"),
        .name = QStringLiteral("propertyDetails"),
        .branch = routing::MainShellBranch::properties,
        .page = propertyDetailsPage,
    });
    // One registry may serve several routers (one per window).
    if (!router.registry().isRegistered<routing::PageFactory>(QStringLiteral("workspaceAssetTab")))
        router.registry().registerSingleton<routing::PageFactory>(
            std::make_shared<routing::PageFactory>(propertyDetailsPage), QStringLiteral("workspaceAssetTab"));
    // The guided setup of a first property, opened once by itself for a new landlord.
    router.addRoute({
        .path = QStringLiteral("/property-setup"),
        .name = QStringLiteral("propertySetup"),
        .branch = routing::MainShellBranch::properties,
        .page = setupGuidePage,
    });
    // The remote source is looked up when the host runs the check, not while the routes are
    // registered. The registry is captured by address and has to outlive the host.
    new SetupGuideHost(router, router.registry(), [registry = &router.registry()](QString ownerId) {
        return backendHoldsProperties(registry->get<PropertyDataSource>(QStringLiteral("remote")), ownerId);
    });
    // The owners, expenses and issues of every property, each on its own shell branch.
    struct RecordBranch {
        PropertyRecordKind kind;
        // Also the base of the paths and route names: "expenses" gives "/expenses" with the names
        // expenses, expensesNew and expensesEdit.
        const char *name;
        routing::MainShellBranch branch;
    };
    for (const RecordBranch &record :
        {RecordBranch {PropertyRecordKind::owners, "owners", routing::MainShellBranch::owners},
            RecordBranch {PropertyRecordKind::expenses, "expenses", routing::MainShellBranch::expenses},
            RecordBranch {PropertyRecordKind::issues, "issues", routing::MainShellBranch::issues}}) {
        // Copied because the builders run long after the loop, when the list that the loop
        // variable refers to no longer exists.
        const PropertyRecordKind kind = record.kind;
        const QString root = QLatin1Char('/') + QLatin1String(record.name);
        router.addRoute({
            .path = root,
            .name = QLatin1String(record.name),
            .branch = record.branch,
            .page = [kind](const routing::PageRequest &request) -> QWidget * {
                std::vector<std::shared_ptr<void>> kept;
                // recordServices fills the kept list while the page's arguments are evaluated, so
                // the connection after it moves out a complete list.
                auto *page = new PropertyRecordsPage(
                    kind, recordServices(request, kept), request.context, request.parent);
                QObject::connect(page, &QObject::destroyed, [kept = std::move(kept)] {});
                return page;
            },
            .transition = routing::TransitionType::none,
        });
        // The record editor: "<root>/new?propertyId=<id>" and "<root>/<propertyId>/<recordId>/edit".
        const auto editor = [kind](const routing::PageRequest &request, PropertyRecordEditorConfig config) {
            std::vector<std::shared_ptr<void>> kept;
            // Set here for both editor routes, so they fill in only the ids and cannot disagree
            // with the branch they belong to.
            config.kind = kind;
            auto *page = new PropertyRecordEditorPage(
                recordServices(request, kept), std::move(config), request.context, request.parent);
            QObject::connect(page, &QObject::destroyed, [kept = std::move(kept)] {});
            return page;
        };
        router.addRoute({
            .path = root + QStringLiteral("/new"),
            .name = QLatin1String(record.name) + QStringLiteral("New"),
            .branch = record.branch,
            .parentPath = root,
            .page = [editor](const routing::PageRequest &request) -> QWidget * {
                PropertyRecordEditorConfig config;
                config.propertyId = request.route.queryParameter(QStringLiteral("propertyId"));
                // A blank id in the address is treated like a missing one, so the editor does not
                // start on a property that does not exist.
                if (config.propertyId && config.propertyId->trimmed().isEmpty())
                    config.propertyId.reset();
                return editor(request, std::move(config));
            },
        });
        router.addRoute({
            .path = root + QStringLiteral("/:propertyId/:recordId/edit"),
            .name = QLatin1String(record.name) + QStringLiteral("Edit"),
            .branch = record.branch,
            .parentPath = root,
            .page = [editor](const routing::PageRequest &request) -> QWidget * {
                // Both ids come from the path: "/issues/p1/r7/edit" gives the property p1 and the
                // record r7. The presence of a record id is what sets this apart from a new entry.
                PropertyRecordEditorConfig config;
                config.propertyId = request.route.pathParameter(QStringLiteral("propertyId"));
                config.recordId = request.route.pathParameter(QStringLiteral("recordId"));
                return editor(request, std::move(config));
            },
        });
    }
    // Editing: "/properties/edit" with the stored property as the navigation's extra value.
    router.addRoute({
        .path = QStringLiteral("/properties/edit"),
        .name = QStringLiteral("propertyEdit"),
        .branch = routing::MainShellBranch::properties,
        .page = [](const routing::PageRequest &request) -> QWidget * {
            auto bloc = request.registry.get<catalogue::PropertyBloc>();
            // The property has to come with the navigation. If the extra value holds something
            // else, QVariant returns a default-built Property instead of failing.
            const Property property = request.route.extra.value<Property>();
            auto *page = new PropertyDetailsPage(*bloc, PropertyFormState::forEdit(property), request.parent);
            page->setPicturePicker(picturePickerOf(request));
            page->readProperty = propertyReaderOf(request.registry);
            // The edit replaces only what the user changed on the row as it is stored at the save.
            page->readStored = [read = page->readProperty, id = property.propertyId.value_or(QString())] {
                return storedPropertyOf(read, id);
            };
            page->followStored(request.context);
            page->loadHierarchy();
            const routing::PageContext *context = &request.context;
            // Returns to where the edit was started, or opens the catalogue when there is nothing
            // to go back to.
            page->onSaved = [context](const Property &) {
                if (!context->pop())
                    context->go(QStringLiteral("/properties"));
            };
            QObject::connect(page, &QObject::destroyed, [bloc] {});
            return page;
        },
    });
}

} // namespace properties
