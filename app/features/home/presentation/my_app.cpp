#include "features/home/presentation/my_app.h"

#include "config/router/router.h"
#include "core/app_lifecycle_handler.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "core/service/deep_link_service.h"
#include "features/app_version/domain/app_version.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/routing/auth_redirect.h"
#include "features/home/presentation/app_bloc_providers.h"
#include "features/home/presentation/shell_routes.h"
#include "features/home/presentation/splash_screen.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/settings/presentation/settings_bloc.h"
#include "i18n/translations.h"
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

QCoro::Task<> applyAppLocale(AppLocale locale)
{
    co_await LocaleSettings::setLocale(locale);
}

QCoro::Task<> runUpdateCheck(std::shared_ptr<app_version::CheckAppVersionUseCase> useCase,
    app_version::AppVersionChecker::Context context)
{
    app_version::AppVersionChecker checker(*useCase);
    co_await checker.checkAndShowUpdateDialog(std::move(context));
}

} // namespace

MyApp::MyApp(core::ServiceRegistry &registry, core::DeepLinkSource *links, QWidget *parent)
    : QWidget(parent), m_registry(registry), m_providers(std::make_unique<AppBlocProviders>(registry))
{
    setObjectName(QStringLiteral("myApp"));
    // The message host of the whole tree: toasts and flush bars that cannot show fall back to it.
    core::installRootMessageHost(this);
    registry.get<notifications::AppInitializer>()->startServices();
    core::AppLifecycleHandler::instance().initialize();

    auth::AuthBloc &authBloc = m_providers->authBloc();
    m_wasSignedIn = std::holds_alternative<auth::AuthSuccess>(authBloc.state());
    connect(&authBloc, &auth::AuthBloc::stateChanged, this, &MyApp::onAuthStateChanged);
    settings::SettingsBloc &settingsBloc = m_providers->settingsBloc();
    m_language = settingsBloc.state().settings.preferredLanguage;
    m_ethiopianCalendar = settingsBloc.state().settings.useEthiopianCalendar;
    connect(&settingsBloc, &settings::SettingsBloc::stateChanged, this, &MyApp::onSettingsChanged);
    connect(&settingsBloc, &settings::SettingsBloc::stateChanged, this, &MyApp::applyTheme);
    applyTheme();
    // Date pickers read the calendar choice at each opening; pictures of records are read only from
    // the application's media folders.
    QPointer<MyApp> app(this);
    core::CraftedDatePicker::setCalendarChoice([app] {
        return app ? app->m_providers->settingsBloc().state().settings.useEthiopianCalendar
                   : core::EthiopianCalendarService::isEthiopianCalendar();
    });
    core::KitImageLoader::instance().setLocalFolders(store::StorePaths::mediaFolders());

    m_environment
        = std::make_unique<routing::PageEnvironment>(LocaleSettings::instance(), core::KitTheme::current());
    connect(&core::KitTheme::instance(), &core::KitTheme::themeChanged, m_environment.get(),
        [environment = m_environment.get()] { environment->setTheme(core::KitTheme::current()); });
    m_router = std::make_unique<routing::Router>(registry, *m_environment);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_router->view());
    registerShellRoutes(*m_router);
    auto guard = std::make_shared<auth::AuthRedirect>(auth::AuthRedirectSource::of(authBloc));
    m_router->setRedirect([guard](const routing::RouteState &state) { return guard->redirect(state); });
    // The guard runs again on each sign-in state that is no loading state and differs from the last.
    m_lastRefresh = authBloc.state();
    connect(&authBloc, &auth::AuthBloc::stateChanged, this, [this] {
        const auth::AuthState &now = m_providers->authBloc().state();
        if (!auth::authStateRefreshes(m_lastRefresh, now))
            return;
        m_lastRefresh = now;
        m_router->refresh();
    });
    connect(m_router.get(), &routing::Router::locationChanged, this, [this](const QString &location) {
        if (m_firstPageShown || location == QStringLiteral("/splash"))
            return;
        m_firstPageShown = true;
        emit firstPageShown(location);
    });

    if (links) {
        QPointer<MyApp> self(this);
        core::DeepLinkActions actions;
        actions.isSignedIn = [self] {
            return self && std::holds_alternative<auth::AuthSuccess>(self->m_providers->authBloc().state());
        };
        actions.googleCallbackReceived = [self](const QUrl &link) {
            if (self)
                self->m_providers->authBloc().add(auth::GoogleCallbackReceived {link});
        };
        actions.logout = [self] {
            if (self)
                self->m_providers->authBloc().add(auth::LogoutRequested {});
        };
        std::shared_ptr<store::BackendClient> backend = registry.get<store::BackendClient>();
        actions.setSessionFromRefreshToken = [backend](QString refreshToken) -> QCoro::Task<> {
            co_await backend->refreshSession(std::move(refreshToken));
        };
        actions.confirmAccountSwitch = [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return QMessageBox::question(self, SlangUtils::tr(QStringLiteral("switchAccountTitle")),
                SlangUtils::tr(QStringLiteral("switchAccountQuestion")))
                == QMessageBox::Yes;
        };
        actions.navigate = [self](const QString &route, const QVariant &) {
            if (self)
                self->navigate(route);
        };
        m_deepLinks
            = std::make_unique<core::DeepLinkService>(*links, std::move(actions), core::Clock::system());
        m_deepLinks->init();
    }

    m_router->start();
}

MyApp::~MyApp()
{
    if (m_deepLinks)
        m_deepLinks->dispose();
    m_deepLinks.reset();
    // The pages go before the controllers they show.
    delete m_router->view();
    m_router.reset();
    core::AppLifecycleHandler::instance().dispose();
}

QString MyApp::location() const
{
    return m_router->location();
}

void MyApp::navigate(const QString &route)
{
    m_router->go(route);
}

void MyApp::onAuthStateChanged()
{
    const auth::AuthState &state = m_providers->authBloc().state();
    const bool signedIn = std::holds_alternative<auth::AuthSuccess>(state);
    const bool cameIn = signedIn && !m_wasSignedIn;
    m_wasSignedIn = signedIn;
    if (!cameIn)
        return;
    const std::optional<QString> country = std::get<auth::AuthSuccess>(state).user.countryCode;
    if (country && !country->isEmpty())
        m_providers->settingsBloc().add(settings::LoadSettings {*country});
    QTimer::singleShot(updateCheckDelayMs, this, &MyApp::checkForUpdate);
}

void MyApp::checkForUpdate()
{
    if (!isVisible()) {
        qWarning().noquote() << "❌ Could not get a valid context to show the update dialog.";
        return;
    }
    std::shared_ptr<app_version::CheckAppVersionUseCase> check
        = m_registry.get<app_version::CheckAppVersionUseCase>();
    QPointer<MyApp> self(this);
    app_version::AppVersionChecker::Context context;
    context.isMounted = [self] { return bool(self); };
    context.showUpdateDialog = [self](const app_version::AppVersionCheckResult &result, bool forced) {
        if (!self)
            return;
        const QString text
            = result.message.value_or(SlangUtils::tr(QStringLiteral("updateAvailableMessage")));
        if (forced)
            QMessageBox::warning(self, SlangUtils::tr(QStringLiteral("updateRequiredTitle")), text);
        else
            QMessageBox::information(self, SlangUtils::tr(QStringLiteral("updateAvailableTitle")), text);
    };
    runUpdateCheck(std::move(check), std::move(context));
}

void MyApp::applyTheme()
{
    const settings::AppSettings &now = m_providers->settingsBloc().state().settings;
    // The desktop's palette as it was before the application set one of its own.
    static const bool systemDark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    const bool dark
        = now.themeMode == core::ThemeMode::dark || (now.themeMode == core::ThemeMode::system && systemDark);
    const Theme theme = dark ? AppTheme::dark(now.font, now.pinExactPrimary, QRgb(now.primaryColorDark))
                             : AppTheme::light(now.font, now.pinExactPrimary, QRgb(now.primaryColorLight));
    // Only a change of what the theme is made of re-polishes the application.
    if (!(theme == core::KitTheme::current()))
        core::KitTheme::instance().setTheme(theme);
}

void MyApp::onSettingsChanged()
{
    const settings::AppSettings &now = m_providers->settingsBloc().state().settings;
    if (m_language == now.preferredLanguage && m_ethiopianCalendar == now.useEthiopianCalendar)
        return;
    m_language = now.preferredLanguage;
    m_ethiopianCalendar = now.useEthiopianCalendar;
    try {
        const bool calendarChanged
            = now.useEthiopianCalendar != core::EthiopianCalendarService::isEthiopianCalendar();
        applyAppLocale(now.preferredLanguage == QStringLiteral("am") ? AppLocale::am : AppLocale::en);
        core::EthiopianCalendarService::setCalendarType(now.useEthiopianCalendar);
        if (calendarChanged)
            m_registry.get<notifications::NotificationEventHandler>()->requestRefresh();
    } catch (const std::exception &error) {
        qWarning().noquote() << "❌ Failed to apply settings change: " + QString::fromUtf8(error.what());
    }
}

} // namespace home
