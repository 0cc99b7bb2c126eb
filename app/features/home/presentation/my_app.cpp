/*
 * Builds the signed-in and signed-out program's root view and ties its controllers, theme, router
 * and links together. State flows one way: the frame's menus and the pages send events to the
 * controllers, whose state changes come back through the slots here to set the locale, calendar,
 * theme and menus. Sign-in changes also start the settings load and the delayed update check, and
 * make the router run its guard again. Several callbacks are handed to objects that may outlive
 * the view, so they hold guarded pointers. Construction and teardown both depend on their order.
 */
#include "features/home/presentation/my_app.h"

#include "config/router/frame_router_adapter.h"
#include "config/router/router.h"
#include "core/app_lifecycle_handler.h"
#include "core/calendar_setting.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/frame/desktop_app_frame.h"
#include "core/frame/desktop_lifecycle_source.h"
#include "core/frame/system_color_scheme.h"
#include "core/frame/theme_reveal.h"
#include "core/kit/app_display_scale.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "core/registration_support.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/service/deep_link_service.h"
#include "core/service/navigation_padding_service.h"
#include "features/app_version/domain/app_version.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/auth_redirect.h"
#include "features/home/presentation/app_lifecycle_wiring.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/page_change_wiring.h"
#include "features/home/presentation/pages/splash_screen.h"
#include "features/home/presentation/widgets/update_dialog.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "i18n/translations.h"
#include "shared/navigation_service.h"
#include "store/backend_client.h"
#include "store/store_paths.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace home {

namespace {

// Takes the locale by value, so the coroutine has its own copy while it is suspended. The caller
// does not wait for it.
QCoro::Task<> applyAppLocale(AppLocale locale)
{
    co_await LocaleSettings::setLocale(locale);
}

// The coroutine's frame owns the use case and the context. The checker only gets a reference to
// the use case, so the shared pointer must stay here until the dialog step is done.
QCoro::Task<> runUpdateCheck(std::shared_ptr<app_version::CheckAppVersionUseCase> useCase,
    app_version::AppVersionChecker::Context context)
{
    app_version::AppVersionChecker checker(*useCase);
    co_await checker.checkAndShowUpdateDialog(std::move(context));
}

} // namespace

// The order of the steps counts: settings and theme are applied before the page environment copies
// them, the router exists before the chrome that shows its view, routes and guard are set before
// the router starts, and links come last. The registry is kept by reference and must outlive the
// view.
MyApp::MyApp(core::ServiceRegistry &registry, core::DeepLinkSource *links, QWidget *parent)
    : QWidget(parent), m_registry(registry), m_auth(registry.get<auth::AuthBloc>()),
      m_settings(registry.get<settings::SettingsBloc>(core::sharedInstance()))
{
    setObjectName(QStringLiteral("myApp"));
    // The message host of the whole tree: toasts and flush bars that cannot show fall back to it.
    core::installRootMessageHost(this);
    registry.get<notifications::AppInitializer>()->startServices();
    auth::AuthBloc &authBloc = (*m_auth);
    // Resumes come from the window's activation and the session's screen lock.
    m_lifecycle = new core::DesktopLifecycleSource(true, this);
    // The services are handed over before initialize(), so the handler has them when it begins.
    core::AppLifecycleHandler::instance().setServices(
        desktopLifecycleServices(registry, authBloc, m_lifecycle));
    core::AppLifecycleHandler::instance().initialize();
    // Runs on the next turn of the event loop, and not at all if the view is gone by then.
    QTimer::singleShot(0, this, [] { core::NavigationPaddingService::detectMode(); });

    // Taken before the connection: a session that is already open at this point must not count as
    // a fresh sign-in when the next state arrives.
    m_wasSignedIn = std::holds_alternative<auth::AuthSuccess>(authBloc.state());
    connect(&authBloc, &auth::AuthBloc::stateChanged, this, &MyApp::onAuthStateChanged);
    settings::SettingsBloc &settingsBloc = (*m_settings);
    // What is in effect now: stored settings read before this point (the read may finish at once)
    // are applied below, not taken as already applied.
    m_language = LocaleSettings::instance().current().locale() == AppLocale::am ? QStringLiteral("am")
                                                                                : QStringLiteral("en");
    m_ethiopianCalendar = core::EthiopianCalendarService::isEthiopianCalendar();
    connect(&settingsBloc, &settings::SettingsBloc::stateChanged, this, &MyApp::onSettingsChanged);
    // Called by hand because a state that was set before the connection sends no further signal.
    onSettingsChanged();
    // Qt calls slots in the order they were connected, so for each settings state the language and
    // calendar step runs before the theme step.
    connect(&settingsBloc, &settings::SettingsBloc::stateChanged, this, &MyApp::applyTheme);
    connect(
        &core::SystemColorScheme::instance(), &core::SystemColorScheme::changed, this, &MyApp::applyTheme);
    // The chrome does not exist yet, so this first call only sets the kit theme; the page
    // environment below starts from it.
    applyTheme();
    // Date pickers read the calendar choice at each opening; pictures of records are read only from
    // the application's media folders.
    QPointer<MyApp> app(this);
    // The picker keeps this function beyond the life of the view. While the view lives, the
    // settings answer; after that, the calendar service does.
    core::CraftedDatePicker::setCalendarChoice([app] {
        return app ? (*app->m_settings).state().settings.useEthiopianCalendar
                   : core::EthiopianCalendarService::isEthiopianCalendar();
    });
    core::KitImageLoader::instance().setLocalFolders(store::StorePaths::mediaFolders());

    m_environment
        = std::make_unique<routing::PageEnvironment>(LocaleSettings::instance(), core::KitTheme::current());
    // The environment is also the connection's context object, so the connection ends with it and
    // the captured raw pointer is not used afterwards.
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, m_environment.get(),
        [environment = m_environment.get()] { environment->setTheme(core::KitTheme::current()); });
    m_environment->setReducedMotionSource([] { return core::KitTheme::instance().reducedMotion(); });
    // After onSettingsChanged: the calendar and language are in force when the pages hear of them.
    wirePageChanges(m_environment->changes(), registry, settingsBloc, this);
    m_router = std::make_unique<routing::Router>(registry, *m_environment);
    buildChrome();
    registerAppRoutes(*m_router);
    auto guard = std::make_shared<auth::AuthRedirect>(auth::AuthRedirectSource::of(authBloc));
    m_router->setRedirect([guard](const routing::RouteState &state) { return guard->redirect(state); });
    // The guard runs again on each sign-in state that is no loading state and differs from the last,
    // on the next turn of the event loop: a status check the guard starts changes the state at once,
    // and the pages that follow the controller must have seen the state that came before it.
    connect(
        &authBloc, &auth::AuthBloc::stateChanged, this,
        [this] {
            // The state is read when the queued call arrives, not when the signal was sent. If
            // loading and then success are set in one turn, both calls see success: the first
            // refreshes and the second is no change.
            if (m_refresh.offer(m_auth->state()))
                m_router->refresh();
        },
        Qt::QueuedConnection);
    // Connected before start(), so the first move is seen. The splash itself does not count, and
    // the flag lets the signal out once: "/splash" then "/a" then "/b" reports only "/a".
    connect(m_router.get(), &routing::Router::locationChanged, this, [this](const QString &location) {
        if (m_firstPageShown || location == QStringLiteral("/splash"))
            return;
        m_firstPageShown = true;
        emit firstPageShown(location);
    });

    // The first page before the links: a link at start-up leads on from it.
    m_router->start();

    // With no link source the service is never made and m_deepLinks stays null, which the
    // destructor allows for.
    if (links) {
        QPointer<MyApp> self(this);
        core::DeepLinkActions actions;
        actions.isSignedIn
            = [self] { return self && std::holds_alternative<auth::AuthSuccess>((*self->m_auth).state()); };
        actions.googleCallbackReceived = [self](const QUrl &link) {
            if (self)
                (*self->m_auth).add(auth::GoogleCallbackReceived {link});
        };
        actions.logout = [self] {
            if (self)
                (*self->m_auth).add(auth::LogoutRequested {});
        };
        // Held by shared pointer, not through the view: a refresh under way keeps its client even
        // if the view goes.
        std::shared_ptr<store::BackendClient> backend = registry.get<store::BackendClient>();
        actions.setSessionFromRefreshToken = [backend](QString refreshToken) -> QCoro::Task<> {
            co_await backend->refreshSession(std::move(refreshToken));
        };
        // A view that is gone answers no, and so does closing the box without choosing Yes. The
        // question runs its own event loop, so the coroutine does not suspend here.
        actions.confirmAccountSwitch = [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return QMessageBox::question(self, SlangUtils::tr(QStringLiteral("switchAccountTitle")),
                SlangUtils::tr(QStringLiteral("switchAccountQuestion")))
                == QMessageBox::Yes;
        };
        actions.navigate = [self](const QString &route, const QVariant &extra) {
            if (self)
                self->m_router->go(route, extra);
        };
        m_deepLinks
            = std::make_unique<core::DeepLinkService>(*links, std::move(actions), core::Clock::system());
        // Started only after the router, since a link waiting at start-up may navigate at once.
        m_deepLinks->init();
    }
}

MyApp::~MyApp()
{
    // The links go first, because their actions use the router and the controllers.
    if (m_deepLinks)
        m_deepLinks->dispose();
    m_deepLinks.reset();
    // The pages go before the controllers they show.
    delete m_router->view();
    // The view sits in the frame as a child widget, and the base class would delete it only after
    // this class's members, the router and controller pointers among them, had been destroyed.
    // Deleting it by hand first turns that order round; Qt takes it out of its parent, so it is
    // not deleted twice.
    m_router.reset();
    // The handler is a singleton and was given m_lifecycle, a child of this widget that is still
    // alive here and is deleted later by the base class.
    core::AppLifecycleHandler::instance().dispose();
}

// Builds the tree from the outside in: display scale, theme reveal, window frame, router view. It
// needs the router, and runs once.
void MyApp::buildChrome()
{
    // Screens outside the shell move between its branches through the router.
    NavigationService::Hooks navigation;
    // The navigation service is a singleton, so its hooks can be called after the router has gone;
    // the guarded pointer then turns them into no-ops.
    QPointer<routing::Router> router(m_router.get());
    navigation.routerGo = [router](const QString &path, const QVariant &extra) {
        if (router)
            router->go(path, extra);
    };
    // Breadcrumbs are optional: without a registration the hook keeps its default.
    if (m_registry.isRegistered<core::BreadcrumbBloc>())
        navigation.breadcrumbs = m_registry.get<core::BreadcrumbBloc>().get();
    navigation.text = [](const QString &key) { return SlangUtils::tr(key); };
    NavigationService::instance().setHooks(std::move(navigation));

    settings::SettingsBloc &settingsBloc = (*m_settings);
    const settings::AppSettings &initial = settingsBloc.state().settings;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_displayScale = new core::AppDisplayScale(initial.phoneDisplaySize, this);
    layout->addWidget(m_displayScale);
    core::RippleTransition::Options reveal;
    reveal.systemIsDark = [] { return core::SystemColorScheme::instance().isDark(); };
    reveal.reducedMotion = [] { return core::KitTheme::instance().reducedMotion(); };
    // Starts from the stored theme mode, so the first applyTheme() that reaches it brings no
    // change of mode by itself.
    m_reveal = new core::RippleTransition(initial.themeMode, core::themeRevealController(), reveal);
    m_displayScale->setChild(m_reveal);

    m_frameRouter = new routing::FrameRouterAdapter(*m_router, this);
    core::DesktopAppFrame::Options frame;
    frame.router = m_frameRouter;
    core::DesktopAppFrame::Settings frameSettings;
    QPointer<settings::SettingsBloc> bloc(&settingsBloc);
    // The frame gets functions, not values, so it reads the settings as they are at each call.
    // Without the controller it sees the system theme and an empty language.
    frameSettings.themeMode
        = [bloc] { return bloc ? bloc->state().settings.themeMode : core::ThemeMode::system; };
    frameSettings.preferredLanguage
        = [bloc] { return bloc ? bloc->state().settings.preferredLanguage : QString(); };
    // A menu choice only sends an event. The visible change comes back through the controller's
    // stateChanged signal, the same way as a change made on a settings page.
    frameSettings.changeThemeMode = [bloc](core::ThemeMode mode) {
        if (bloc)
            bloc->add(settings::ChangeThemeMode {mode});
    };
    frameSettings.changeLanguage = [bloc](const QString &code) {
        if (bloc)
            bloc->add(settings::ChangeLanguage {code});
    };
    frame.settings = frameSettings;
    // The File menu's backup entries open the backup page (or the spreadsheet import) over the shell.
    frame.openBackupSheet = [router](core::FrameBackupAction action) {
        if (!router)
            return;
        // Three entries share one page and tell it apart by the action in the query; the
        // spreadsheet import has its own route.
        switch (action) {
        case core::FrameBackupAction::exportBackup:
            router->push(QStringLiteral("/backup?action=export"));
            break;
        case core::FrameBackupAction::replace:
            router->push(QStringLiteral("/backup?action=replace"));
            break;
        case core::FrameBackupAction::merge:
            router->push(QStringLiteral("/backup?action=merge"));
            break;
        case core::FrameBackupAction::excel:
            router->push(QStringLiteral("/backup/import"));
            break;
        }
    };
    m_frame = new core::DesktopAppFrame(m_router->view(), frame, core::KitTheme::current());
    m_reveal->setChild(m_frame);
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, m_frame,
        [frame = m_frame] { frame->setTheme(core::KitTheme::current()); });
    // applyTheme() also refreshes the menus on a new language, but the locale is set by a
    // coroutine that may finish later, so the menus are built again once the translations have
    // changed.
    connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, m_frame,
        &core::DesktopAppFrame::refreshMenus);
}

QString MyApp::location() const
{
    return m_router->location();
}

void MyApp::navigate(const QString &route)
{
    m_router->go(route);
}

// Acts on the step into AuthSuccess, not on each success state. A success that follows another,
// such as changed user data, does nothing; any other state in between clears the flag, and the
// next success counts again.
void MyApp::onAuthStateChanged()
{
    const auth::AuthState &state = (*m_auth).state();
    const bool signedIn = std::holds_alternative<auth::AuthSuccess>(state);
    const bool cameIn = signedIn && !m_wasSignedIn;
    m_wasSignedIn = signedIn;
    if (!cameIn)
        return;
    const std::optional<QString> country = std::get<auth::AuthSuccess>(state).user.countryCode;
    // Without a country code, or with an empty one, no load is asked for and the present settings
    // stay.
    if (country && !country->isEmpty())
        (*m_settings).add(settings::LoadSettings {*country});
    // The timer is bound to the view, so a view deleted within that second never runs the check.
    QTimer::singleShot(updateCheckDelayMs, this, &MyApp::checkForUpdate);
}

void MyApp::checkForUpdate()
{
    // A hidden view drops the check instead of putting it off; the next sign-in starts another.
    if (!isVisible()) {
        qWarning().noquote() << "❌ Could not get a valid context to show the update dialog.";
        return;
    }
    std::shared_ptr<app_version::CheckAppVersionUseCase> check
        = m_registry.get<app_version::CheckAppVersionUseCase>();
    QPointer<MyApp> self(this);
    app_version::AppVersionChecker::Context context;
    // The check outlives this function, so the context asks the guarded pointer each time whether
    // the view is still there.
    context.isMounted = [self] { return bool(self); };
    context.showUpdateDialog = [self](const app_version::AppVersionCheckResult &result, bool forced) {
        if (!self)
            return;
        UpdateDialogContent content;
        // The release record's own message comes first; the translated text is used only when
        // there is none.
        content.message = result.message.value_or(SlangUtils::tr(QStringLiteral("updateAvailableMessage")));
        content.installedVersion = result.installedVersion;
        content.latestVersion = result.latestVersion;
        content.downloadUrl = result.downloadUrl;
        content.forced = forced;
        showUpdateDialog(self, content);
    };
    runUpdateCheck(std::move(check), std::move(context));
}

// Runs for each settings state and each desktop scheme change, also before the chrome exists,
// hence the null checks on the widgets.
void MyApp::applyTheme()
{
    const settings::AppSettings &now = (*m_settings).state().settings;
    // The desktop's colour scheme now; it follows the desktop's changes.
    const bool systemDark = core::SystemColorScheme::instance().isDark();
    // The desktop counts only in system mode: with a dark desktop, mode system gives dark and mode
    // light stays light. The choice also picks which of the two stored primary colours is used.
    const bool dark
        = now.themeMode == core::ThemeMode::dark || (now.themeMode == core::ThemeMode::system && systemDark);
    const Theme theme = dark ? AppTheme::dark(now.font, now.pinExactPrimary, QRgb(now.primaryColorDark))
                             : AppTheme::light(now.font, now.pinExactPrimary, QRgb(now.primaryColorLight));
    // Only a change of what the theme is made of re-polishes the application.
    if (!(theme == core::KitTheme::current()))
        core::KitTheme::instance().setTheme(theme);
    // After the new theme: a reveal waiting for it starts now.
    if (m_reveal)
        m_reveal->setThemeMode(now.themeMode);
    if (m_displayScale)
        m_displayScale->setDisplaySize(now.phoneDisplaySize);
    // Both remembered values start unset, so the first call that finds a frame refreshes the
    // menus; after that only a new theme mode or language does, not a new font or colour.
    if (m_frame && (m_menuThemeMode != now.themeMode || m_menuLanguage != now.preferredLanguage)) {
        m_menuThemeMode = now.themeMode;
        m_menuLanguage = now.preferredLanguage;
        m_frame->refreshMenus();
    }
}

// Hears of each settings change but acts only on the language and the calendar.
void MyApp::onSettingsChanged()
{
    const settings::AppSettings &now = (*m_settings).state().settings;
    if (m_language == now.preferredLanguage && m_ethiopianCalendar == now.useEthiopianCalendar)
        return;
    // Remembered before they are applied, so a state signal sent during the work below returns at
    // once. It also means that a change that throws is not tried again until one of the two values
    // differs.
    m_language = now.preferredLanguage;
    m_ethiopianCalendar = now.useEthiopianCalendar;
    try {
        // Compared with the calendar in force before apply() runs. When only the language changes
        // this is false, and the notifications are left as they are.
        const bool calendarChanged
            = now.useEthiopianCalendar != core::EthiopianCalendarService::isEthiopianCalendar();
        // Any code other than "am" gives English. The task is not awaited, so the calendar is
        // applied without waiting for the locale.
        applyAppLocale(now.preferredLanguage == QStringLiteral("am") ? AppLocale::am : AppLocale::en);
        core::CalendarSetting::instance().apply(now.useEthiopianCalendar);
        if (calendarChanged)
            m_registry.get<notifications::NotificationEventHandler>()->requestRefresh();
    } catch (const std::exception &error) {
        qWarning().noquote() << "❌ Failed to apply settings change: " + QString::fromUtf8(error.what());
    }
}

} // namespace home
