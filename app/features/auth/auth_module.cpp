/*
 * Wires the sign-in, guest account and team features into the service registry and adds their
 * pages to the router. registerServices must run before registerRoutes, which fetches the AuthBloc
 * straight away for its redirects. The bloc is built eagerly from services registered a few lines
 * earlier, and a holder keeps what it uses alive. Page builders gather their services through
 * authPageServices when a page is requested, so optional features such as sync or settings are
 * looked up at that moment. The backend client, local session source, secure storage, preferences,
 * user session and VadarRepository have to be registered beforehand.
 */
#include "features/auth/auth_module.h"

#include "config/router/router.h"
#include "core/clock.h"
#include "core/device_utils.h"
#include "core/event_bus.h"
#include "core/frame/theme_reveal.h"
#include "core/preferences_store.h"
#include "core/registration_support.h"
#include "core/secure_storage.h"
#include "core/service/country_service.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/data/datasources/backend_session_config_remote.h"
#include "features/auth/data/repositories/auth_session_repository_impl.h"
#include "features/auth/data/repositories/supabase_guest_account_repository.h"
#include "features/auth/data/services/browser_google_oauth_transport.h"
#include "features/auth/data/services/google_auth_service_impl.h"
#include "features/auth/data/services/user_realtime_service.h"
#include "features/auth/domain/usecases/account_use_cases.h"
#include "features/auth/domain/usecases/check_session_timeout.h"
#include "features/auth/domain/usecases/handle_session_timeout.h"
#include "features/auth/domain/usecases/session_use_cases.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/guest_account_cubit.h"
#include "features/auth/presentation/controllers/team_bloc.h"
#include "features/auth/presentation/pages/accept_invite_page.h"
#include "features/auth/presentation/pages/auth_redirect.h"
#include "features/auth/presentation/pages/blocked_user_screen.h"
#include "features/auth/presentation/pages/email_verification_page.h"
#include "features/auth/presentation/pages/forgot_password_page.h"
#include "features/auth/presentation/pages/google_profile_page.h"
#include "features/auth/presentation/pages/guest_account_options_page.h"
#include "features/auth/presentation/pages/login_page.h"
#include "features/auth/presentation/pages/new_password_page.h"
#include "features/auth/presentation/pages/signup_page.h"
#include "features/auth/presentation/widgets/session_timeout_listener.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "store/backend_client.h"
#include "store/realtime_client.h"
#include "store/vadar_repository.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>

namespace auth {

using core::keepingDependencies;
using core::registeredAs;

namespace {

// The authentication controller with the use cases it alone holds.
struct AuthBlocHolder {
    // Members are destroyed in reverse order of declaration, so bloc stays last: it refers to
    // objects owned by the members above it.
    std::shared_ptr<auth::AuthRepository> repository;
    std::unique_ptr<auth::LoginUser> loginUser;
    std::unique_ptr<auth::LogoutUser> logoutUser;
    std::unique_ptr<auth::GetCurrentUser> getCurrentUser;
    std::unique_ptr<auth::SignupUser> signupUser;
    std::unique_ptr<auth::AccountUseCases> accounts;
    // Shared pointers of mixed types, stored as void only to extend their lifetimes; each still
    // runs the deleter it was created with.
    std::vector<std::shared_ptr<void>> kept;
    std::unique_ptr<auth::AuthBloc> bloc;

    // Closes the bloc and then destroys it while the use cases and the kept services still exist,
    // so whatever it does on closing can still reach them.
    ~AuthBlocHolder()
    {
        if (bloc)
            bloc->close();
        bloc.reset();
    }
};

// Registers one use case that works on the account side of the repository. The lambda runs when
// the use case is resolved, not here, so it looks the repository up at that time.
template<class UseCase>
void registerAccountUseCase(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<UseCase>([r] {
        // No AccountRepository is registered under its own type; the registered AuthRepository is
        // converted instead, so these use cases and the sign-in use cases work on the same
        // repository.
        std::shared_ptr<auth::AccountRepository> repository
            = registeredAs<auth::AccountRepository>(r->get<auth::AuthRepository>());
        return keepingDependencies(std::make_unique<UseCase>(*repository), repository);
    });
}

} // namespace

namespace {

// Registers the browser transport and the Google service built on top of it. Both are lazy, but
// authInitializeDependencies resolves the service further on, so this has to be called before that
// point.
void googleSignInInitializeDependencies(core::ServiceRegistry &registry)
{
    // The lambdas copy this pointer and run after the function has returned, so the registry must
    // outlive the services it creates. The other registration functions follow the same pattern.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<auth::GoogleOAuthTransport>([r] {
        auto client = r->get<store::BackendClient>();
        auto preferences = r->get<core::PreferencesStore>();
        // Opening the URL is passed in as a function, so the transport itself does not depend on
        // QDesktopServices; the returned bool tells whether the desktop accepted the request.
        auth::BrowserGoogleOAuthTransport::BrowserLauncher launcher
            = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
        // The transport is built from dereferenced pointers, so the shared pointers are handed
        // over next to it. A dependency added to the constructor belongs in this trailing list
        // too.
        return keepingDependencies<auth::GoogleOAuthTransport>(
            std::make_unique<auth::BrowserGoogleOAuthTransport>(
                *client, *preferences, std::move(launcher), core::Clock::system()),
            client, preferences);
    });
    registry.registerLazySingleton<auth::GoogleAuthService>([r] {
        auto client = r->get<store::BackendClient>();
        auto remote = r->get<auth::AuthRemoteSessionDataSource>();
        auto local = r->get<core::AuthLocalSessionDataSource>();
        auto transport = r->get<auth::GoogleOAuthTransport>();
        return keepingDependencies<auth::GoogleAuthService>(
            std::make_unique<auth::GoogleAuthServiceImpl>(
                *client, *remote, *local, *transport, core::Clock::system()),
            client, remote, local, transport);
    });
}

// Registers the session services and then builds the AuthBloc on the spot. The order matters: the
// plain registry.get calls below resolve immediately, so what they ask for, directly or through a
// lazy lambda, must already be registered.
QCoro::Task<> authInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    // The event bus is a process-wide instance that the registry must not delete, hence the
    // deleter that does nothing. A bus registered earlier is left in place.
    if (!registry.isRegistered<core::EventBus>())
        registry.registerSingleton<core::EventBus>(
            std::shared_ptr<core::EventBus>(&core::EventBus::instance(), [](core::EventBus *) {}));
    if (!registry.isRegistered<core::SessionChangeService>())
        registry.registerLazySingleton<core::SessionChangeService>(
            [] { return std::make_shared<core::SessionChangeService>(); });

    registry.registerLazySingleton<auth::SessionConfigService>([r] {
        auto client = r->get<store::BackendClient>();
        auto local = r->get<core::AuthLocalSessionDataSource>();
        // This remote is not registered anywhere; the service built from it is its only user, so
        // it goes into the dependency list to live as long as that service.
        auto remote = std::make_shared<auth::BackendSessionConfigRemote>(*client);
        return keepingDependencies(
            std::make_unique<auth::SessionConfigService>(*remote, *local, core::Clock::system()), remote,
            client, local);
    });

    {
        // Runs at once, unlike the lazy registrations around it, so the client, the local session
        // source and the secure storage must be resolvable now, as must the SessionConfigService
        // registered just above.
        auto client = registry.get<store::BackendClient>();
        auto local = registry.get<core::AuthLocalSessionDataSource>();
        auto config = registry.get<auth::SessionConfigService>();
        auto secure = registry.get<core::SecureStorage>();
        auto deviceSource = std::make_shared<core::SystemDeviceInformationSource>();
        // DeviceUtils has dependencies of its own, so it is wrapped first; the data source below
        // then needs to hold only device, which brings secure and deviceSource with it.
        auto device = keepingDependencies(
            std::make_unique<core::DeviceUtils>(*secure, *deviceSource), secure, deviceSource);
        registry.registerSingleton<auth::AuthRemoteSessionDataSource>(
            keepingDependencies<auth::AuthRemoteSessionDataSource>(
                std::make_unique<auth::AuthRemoteSessionDataSourceImpl>(
                    *client, *local, *config, *device, core::Clock::system()),
                client, local, config, device));
    }
    {
        // Built after the remote source because it fetches that source from the registry. Later
        // lookups of AuthRepository, including those for the account use cases, lead back to this
        // object.
        auto remote = registry.get<auth::AuthRemoteSessionDataSource>();
        registry.registerSingleton<auth::AuthRepository>(keepingDependencies<auth::AuthRepository>(
            std::make_unique<auth::AuthSessionRepositoryImpl>(*remote), remote));
    }

    registry.registerLazySingleton<auth::RefreshSessionUseCase>([r] {
        auto repository = r->get<auth::AuthRepository>();
        return keepingDependencies(std::make_unique<auth::RefreshSessionUseCase>(*repository), repository);
    });
    registry.registerLazySingleton<auth::HandleSuccessfulLogin>([r] {
        auto session = r->get<core::UserSession>();
        auto bus = r->get<core::EventBus>();
        return keepingDependencies(
            std::make_unique<auth::HandleSuccessfulLogin>(*session, *bus, core::Clock::system()), session,
            bus);
    });
    registry.registerLazySingleton<auth::CheckSessionTimeout>([r] {
        auto local = r->get<core::AuthLocalSessionDataSource>();
        auto config = r->get<auth::SessionConfigService>();
        return keepingDependencies(
            std::make_unique<auth::CheckSessionTimeout>(*local, *config, core::Clock::system()), local,
            config);
    });
    // The first three serve the TeamBloc factory in teamInitializeDependencies; the remaining nine
    // are fetched again below to fill AccountUseCases.
    registerAccountUseCase<auth::GetTeamMembersUseCase>(registry);
    registerAccountUseCase<auth::InviteUserUseCase>(registry);
    registerAccountUseCase<auth::RemoveTeamMemberUseCase>(registry);
    registerAccountUseCase<auth::VerifyEmailOTP>(registry);
    registerAccountUseCase<auth::ResendVerificationCode>(registry);
    registerAccountUseCase<auth::SetPasswordForInvitedUserUseCase>(registry);
    registerAccountUseCase<auth::CheckUserStatusUseCase>(registry);
    registerAccountUseCase<auth::ForgotPassword>(registry);
    registerAccountUseCase<auth::ResetPassword>(registry);
    registerAccountUseCase<auth::ChangeEmail>(registry);
    registerAccountUseCase<auth::ChangePassword>(registry);
    registerAccountUseCase<auth::VerifyEmailChangeOTP>(registry);
    registry.registerLazySingleton<auth::UserRealtimeService>([r] {
        auto client = r->get<store::BackendClient>();
        // The realtime client is created for this service alone and is not registered. It is
        // wrapped with its backend client first, so holding realtime is enough to hold both.
        auto realtime = keepingDependencies(
            std::make_unique<store::RealtimeClient>(*client, core::Clock::system()), client);
        return keepingDependencies(
            std::make_unique<auth::UserRealtimeService>(*realtime, core::Clock::system()), realtime);
    });
    registry.registerLazySingleton<auth::HandleSessionTimeout>([r] {
        auto local = r->get<core::AuthLocalSessionDataSource>();
        auto session = r->get<core::UserSession>();
        auto bus = r->get<core::EventBus>();
        return keepingDependencies(
            std::make_unique<auth::HandleSessionTimeout>(*local, *session, *bus, core::Clock::system()),
            local, session, bus);
    });

    // Must come before GoogleAuthService is resolved for the bloc below.
    googleSignInInitializeDependencies(registry);

    // From here on the bloc's parts are collected in one holder, which finally becomes the owner
    // behind the registered AuthBloc pointer.
    auto holder = std::make_shared<AuthBlocHolder>();
    holder->repository = registry.get<auth::AuthRepository>();
    holder->loginUser = std::make_unique<auth::LoginUser>(*holder->repository);
    holder->logoutUser = std::make_unique<auth::LogoutUser>(*holder->repository);
    holder->getCurrentUser = std::make_unique<auth::GetCurrentUser>(*holder->repository);
    // Sign-up needs the account interface of the same repository object; the converted pointer is
    // also added to kept, because SignupUser is built from a dereferenced pointer.
    auto accountRepository = registeredAs<auth::AccountRepository>(holder->repository);
    holder->signupUser = std::make_unique<auth::SignupUser>(*accountRepository);
    // These lookups create the lazy services now. The local shared pointers end with this
    // function, so the ones the bloc relies on are also copied into kept.
    auto refresh = registry.get<auth::RefreshSessionUseCase>();
    auto handleLogin = registry.get<auth::HandleSuccessfulLogin>();
    auto checkTimeout = registry.get<auth::CheckSessionTimeout>();
    auto handleTimeout = registry.get<auth::HandleSessionTimeout>();
    auto watch = registry.get<auth::UserRealtimeService>();
    auto local = registry.get<core::AuthLocalSessionDataSource>();
    auto session = registry.get<core::UserSession>();
    auto bus = registry.get<core::EventBus>();
    auto sessionChanges = registry.get<core::SessionChangeService>();
    auto verifyEmail = registry.get<auth::VerifyEmailOTP>();
    auto resend = registry.get<auth::ResendVerificationCode>();
    auto checkStatus = registry.get<auth::CheckUserStatusUseCase>();
    auto setPassword = registry.get<auth::SetPasswordForInvitedUserUseCase>();
    auto forgot = registry.get<auth::ForgotPassword>();
    auto reset = registry.get<auth::ResetPassword>();
    auto changePassword = registry.get<auth::ChangePassword>();
    auto changeEmail = registry.get<auth::ChangeEmail>();
    auto verifyChange = registry.get<auth::VerifyEmailChangeOTP>();
    auto google = registry.get<auth::GoogleAuthService>();
    auto store = registry.get<store::VadarRepository>();
    // The initialisers are matched by position, not by name, so their order must follow the fields
    // of AccountUseCases. signupUser belongs to the holder; the other nine come from the registry.
    holder->accounts = std::make_unique<auth::AccountUseCases>(
        auth::AccountUseCases {*holder->signupUser, *verifyEmail, *resend, *checkStatus, *setPassword,
            *forgot, *reset, *changePassword, *changeEmail, *verifyChange});
    // A service newly passed to the bloc or to AccountUseCases by dereferencing should be added
    // here as well, or nothing in the holder would keep it alive.
    holder->kept = {refresh, handleLogin, checkTimeout, handleTimeout, watch, local, session, bus,
        sessionChanges, verifyEmail, resend, checkStatus, setPassword, forgot, reset, changePassword,
        changeEmail, verifyChange, accountRepository, google, store};
    // The lambda below captures a raw pointer; that works because store is in kept, which is
    // destroyed only after the bloc.
    store::VadarRepository *storePointer = store.get();
    // Also a positional list. The lambda answers whether the local queue still holds entries: a
    // count of 0 gives false, 1 or more gives true. It reads the count when called, not when the
    // bloc is built.
    auth::AuthBlocDependencies dependencies {*holder->loginUser, *holder->logoutUser, *holder->getCurrentUser,
        *refresh, *handleLogin, *checkTimeout, *handleTimeout, *watch, *local, *session, *bus,
        *sessionChanges, core::Clock::system(),
        [storePointer]() -> QCoro::Task<bool> { co_return storePointer->queue().count() > 0; },
        holder->accounts.get(), google.get()};
    holder->bloc = std::make_unique<auth::AuthBloc>(std::move(dependencies));
    // Read before the holder is moved from in the next statement, since the moved-from pointer is
    // empty.
    auth::AuthBloc *bloc = holder->bloc.get();
    // The aliasing constructor yields a pointer to the bloc that shares ownership of the whole
    // holder. When the last copy goes, the holder's destructor runs, closing the bloc before the
    // services are released.
    registry.registerSingleton<auth::AuthBloc>(std::shared_ptr<auth::AuthBloc>(std::move(holder), bloc));
    // Nothing is awaited in this function; the co_return is what makes it a coroutine and so lets
    // it produce its Task.
    co_return;
}

// Registers the guest repository as a lazy singleton and the cubit as a factory, so cubits made
// for different pages work on one repository while their own state stays separate.
QCoro::Task<> guestAccountInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<auth::GuestAccountRepository>([r] {
        auto client = r->get<store::BackendClient>();
        auto local = r->get<core::AuthLocalSessionDataSource>();
        return keepingDependencies<auth::GuestAccountRepository>(
            std::make_unique<auth::SupabaseGuestAccountRepository>(*client, *local), client, local);
    });
    registry.registerFactory<auth::GuestAccountCubit>([r] {
        auto repository = r->get<auth::GuestAccountRepository>();
        return keepingDependencies(std::make_unique<auth::GuestAccountCubit>(*repository), repository);
    });
    co_return;
}

// Registers the TeamBloc factory. Its lambda needs the three team use cases that
// authInitializeDependencies registers, as well as the user session.
QCoro::Task<> teamInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerFactory<auth::TeamBloc>([r] {
        auto members = r->get<auth::GetTeamMembersUseCase>();
        auto invite = r->get<auth::InviteUserUseCase>();
        auto remove = r->get<auth::RemoveTeamMemberUseCase>();
        auto session = r->get<core::UserSession>();
        return keepingDependencies(std::make_unique<auth::TeamBloc>(*members, *invite, *remove, *session),
            members, invite, remove, session);
    });
    co_return;
}

} // namespace

// The steps run one after another, as each is awaited before the next starts. The shared TeamBloc
// instance is registered last, once the factory for that type exists.
QCoro::Task<> AuthModule::registerServices(core::ServiceRegistry &registry)
{
    co_await authInitializeDependencies(registry);
    co_await guestAccountInitializeDependencies(registry);
    co_await teamInitializeDependencies(registry);
    core::registerSharedInstance<TeamBloc>(registry);
}

// Guards pages meant for signed-in guests: without AuthSuccess the target is /login, a full
// account goes to /home, and a guest gets no redirect. The returned function holds a reference, so
// the bloc must outlive the routes that use it.
routing::RouteRedirect guestOnlyRedirect(AuthBloc &bloc)
{
    return [&bloc](const routing::RouteState &) -> std::optional<QString> {
        if (!std::holds_alternative<AuthSuccess>(bloc.state()))
            return QStringLiteral("/login");
        if (bloc.session().isGuest())
            return std::nullopt;
        return QStringLiteral("/home");
    };
}

// Yields a target in every case, so its route needs no page. A signed-in guest is sent to
// /guest/create-account, where guestOnlyRedirect returns nothing for the same state, so the chain
// ends there.
std::optional<QString> protectAccountRedirect(const AuthState &state, bool guest)
{
    if (!std::holds_alternative<AuthSuccess>(state))
        return QStringLiteral("/login");
    return guest ? QStringLiteral("/guest/create-account") : QStringLiteral("/home");
}

// Collects what the auth pages need, anew for each page request. Hooks of a feature that is not
// registered stay unset.
static AuthPageServices authPageServices(core::ServiceRegistry &registry)
{
    AuthPageServices services;
    std::shared_ptr<AuthBloc> bloc = registry.get<AuthBloc>();
    // Raw pointers that own nothing: the bloc and the local source must be kept alive elsewhere
    // for as long as a page uses them.
    services.bloc = bloc.get();
    services.local = registry.get<core::AuthLocalSessionDataSource>().get();
    if (registry.isRegistered<::SyncBloc>()) {
        // QPointer becomes null when the bloc is destroyed, so a page that outlives it triggers a
        // call that does nothing. The settings hooks below rely on the same behaviour.
        QPointer<::SyncBloc> queue(registry.get<::SyncBloc>().get());
        services.quarantineQueue = [queue](const QString &userId) {
            if (queue)
                queue->add(::QuarantineQueueRequested {userId});
        };
        services.restoreQueue = [queue](const QString &userId) {
            if (queue)
                queue->add(::RestoreQueueRequested {userId});
        };
    }
    // Looks up the settings bloc under the shared-instance key, so the pages read and change that
    // instance rather than one obtained by type alone.
    if (registry.isRegistered<settings::SettingsBloc>(core::sharedInstance())) {
        QPointer<settings::SettingsBloc> settingsBloc(
            registry.get<settings::SettingsBloc>(core::sharedInstance()).get());
        // Reads the current state on each call, so a later theme change is seen. If the bloc is
        // gone, the theme falls back to the system mode and the language below to "en".
        services.preferences.themeMode = [settingsBloc] {
            return settingsBloc ? settingsBloc->state().settings.themeMode : core::ThemeMode::system;
        };
        services.preferences.language = [settingsBloc] {
            return settingsBloc ? settingsBloc->state().settings.preferredLanguage : QStringLiteral("en");
        };
        // The change is passed to the reveal controller as a callback instead of being applied
        // directly. The null check sits inside it, so it is made when the callback runs.
        services.preferences.changeThemeMode = [settingsBloc](core::ThemeMode mode) {
            core::themeRevealController().revealTheme(
                [settingsBloc, mode] {
                    if (settingsBloc)
                        settingsBloc->add(settings::ChangeThemeMode {mode});
                },
                mode);
        };
        services.preferences.changeLanguage = [settingsBloc](const QString &code) {
            if (settingsBloc)
                settingsBloc->add(settings::ChangeLanguage {code});
        };
    }
    if (registry.isRegistered<core::CountryService>()) {
        // Captured as a shared pointer, so this hook keeps the country service alive, unlike the
        // QPointer hooks above.
        std::shared_ptr<core::CountryService> countries = registry.get<core::CountryService>();
        services.countries = [countries] { return countries->getCountries(); };
    }
    core::ServiceRegistry *r = &registry;
    // The caller receives the shared pointer and must keep it for as long as the page uses the
    // cubit; the routes below do that with request.own.
    services.makeGuestCubit = [r] { return r->get<GuestAccountCubit>(); };
    services.exitApplication = [] { QCoreApplication::exit(0); };
    return services;
}

// Adds the auth routes and starts the session timeout listener. Pages are built in the lambdas on
// request, but the AuthBloc is resolved right away and must already be registered.
void AuthModule::registerRoutes(routing::Router &router)
{
    std::shared_ptr<AuthBloc> bloc = router.registry().get<AuthBloc>();
    // Has no page of its own; the redirect leads to /login whatever the session state.
    router.addRoute({
        .path = QStringLiteral("/welcome"),
        .name = QStringLiteral("authEntry"),
        .redirect
        = [](const routing::RouteState &) { return std::optional<QString>(QStringLiteral("/login")); },
    });
    router.addRoute({
        .path = QStringLiteral("/protect-account"),
        .name = QStringLiteral("protectAccount"),
        .redirect =
            [bloc](const routing::RouteState &) {
                // State and guest flag are read when the redirect is evaluated, so one
                // registration covers sign-ins and sign-outs that happen later. The lambda shares
                // ownership of the bloc.
                return protectAccountRedirect(bloc->state(), bloc->session().isGuest());
            },
    });
    router.addRoute({
        .path = QStringLiteral("/login"),
        .name = QStringLiteral("login"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            const AuthPageServices services = authPageServices(request.registry);
            std::shared_ptr<GuestAccountCubit> guest = services.makeGuestCubit();
            auto *page = new LoginPage(services, *guest, request.context, request.parent);
            // The page is built from a reference to the cubit, and the local shared pointer ends
            // with this lambda, so ownership is tied to the page here.
            request.own(page, guest);
            return page;
        },
        .transition = routing::TransitionType::fadeIn,
    });
    router.addRoute({
        .path = QStringLiteral("/signup"),
        .name = QStringLiteral("signup"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // An ordinary sign-up: no guest cubit and the flag false. The /guest/create-account
            // route uses the same page with a cubit and true.
            return new SignupPage(
                authPageServices(request.registry), nullptr, false, request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/guest/create-account"),
        .name = QStringLiteral("protectGuestAccount"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            const AuthPageServices services = authPageServices(request.registry);
            std::shared_ptr<GuestAccountCubit> guest = services.makeGuestCubit();
            // The page gets a plain pointer to the cubit, so request.own must follow here just as
            // on the login route.
            auto *page = new SignupPage(services, guest.get(), true, request.context, request.parent);
            request.own(page, guest);
            return page;
        },
        .redirect = guestOnlyRedirect(*bloc),
    });
    router.addRoute({
        .path = QStringLiteral("/email-verification"),
        .name = QStringLiteral("emailVerification"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            EmailVerificationArguments arguments;
            arguments.email = request.route.text(QStringLiteral("email"));
            arguments.firstName = request.route.text(QStringLiteral("firstName"));
            arguments.isPasswordReset = request.route.flag(QStringLiteral("isPasswordReset"));
            arguments.password = request.route.optionalText(QStringLiteral("password"));
            return new EmailVerificationPage(
                authPageServices(request.registry), std::move(arguments), request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/forgot-password"),
        .name = QStringLiteral("forgotPassword"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            return new ForgotPasswordPage(
                authPageServices(request.registry), request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/reset-password"),
        .name = QStringLiteral("resetPassword"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // The reset kind identifies the account by the email from the route and passes no
            // user; the create kind below does the opposite, with an empty email and the user
            // taken from the route's extra data.
            return new NewPasswordPage(authPageServices(request.registry), NewPasswordPage::Kind::reset,
                request.route.text(QStringLiteral("email")), std::nullopt, request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/create-password"),
        .name = QStringLiteral("createPassword"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            return new NewPasswordPage(authPageServices(request.registry), NewPasswordPage::Kind::create,
                QString(), request.route.extraAs<core::User>(), request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/accept-invite"),
        .name = QStringLiteral("acceptInvite"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            return new AcceptInvitePage(authPageServices(request.registry), request.context, request.parent);
        },
    });
    router.addRoute({
        .path = QStringLiteral("/guest/account-options"),
        .name = QStringLiteral("guestAccountOptions"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            return new GuestAccountOptionsPage(
                authPageServices(request.registry), request.context, request.parent);
        },
        .redirect = guestOnlyRedirect(*bloc),
    });
    router.addRoute({
        .path = QStringLiteral("/google-profile"),
        .name = QStringLiteral("googleProfile"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            return new GoogleProfilePage(authPageServices(request.registry), request.context, request.parent);
        },
    });
    // A pointer copied into the listener's callbacks, which ask the router for its view, path and
    // texts when called, so they follow navigation and do not keep the values from start-up.
    routing::Router *shown = &router;
    // The new object is not stored here; the router is passed as its last argument. It also uses
    // the bloc by reference, so the bloc must outlive it.
    new SessionTimeoutListener(*bloc,
        {[shown] { return shown->view(); }, [shown] { return shown->state().path; },
            [shown](const QString &key) { return shown->context().text(key); }},
        &router);
    router.addRoute({
        .path = QStringLiteral("/blocked"),
        .name = QStringLiteral("blocked"),
        .page = [](const routing::PageRequest &request) -> QWidget * {
            // The text comes from the "message" query parameter; the default is used only when the
            // parameter is absent.
            return new BlockedUserScreen(authPageServices(request.registry),
                request.route.queryParameter(QStringLiteral("message"))
                    .value_or(BlockedUserScreen::defaultMessage),
                request.context, request.parent);
        },
        .transition = routing::TransitionType::fadeIn,
    });
}

} // namespace auth
