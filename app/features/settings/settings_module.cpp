/*
 * Connects the settings feature to the application: its services go into the service registry, its
 * pages into the router. The registered factories resolve what they need from the registry when
 * they run, and hand those shared pointers on together with the object they build. One shared
 * settings controller, made through the parameterised factory, backs the settings page. That page
 * is given its actions as closures, which turn a tap into an event for a controller, a sheet or a
 * route. The profile editor gets a controller of its own, closed when its sheet or page goes away.
 */
#include "features/settings/settings_module.h"

#include "config/router/router.h"
#include "core/frame/theme_reveal.h"
#include "core/preferences_store.h"
#include "core/registration_support.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/currency_service.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user_session.h"
#include "features/app_version/data/app_version_remote_data_source.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/widgets/account_security_sheets.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/settings/presentation/pages/info_pages.h"
#include "features/settings/presentation/pages/settings_page.h"
#include "features/settings/presentation/widgets/property_log_templates_sheet.h"
#include "features/settings/presentation/widgets/theme_color_sheet.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "features/users/presentation/controllers/user_bloc.h"
#include "features/users/presentation/pages/edit_profile_page.h"
#include "features/users/presentation/widgets/edit_profile_sheet.h"

namespace settings {

using core::keepingDependencies;
using core::registeredAs;

namespace {

// Only registers factories and builds nothing itself. Since dependencies are looked up inside the
// factories, a service may be registered before the ones it needs, as long as all are present when
// it is first requested.
QCoro::Task<> settingsInitializeDependencies(core::ServiceRegistry &registry)
{
    // The factories copy this pointer and use it long after this coroutine has finished, so the
    // registry must outlive them.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<core::CountryService>(
        [] { return std::make_shared<core::CountryService>(); });
    registry.registerLazySingleton<core::CurrencyService>(
        [] { return std::make_shared<core::CurrencyService>(); });
    registry.registerLazySingleton<settings::SettingsLocalDataSource>([r] {
        auto preferences = r->get<core::PreferencesStore>();
        // The data source is built from the dereferenced store, so the shared pointer is passed
        // along to be held with it. The registrations below follow the same pattern: whatever is
        // dereferenced for a constructor is also listed as a dependency.
        return keepingDependencies<settings::SettingsLocalDataSource>(
            std::make_unique<settings::SettingsLocalDataSourceImpl>(*preferences), preferences);
    });
    registry.registerLazySingleton<settings::SettingsRepository>([r] {
        auto local = r->get<settings::SettingsLocalDataSource>();
        return keepingDependencies<settings::SettingsRepository>(
            std::make_unique<settings::SettingsRepositoryImpl>(*local), local);
    });
    // The currency texts read the base and display currencies from the stored settings.
    registry.registerLazySingleton<core::CurrencyExchangeService>([r] {
        auto repository = r->get<settings::SettingsRepository>();
        auto currencies = r->get<core::CurrencyService>();
        auto countries = r->get<core::CountryService>();
        // The closure holds a plain pointer. It stays valid because the repository is among the
        // dependencies kept with the exchange service that owns the closure.
        settings::SettingsRepository *reader = repository.get();
        // Every call asks the repository again, so a change of base or display currency is seen by
        // the next call without rebuilding the service.
        core::CurrencyExchangeService::SettingsReader readSettings
            = [reader]() -> QCoro::Task<core::CurrencyDisplaySettings> {
            const settings::AppSettings stored = co_await reader->getSettings();
            co_return core::CurrencyDisplaySettings {stored.baseCurrencyCode, stored.selectedCurrencyCode};
        };
        return keepingDependencies(
            std::make_unique<core::CurrencyExchangeService>(std::move(readSettings), *currencies, *countries),
            repository, currencies, countries);
    });
    registry.registerLazySingleton<settings::GetSettings>([r] {
        auto repository = r->get<settings::SettingsRepository>();
        return keepingDependencies(std::make_unique<settings::GetSettings>(*repository), repository);
    });
    registry.registerLazySingleton<settings::UpdateSettings>([r] {
        auto repository = r->get<settings::SettingsRepository>();
        return keepingDependencies(std::make_unique<settings::UpdateSettings>(*repository), repository);
    });
    // Takes the country code as a parameter, where std::nullopt means none is given. The parameter
    // type is part of the registration, so callers have to ask with std::optional<QString> and not
    // with a plain QString.
    registry.registerFactoryWithParam<settings::SettingsBloc, std::optional<QString>>(
        [r](std::optional<QString> countryCode) {
            auto countries = r->get<core::CountryService>();
            auto getSettings = r->get<settings::GetSettings>();
            auto updateSettings = r->get<settings::UpdateSettings>();
            auto session = r->get<core::UserSession>();
            auto local = r->get<core::AuthLocalSessionDataSource>();
            settings::SettingsBlocServices services;
            // Captured raw by the lookup below; countries is kept with the controller for exactly
            // this reason, although the constructor never receives it.
            core::CountryService *countryService = countries.get();
            services.countryByCode
                = [countryService](const QString &code) { return countryService->getCountryByCode(code); };
            // The reminders re-plan through the notification handler, made when first needed.
            services.requestNotificationRefresh
                = [r] { r->get<notifications::NotificationEventHandler>()->requestRefresh(); };
            // The use case is resolved at call time, not when the controller is built. The local
            // shared pointer lives in the coroutine frame and so keeps the use case alive while
            // the call is suspended.
            services.scheduleDueNotifications = [r](bool showImmediate) -> QCoro::Task<> {
                std::shared_ptr<notifications::ScheduleDueNotificationsUseCase> schedule
                    = r->get<notifications::ScheduleDueNotificationsUseCase>();
                co_await schedule->call(notifications::ScheduleNotificationsParams {showImmediate});
            };
            services.cancelAllNotifications = [r]() -> QCoro::Task<> {
                std::shared_ptr<notifications::CancelAllNotificationsUseCase> cancel
                    = r->get<notifications::CancelAllNotificationsUseCase>();
                co_await cancel->call();
            };
            // Lists everything the controller reaches by reference or through the closures above.
            // A dependency added to the constructor belongs in this list too, or it could be
            // released before the controller.
            return keepingDependencies(
                std::make_unique<settings::SettingsBloc>(std::move(services), *getSettings,
                    std::move(countryCode), *local, *updateSettings, *session),
                countries, getSettings, updateSettings, session, local);
        });
    // Nothing is awaited here, so this statement is what makes the function a coroutine and gives
    // the caller a task to await.
    co_return;
}

} // namespace

// Registers SettingsBloc a second time, now as the lazy singleton under core::sharedInstance().
// The factory registration makes the object, and this one shares it, so code that wants the
// application's controller must pass that same name.
QCoro::Task<> SettingsModule::registerServices(core::ServiceRegistry &registry)
{
    co_await settingsInitializeDependencies(registry);
    // The application's own, without a country, loading the stored settings at once.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<SettingsBloc>(
        [r] {
            // The template arguments repeat those of the factory registration. std::nullopt is the
            // country code, so the shared controller starts without one.
            std::shared_ptr<SettingsBloc> bloc
                = r->getWithParam<SettingsBloc, std::optional<QString>>(std::nullopt);
            // The load event is added before the controller is handed out, so whoever asks first
            // does not have to trigger the load. That caller may still see the state from before
            // the load has finished.
            bloc->add(LoadSettings {});
            return core::closingWhenReleased(std::move(bloc));
        },
        core::sharedInstance());
}

namespace {

// Where the sync controller's queue rebuild stands; idle while another command runs or ran last.
RequeueProgress requeueProgressOf(const SyncState &state)
{
    using Stage = RequeueProgress::Stage;
    // Left untouched when no branch below matches, which is how the idle value is returned.
    RequeueProgress progress;
    // The same state types serve every sync command, so the action is compared as well. A rebuild
    // with 40 of 100 entries sent gives done 40 and total 100, while any other running command
    // falls through to idle.
    if (const auto *running = std::get_if<SyncInProgress>(&state);
        running && running->action == SyncAction::rebuildQue) {
        progress.stage = Stage::running;
        progress.done = running->sent;
        progress.total = running->toSend;
        progress.stopping = running->stopping;
    } else if (const auto *success = std::get_if<SyncSuccess>(&state);
               success && success->action == SyncAction::rebuildQue) {
        progress.stage = Stage::finished;
    } else if (const auto *failure = std::get_if<SyncFailure>(&state);
               failure && failure->action == SyncAction::rebuildQue) {
        // A stopped rebuild also arrives as a SyncFailure; the stopped flag separates it from a
        // real error. The message is copied in both cases.
        progress.stage = failure->stopped ? Stage::stopped : Stage::failed;
        progress.message = failure->message;
    }
    return progress;
}

// The user of the sign-in success in effect; none while signed out.
std::optional<core::User> signedInUserOf(const QPointer<auth::AuthBloc> &signIn)
{
    // The QPointer turns null once the controller is destroyed, so a closure that outlives it
    // reports nobody signed in.
    if (!signIn)
        return std::nullopt;
    // Reads the state at the time of the call, so a closure built on this follows later sign-ins
    // and sign-outs.
    if (const auto *success = std::get_if<auth::AuthSuccess>(&signIn->state()))
        return success->user;
    return std::nullopt;
}

// Collects the page's controllers and actions into one services struct. The shared pointers are
// resolved here once, and the raw and guarded pointers given to the page are taken from them.
QWidget *settingsPage(const routing::PageRequest &request)
{
    core::ServiceRegistry &registry = request.registry;
    std::shared_ptr<SettingsBloc> bloc = registry.get<SettingsBloc>(core::sharedInstance());
    std::shared_ptr<core::UserSession> session = registry.get<core::UserSession>();
    std::shared_ptr<core::CountryService> countries = registry.get<core::CountryService>();
    std::shared_ptr<auth::AuthBloc> auth = registry.get<auth::AuthBloc>();
    // Holds raw pointers only. They stay valid because the destroyed connection made at the end
    // owns the matching shared pointers.
    SettingsPageServices services;
    services.settings = bloc.get();
    services.session = session.get();
    services.countries = countries.get();
    services.auth = auth.get();
    // The closures guard the controller with a QPointer instead of sharing it, so they do not
    // extend its life and have to test it before each use.
    QPointer<auth::AuthBloc> signIn(auth.get());
    services.signedInUser = [signIn] { return signedInUserOf(signIn); };
    QPointer<SettingsBloc> settings(bloc.get());
    // The mode change is handed to the reveal controller as a closure together with the target
    // mode. The settings event is added only when that closure runs, which is why the pointer is
    // tested inside it and not before.
    services.changeThemeMode = [settings](core::ThemeMode mode) {
        core::themeRevealController().revealTheme(
            [settings, mode] {
                if (settings)
                    settings->add(ChangeThemeMode {mode});
            },
            mode);
    };
    const routing::PageContext *context = &request.context;
    services.backupRestore = [context](QWidget *) { context->push(QStringLiteral("/backup")); };
    // The widget passed in is the one the sheet is opened from; the controller is tested first
    // because the sheet takes it by reference.
    services.changeEmail = [signIn, context](QWidget *from) {
        if (signIn)
            auth::showChangeEmailSheet(from, *signIn, *context);
    };
    services.changePassword = [signIn, context](QWidget *from) {
        if (signIn)
            auth::showChangePasswordSheet(from, *signIn, *context);
    };
    services.signOut = [signIn] {
        if (signIn)
            signIn->add(auth::LogoutRequested {});
    };
    const routing::PageContext pageContext = request.context;
    // Looks up each key when called, so the wording is not fixed at the time the page is built.
    auto text = [pageContext](const QString &key) { return pageContext.text(key); };
    services.themeColors = [settings, text](QWidget *from) {
        if (settings)
            showThemeColorSheet(from, *settings, text);
    };
    services.recordOptions = [settings, text](QWidget *from) {
        if (settings)
            showPropertyLogTemplatesSheet(from, *settings, text);
    };
    services.about = [pageContext](QWidget *from) {
        // An empty version is passed on as std::nullopt, so the dialog can tell an unknown version
        // from a text to display.
        const QString version = app_version::currentPackageInfo().version;
        showAboutAppDialog(
            from, pageContext, version.isEmpty() ? std::nullopt : std::optional<QString>(version));
    };
    core::ServiceRegistry *r = &registry;
    const core::CountryService *countryList = countries.get();
    // Copied out because services is a local that is moved into the page below, while the profile
    // sheet needs the function later, each time it is opened.
    auto signedInUser = services.signedInUser;
    services.editProfile = [r, countryList, signedInUser, settings, text](QWidget *from) {
        // A controller of the sheet's own, closed with it.
        std::shared_ptr<users::UserBloc> profile = r->get<users::UserBloc>();
        users::EditProfileServices sheet;
        // The sheet sees the controller through a raw pointer; the closing callback below holds
        // the shared one.
        sheet.bloc = profile.get();
        sheet.countries = countryList;
        sheet.signedInUser = signedInUser;
        // The base country belongs to the settings, so this change goes to the settings controller
        // and not to the sheet's own.
        sheet.changeBaseCountry = [settings](const QString &code) {
            if (settings)
                settings->add(ChangeBaseCountry {code});
        };
        sheet.text = text;
        // The captured pointer keeps the controller alive after this lambda returns. It is closed
        // first and then released, and the callback is mutable because reset() changes the
        // captured copy.
        users::showEditProfileSheet(from, std::move(sheet), [profile]() mutable {
            profile->close();
            profile.reset();
        });
    };
    // Sync is optional. When it is not registered, the requeue members of services keep their
    // defaults and sync stays null in the connection below.
    std::shared_ptr<SyncBloc> sync = registry.isRegistered<SyncBloc>() ? registry.get<SyncBloc>() : nullptr;
    if (sync) {
        QPointer<SyncBloc> syncing(sync.get());
        // Starting a rebuild goes through an event, while stopping it is a direct call on the
        // controller.
        services.requeueAll = [syncing] {
            if (syncing)
                syncing->add(RequeueAllDataRequested {});
        };
        services.stopRequeue = [syncing] {
            if (syncing)
                syncing->stopRequeue();
        };
        // Computed from the controller's current state on every call; a destroyed controller
        // yields the default, idle progress.
        services.requeueProgress
            = [syncing] { return syncing ? requeueProgressOf(syncing->state()) : RequeueProgress {}; };
        services.requeueSource = sync.get();
    }
    // services is moved from here on and must not be read again in this function.
    auto *page = new SettingsPage(std::move(services), request.context, request.parent);
    // The registry's singletons outlive the page; the pointers keep them for its life.
    QObject::connect(page, &QObject::destroyed, [bloc, session, countries, auth, sync] {});
    return page;
}

// The profile as a page, over a controller of its own closed with it.
QWidget *editProfilePage(const routing::PageRequest &request)
{
    // Held by shared pointer until the page is destroyed, since the page itself receives just the
    // raw pointer.
    std::shared_ptr<users::UserBloc> profile = request.registry.get<users::UserBloc>();
    std::shared_ptr<auth::AuthBloc> auth = request.registry.get<auth::AuthBloc>();
    QPointer<auth::AuthBloc> signIn(auth.get());
    users::EditProfilePageServices services;
    services.bloc = profile.get();
    services.signedInUser = [signIn] { return signedInUserOf(signIn); };
    auto *page = new users::EditProfilePage(std::move(services), request.context, request.parent);
    // The destroyed signal comes after the page's own destructor has run, so the controller is
    // still there while the page is torn down. auth is captured merely to keep it alive for the
    // same time.
    QObject::connect(page, &QObject::destroyed, [profile, auth]() mutable {
        profile->close();
        profile.reset();
    });
    return page;
}

} // namespace

// Maps paths to the page functions above or to small inline builders. Each builder returns a new
// widget created with the request's parent.
void SettingsModule::registerRoutes(routing::Router &router)
{
    router.addRoute({
        .path = QStringLiteral("/settings"),
        .name = QStringLiteral("settings"),
        .branch = routing::MainShellBranch::settings,
        .page = settingsPage,
        .transition = routing::TransitionType::none,
    });
    // Fields left out, such as the branch and the transition here, take their defaults. Designated
    // initializers have to follow the order in which the fields are declared.
    router.addRoute({
        .path = QStringLiteral("/edit-profile"),
        .name = QStringLiteral("editProfile"),
        .page = editProfilePage,
    });
    router.addRoute({
        .path = QStringLiteral("/help-support"),
        .name = QStringLiteral("help&Support"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            return new HelpAndSupportPage(SupportContacts::standard(), request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/privacy-policy"),
        .name = QStringLiteral("privacyPolicy"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // The privacy policy and the terms share one page class; the enum value selects the
            // document.
            return new LegalPage(LegalDocument::privacyPolicy, request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/terms-service"),
        .name = QStringLiteral("termsOfService"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            return new LegalPage(LegalDocument::termsOfService, request.context, request.parent);
        },
    });
    // Has no page of its own: the redirect returns "/settings" whatever the route state is, so
    // both paths end on the same page.
    router.addRoute({
        .path = QStringLiteral("/setting"),
        .name = QStringLiteral("setting"),
        .redirect
        = [](const routing::RouteState &) { return std::optional<QString>(QStringLiteral("/settings")); },
    });
}

} // namespace settings
