#include "features/home/presentation/feature_dependencies.h"

#include "core/async_lock.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/device_utils.h"
#include "core/event_bus.h"
#include "core/preferences_store.h"
#include "core/read_model/pms_projection_service.h"
#include "core/read_model/pms_read_repository.h"
#include "core/secure_storage.h"
#include "core/service/ads/banner_ad_service.h"
#include "core/service/ads/interstitial_ad_service.h"
#include "core/service/ads/native_ads_service.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/currency_service.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/access_control/data/datasources/access_control_remote_data_source.h"
#include "features/access_control/data/repositories/access_control_repository_impl.h"
#include "features/access_control/domain/usecases/access_control_use_cases.h"
#include "features/access_control/presentation/bloc/access_control_bloc.h"
#include "features/ads/data/ad_remote_data_source.h"
#include "features/app_version/data/app_version_remote_data_source.h"
#include "features/app_version/domain/app_version.h"
#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/data/datasources/backend_session_config_remote.h"
#include "features/auth/data/repositories/auth_session_repository_impl.h"
#include "features/auth/data/repositories/supabase_guest_account_repository.h"
#include "features/auth/data/services/user_realtime_service.h"
#include "features/auth/domain/usecases/account_use_cases.h"
#include "features/auth/domain/usecases/check_session_timeout.h"
#include "features/auth/domain/usecases/handle_session_timeout.h"
#include "features/auth/domain/usecases/session_use_cases.h"
#include "features/auth/presentation/bloc/auth_bloc.h"
#include "features/auth/presentation/guest/guest_account_cubit.h"
#include "features/auth/presentation/team/team_bloc.h"
#include "features/backup/data/backup_repository_impl.h"
#include "features/backup/data/pms_import_projection_work.h"
#include "features/backup/data/spreadsheet_import_reader.h"
#include "features/backup/domain/backup_use_cases.h"
#include "features/backup/presentation/backup_bloc.h"
#include "features/home/data/read_side_adapters.h"
#include "features/home/presentation/google_sign_in_dependencies.h"
#include "features/home/presentation/registration_support.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/lease/data/repositories/lease_repository_impl.h"
#include "features/notifications/data/freedesktop_notification_plugin.h"
#include "features/notifications/data/notification_compute_scheduler.h"
#include "features/notifications/data/notification_repository_impl.h"
#include "features/notifications/data/notification_service.h"
#include "features/notifications/data/settings_notification_source.h"
#include "features/notifications/data/vadar_lease_notification_source.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "features/properties/data/repositories/property_log_repository_impl.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/domain/usecases/property_use_cases.h"
#include "features/public_listing/data/public_listing_media_data_source.h"
#include "features/public_listing/data/public_listing_remote_data_source.h"
#include "features/public_listing/data/public_listing_repository_impl.h"
#include "features/public_listing/presentation/public_listing_cubit.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/settings_bloc.h"
#include "features/summary/data/repositories/summary_counts_repository_impl.h"
#include "features/summary/domain/usecases/summary_use_cases.h"
#include "features/summary/presentation/summary_bloc.h"
#include "features/summary/presentation/total_summary_bloc.h"
#include "features/sync/data/repositories/sync_repository_impl.h"
#include "features/sync/data/vadar_sync_engine.h"
#include "features/sync/domain/usecases/sync_use_cases.h"
#include "features/sync/presentation/bloc/sync_bloc.h"
#include "features/users/data/user_remote_data_source.h"
#include "features/users/data/user_repository_impl.h"
#include "features/users/domain/user_repository.h"
#include "features/users/presentation/user_bloc.h"
#include "store/backend_client.h"
#include "store/realtime_client.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <QFileDialog>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace home {

namespace {

// The store lives in its process-wide slot; the registry points at it.
std::shared_ptr<store::VadarRepository> featureStore(core::ServiceRegistry &registry)
{
    return registry.get<store::VadarRepository>();
}

} // namespace

// --- 1. read model ---

void readModelInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    if (!registry.isRegistered<pms::PmsProjectionService>())
        registry.registerLazySingleton<pms::PmsProjectionService>([r] {
            std::shared_ptr<store::VadarRepository> store = featureStore(*r);
            return keepingDependencies(std::make_unique<pms::PmsProjectionService>(*store), store);
        });
    if (!registry.isRegistered<pms::PmsReadRepository>())
        registry.registerLazySingleton<pms::PmsReadRepository>([r] {
            std::shared_ptr<pms::PmsProjectionService> projection = r->get<pms::PmsProjectionService>();
            return keepingDependencies(std::make_unique<pms::PmsReadRepository>(*projection), projection);
        });
    // The read model's views for the property writes, the lease writes and the counters.
    if (!registry.isRegistered<properties::PropertyReadSide>())
        registry.registerLazySingleton<properties::PropertyReadSide>([r] {
            std::shared_ptr<pms::PmsReadRepository> read = r->get<pms::PmsReadRepository>();
            std::shared_ptr<pms::PmsProjectionService> projection = r->get<pms::PmsProjectionService>();
            return keepingDependencies<properties::PropertyReadSide>(
                std::make_unique<PmsPropertyReadSide>(*read, *projection), read, projection);
        });
    if (!registry.isRegistered<lease::LeaseReadSide>())
        registry.registerLazySingleton<lease::LeaseReadSide>(
            [r]() -> std::shared_ptr<lease::LeaseReadSide> { return r->get<pms::PmsReadRepository>(); });
    if (!registry.isRegistered<summary::SummaryReadSide>())
        registry.registerLazySingleton<summary::SummaryReadSide>([r] {
            std::shared_ptr<pms::PmsReadRepository> read = r->get<pms::PmsReadRepository>();
            return keepingDependencies<summary::SummaryReadSide>(
                std::make_unique<PmsSummaryReadSide>(*read), read);
        });

    const std::shared_ptr<const core::User> user = registry.get<core::UserSession>()->user();
    if (!user)
        return;
    const bool landlord = user->role == core::UserRole::landlord;
    const QString owner = landlord ? user->userId : user->createdBy.value_or(user->userId);
    registry.get<pms::PmsProjectionService>()->scheduleOwner(owner);
}

// --- 2. authentication ---

namespace {

// The authentication controller with the use cases it alone holds.
struct AuthBlocHolder {
    std::shared_ptr<auth::AuthRepository> repository;
    std::unique_ptr<auth::LoginUser> loginUser;
    std::unique_ptr<auth::LogoutUser> logoutUser;
    std::unique_ptr<auth::GetCurrentUser> getCurrentUser;
    std::unique_ptr<auth::SignupUser> signupUser;
    std::unique_ptr<auth::AccountUseCases> accounts;
    std::vector<std::shared_ptr<void>> kept;
    std::unique_ptr<auth::AuthBloc> bloc;

    ~AuthBlocHolder()
    {
        if (bloc)
            bloc->close();
        bloc.reset();
    }
};

template<class UseCase>
void registerAccountUseCase(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<UseCase>([r] {
        std::shared_ptr<auth::AccountRepository> repository
            = registeredAs<auth::AccountRepository>(r->get<auth::AuthRepository>());
        return keepingDependencies(std::make_unique<UseCase>(*repository), repository);
    });
}

} // namespace

QCoro::Task<> authInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    if (!registry.isRegistered<core::EventBus>())
        registry.registerSingleton<core::EventBus>(
            std::shared_ptr<core::EventBus>(&core::EventBus::instance(), [](core::EventBus *) {}));
    if (!registry.isRegistered<core::SessionChangeService>())
        registry.registerLazySingleton<core::SessionChangeService>(
            [] { return std::make_shared<core::SessionChangeService>(); });

    registry.registerLazySingleton<auth::SessionConfigService>([r] {
        auto client = r->get<store::BackendClient>();
        auto local = r->get<core::AuthLocalSessionDataSource>();
        auto remote = std::make_shared<auth::BackendSessionConfigRemote>(*client);
        return keepingDependencies(
            std::make_unique<auth::SessionConfigService>(*remote, *local, core::Clock::system()), remote, client,
            local);
    });

    {
        auto client = registry.get<store::BackendClient>();
        auto local = registry.get<core::AuthLocalSessionDataSource>();
        auto config = registry.get<auth::SessionConfigService>();
        auto secure = registry.get<core::SecureStorage>();
        auto deviceSource = std::make_shared<core::SystemDeviceInformationSource>();
        auto device = keepingDependencies(
            std::make_unique<core::DeviceUtils>(*secure, *deviceSource), secure, deviceSource);
        registry.registerSingleton<auth::AuthRemoteSessionDataSource>(
            keepingDependencies<auth::AuthRemoteSessionDataSource>(
                std::make_unique<auth::AuthRemoteSessionDataSourceImpl>(
                    *client, *local, *config, *device, core::Clock::system()),
                client, local, config, device));
    }
    {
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
            std::make_unique<auth::HandleSuccessfulLogin>(*session, *bus, core::Clock::system()), session, bus);
    });
    registry.registerLazySingleton<auth::CheckSessionTimeout>([r] {
        auto local = r->get<core::AuthLocalSessionDataSource>();
        auto config = r->get<auth::SessionConfigService>();
        return keepingDependencies(
            std::make_unique<auth::CheckSessionTimeout>(*local, *config, core::Clock::system()), local, config);
    });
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
        auto realtime
            = keepingDependencies(std::make_unique<store::RealtimeClient>(*client, core::Clock::system()), client);
        return keepingDependencies(
            std::make_unique<auth::UserRealtimeService>(*realtime, core::Clock::system()), realtime);
    });
    registry.registerLazySingleton<auth::HandleSessionTimeout>([r] {
        auto local = r->get<core::AuthLocalSessionDataSource>();
        auto session = r->get<core::UserSession>();
        auto bus = r->get<core::EventBus>();
        return keepingDependencies(
            std::make_unique<auth::HandleSessionTimeout>(*local, *session, *bus, core::Clock::system()), local,
            session, bus);
    });

    googleSignInInitializeDependencies(registry);

    auto holder = std::make_shared<AuthBlocHolder>();
    holder->repository = registry.get<auth::AuthRepository>();
    holder->loginUser = std::make_unique<auth::LoginUser>(*holder->repository);
    holder->logoutUser = std::make_unique<auth::LogoutUser>(*holder->repository);
    holder->getCurrentUser = std::make_unique<auth::GetCurrentUser>(*holder->repository);
    auto accountRepository = registeredAs<auth::AccountRepository>(holder->repository);
    holder->signupUser = std::make_unique<auth::SignupUser>(*accountRepository);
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
    auto store = featureStore(registry);
    holder->accounts = std::make_unique<auth::AccountUseCases>(
        auth::AccountUseCases {*holder->signupUser, *verifyEmail, *resend, *checkStatus, *setPassword,
            *forgot, *reset, *changePassword, *changeEmail, *verifyChange});
    holder->kept = {refresh, handleLogin, checkTimeout, handleTimeout, watch, local, session, bus,
        sessionChanges, verifyEmail, resend, checkStatus, setPassword, forgot, reset, changePassword,
        changeEmail, verifyChange, accountRepository, google, store};
    store::VadarRepository *storePointer = store.get();
    auth::AuthBlocDependencies dependencies {*holder->loginUser, *holder->logoutUser, *holder->getCurrentUser,
        *refresh, *handleLogin, *checkTimeout, *handleTimeout, *watch, *local, *session, *bus,
        *sessionChanges, core::Clock::system(),
        [storePointer]() -> QCoro::Task<bool> { co_return storePointer->queue().count() > 0; },
        holder->accounts.get(), google.get()};
    holder->bloc = std::make_unique<auth::AuthBloc>(std::move(dependencies));
    auth::AuthBloc *bloc = holder->bloc.get();
    registry.registerSingleton<auth::AuthBloc>(std::shared_ptr<auth::AuthBloc>(std::move(holder), bloc));
    co_return;
}

// --- 3. guest account ---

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

// --- 4. property ---

QCoro::Task<> propertyInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    {
        auto client = registry.get<store::BackendClient>();
        registry.registerSingleton<properties::PropertyDataSource>(
            keepingDependencies<properties::PropertyDataSource>(
                std::make_unique<properties::PropertyRemoteDataSourceImpl>(*client), client),
            QStringLiteral("remote"));
    }
    {
        auto store = featureStore(registry);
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
        auto store = featureStore(registry);
        auto session = registry.get<core::UserSession>();
        registry.registerSingleton<properties::PropertyLogRepository>(
            keepingDependencies<properties::PropertyLogRepository>(
                std::make_unique<properties::PropertyLogRepositoryImpl>(*store, *session), store, session));
    }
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
    co_return;
}

// --- 5. public listing ---

QCoro::Task<> publicListingInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<public_listing::PublicListingRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        return keepingDependencies<public_listing::PublicListingRemoteDataSource>(
            std::make_unique<public_listing::SupabasePublicListingRemoteDataSource>(*client), client);
    });
    registry.registerLazySingleton<public_listing::PublicListingMediaDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        auto session = r->get<core::UserSession>();
        return keepingDependencies<public_listing::PublicListingMediaDataSource>(
            std::make_unique<public_listing::SupabasePublicListingMediaDataSource>(
                *client, *session, store::StorePaths::mediaFolders()),
            client, session);
    });
    registry.registerLazySingleton<public_listing::PublicListingRepository>([r] {
        auto remote = r->get<public_listing::PublicListingRemoteDataSource>();
        auto media = r->get<public_listing::PublicListingMediaDataSource>();
        auto session = r->get<core::UserSession>();
        auto store = featureStore(*r);
        auto listingProperties = keepingDependencies<public_listing::ListingPropertyStore>(
            std::make_unique<public_listing::VadarListingPropertyStore>(*store), store);
        return keepingDependencies<public_listing::PublicListingRepository>(
            std::make_unique<public_listing::PublicListingRepositoryImpl>(*remote, *media, *session,
                *listingProperties, core::Clock::system(), &core::DataChangeNotifier::instance()),
            remote, media, session, listingProperties);
    });
    registry.registerFactory<public_listing::PublicListingCubit>([r] {
        auto repository = r->get<public_listing::PublicListingRepository>();
        return keepingDependencies(
            std::make_unique<public_listing::PublicListingCubit>(*repository), repository);
    });
    co_return;
}

// --- 6. lease ---

QCoro::Task<> leaseInitializeDependencies(core::ServiceRegistry &registry)
{
    {
        auto client = registry.get<store::BackendClient>();
        registry.registerSingleton<lease::LeaseRemoteDataSourceImpl>(
            keepingDependencies(std::make_unique<lease::LeaseRemoteDataSourceImpl>(*client), client),
            QStringLiteral("remote"));
    }
    {
        auto session = registry.get<core::UserSession>();
        auto store = featureStore(registry);
        auto readSide = registry.get<lease::LeaseReadSide>();
        registry.registerSingleton<lease::LeaseRepositoryImpl>(
            keepingDependencies(std::make_unique<lease::LeaseRepositoryImpl>(*session, *store, *readSide),
                session, store, readSide));
    }
    co_return;
}

// --- 7. settings ---

QCoro::Task<> settingsInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<core::CountryService>([] { return std::make_shared<core::CountryService>(); });
    registry.registerLazySingleton<core::CurrencyService>([] { return std::make_shared<core::CurrencyService>(); });
    registry.registerLazySingleton<settings::SettingsLocalDataSource>([r] {
        auto preferences = r->get<core::PreferencesStore>();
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
        settings::SettingsRepository *reader = repository.get();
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
    registry.registerFactoryWithParam<settings::SettingsBloc, std::optional<QString>>(
        [r](std::optional<QString> countryCode) {
            auto countries = r->get<core::CountryService>();
            auto getSettings = r->get<settings::GetSettings>();
            auto updateSettings = r->get<settings::UpdateSettings>();
            auto session = r->get<core::UserSession>();
            auto local = r->get<core::AuthLocalSessionDataSource>();
            settings::SettingsBlocServices services;
            core::CountryService *countryService = countries.get();
            services.countryByCode
                = [countryService](const QString &code) { return countryService->getCountryByCode(code); };
            // The reminders re-plan through the notification handler, made when first needed.
            services.requestNotificationRefresh
                = [r] { r->get<notifications::NotificationEventHandler>()->requestRefresh(); };
            services.scheduleDueNotifications = [r]() -> QCoro::Task<> {
                std::shared_ptr<notifications::ScheduleDueNotificationsUseCase> schedule
                    = r->get<notifications::ScheduleDueNotificationsUseCase>();
                co_await schedule->call();
            };
            services.cancelAllNotifications = [r]() -> QCoro::Task<> {
                std::shared_ptr<notifications::CancelAllNotificationsUseCase> cancel
                    = r->get<notifications::CancelAllNotificationsUseCase>();
                co_await cancel->call();
            };
            return keepingDependencies(
                std::make_unique<settings::SettingsBloc>(std::move(services), *getSettings,
                    std::move(countryCode), *local, *updateSettings, *session),
                countries, getSettings, updateSettings, session, local);
        });
    co_return;
}

// --- 8. notifications ---

QCoro::Task<> notificationInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<notifications::NotificationService>([] {
        auto plugin = std::make_shared<notifications::FreedesktopNotificationPlugin>(core::Clock::system());
        return keepingDependencies(
            std::make_unique<notifications::NotificationService>(*plugin, core::Clock::system()), plugin);
    });
    registry.registerLazySingleton<notifications::VadarModelLeaseNotificationSource>([r] {
        auto store = featureStore(*r);
        auto session = r->get<core::UserSession>();
        return keepingDependencies(
            std::make_unique<notifications::VadarModelLeaseNotificationSource>(*store, *session), store,
            session);
    });
    registry.registerLazySingleton<notifications::LeaseNotificationSource>([r] {
        auto store = featureStore(*r);
        auto session = r->get<core::UserSession>();
        std::shared_ptr<notifications::LeaseNotificationSource> fallback
            = r->get<notifications::VadarModelLeaseNotificationSource>();
        return keepingDependencies<notifications::LeaseNotificationSource>(
            std::make_unique<notifications::VadarLeaseNotificationSource>(
                store->database(), *session, fallback),
            store, session);
    });
    registry.registerLazySingleton<notifications::NotificationRepository>([r] {
        auto service = r->get<notifications::NotificationService>();
        auto source = r->get<notifications::LeaseNotificationSource>();
        auto repository = r->get<settings::SettingsRepository>();
        auto reminderSettings = keepingDependencies<notifications::NotificationSettingsSource>(
            std::make_unique<notifications::SettingsNotificationSource>(*repository), repository);
        return keepingDependencies<notifications::NotificationRepository>(
            std::make_unique<notifications::NotificationRepositoryImpl>(
                *service, source, reminderSettings, core::Clock::system()),
            service);
    });
    registry.registerLazySingleton<notifications::ScheduleDueNotificationsUseCase>([r] {
        return std::make_shared<notifications::ScheduleDueNotificationsUseCase>(
            r->get<notifications::NotificationRepository>());
    });
    registry.registerLazySingleton<notifications::CancelAllNotificationsUseCase>([r] {
        return std::make_shared<notifications::CancelAllNotificationsUseCase>(
            r->get<notifications::NotificationRepository>());
    });
    registry.registerLazySingleton<notifications::InitializeNotificationsUseCase>([r] {
        return std::make_shared<notifications::InitializeNotificationsUseCase>(
            r->get<notifications::NotificationRepository>());
    });
    registry.registerLazySingleton<notifications::NotificationEventHandler>([r] {
        auto bus = r->get<core::EventBus>();
        return keepingDependencies(
            std::make_unique<notifications::NotificationEventHandler>(
                r->get<notifications::ScheduleDueNotificationsUseCase>(),
                r->get<notifications::CancelAllNotificationsUseCase>(), *bus, core::DataChangeNotifier::instance()),
            bus);
    });
    co_return;
}

// --- 9. team ---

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

// --- 10. user ---

QCoro::Task<> userInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<users::UserRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        return keepingDependencies<users::UserRemoteDataSource>(
            std::make_unique<users::UserRemoteDataSourceImpl>(*client), client);
    });
    registry.registerLazySingleton<users::UserRepository>([r] {
        auto remote = r->get<users::UserRemoteDataSource>();
        return keepingDependencies<users::UserRepository>(
            std::make_unique<users::UserRepositoryImpl>(*remote), remote);
    });
    registry.registerLazySingleton<users::UpdateUserUseCase>([r] {
        auto repository = r->get<users::UserRepository>();
        return keepingDependencies(std::make_unique<users::UpdateUserUseCase>(*repository), repository);
    });
    registry.registerFactory<users::UserBloc>([r] {
        auto update = r->get<users::UpdateUserUseCase>();
        auto bus = r->get<core::EventBus>();
        return keepingDependencies(std::make_unique<users::UserBloc>(*update, *bus), update, bus);
    });
    co_return;
}

// --- 11. ads ---

QCoro::Task<> adsInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<ads::AdRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        auto preferences = r->get<core::PreferencesStore>();
        return keepingDependencies<ads::AdRemoteDataSource>(
            std::make_unique<ads::AdRemoteDataSourceImpl>(*client, *preferences), client, preferences);
    });
    auto source = registry.get<ads::AdRemoteDataSource>();
    auto session = registry.get<core::UserSession>();
    // The interstitial service needs the ad viewer of the shell; it registers with the shell.
    registry.registerSingleton<ads::BannerAdService>(
        keepingDependencies(std::make_unique<ads::BannerAdService>(*source, *session), source, session));
    registry.registerSingleton<ads::StartupAdService>(
        keepingDependencies(std::make_unique<ads::StartupAdService>(*source, *session), source, session));
    ads::AdRemoteDataSource *fetcher = source.get();
    ads::NativeAdsService::FetchOperation fetch = [fetcher] { return fetcher->fetchActiveNativeAds(); };
    registry.registerSingleton<ads::NativeAdsService>(keepingDependencies(
        std::make_unique<ads::NativeAdsService>(std::move(fetch), *session), source, session));
    co_return;
}

// --- 12. app version ---

QCoro::Task<> appVersionInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<app_version::AppVersionRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        return keepingDependencies<app_version::AppVersionRemoteDataSource>(
            std::make_unique<app_version::AppVersionRemoteDataSourceImpl>(*client), client);
    });
    registry.registerLazySingleton<app_version::AppVersionRepository>([r] {
        auto remote = r->get<app_version::AppVersionRemoteDataSource>();
        return keepingDependencies<app_version::AppVersionRepository>(
            std::make_unique<app_version::AppVersionRepositoryImpl>(*remote), remote);
    });
    registry.registerLazySingleton<app_version::CheckAppVersionUseCase>([r] {
        auto repository = r->get<app_version::AppVersionRepository>();
        return keepingDependencies(std::make_unique<app_version::CheckAppVersionUseCase>(
                                       *repository, app_version::currentPackageInfo),
            repository);
    });
    co_return;
}

// --- 13. access control ---

QCoro::Task<> accessControlInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    {
        auto client = registry.get<store::BackendClient>();
        registry.registerSingleton<access_control::AccessControlRemoteDataSource>(
            keepingDependencies<access_control::AccessControlRemoteDataSource>(
                std::make_unique<access_control::AccessControlRemoteDataSourceImpl>(*client), client));
    }
    {
        auto remote = registry.get<access_control::AccessControlRemoteDataSource>();
        auto store = featureStore(registry);
        auto session = registry.get<core::UserSession>();
        registry.registerSingleton<access_control::AccessControlRepository>(
            keepingDependencies<access_control::AccessControlRepository>(
                std::make_unique<access_control::AccessControlRepositoryImpl>(*remote, *store, *session),
                remote, store, session));
    }
    const auto useCase = [r]<class UseCase>(std::type_identity<UseCase>) {
        r->registerLazySingleton<UseCase>([r] {
            auto repository = r->get<access_control::AccessControlRepository>();
            return keepingDependencies(std::make_unique<UseCase>(*repository), repository);
        });
    };
    useCase(std::type_identity<access_control::GetUserAccessRightsUseCase> {});
    useCase(std::type_identity<access_control::GrantUserAccessUseCase> {});
    useCase(std::type_identity<access_control::RevokeUserAccessUseCase> {});
    useCase(std::type_identity<access_control::GetAllAccessGrantsForTeamUseCase> {});
    registry.registerFactory<access_control::AccessControlBloc>([r] {
        auto rights = r->get<access_control::GetUserAccessRightsUseCase>();
        auto grant = r->get<access_control::GrantUserAccessUseCase>();
        auto revoke = r->get<access_control::RevokeUserAccessUseCase>();
        auto team = r->get<access_control::GetAllAccessGrantsForTeamUseCase>();
        auto session = r->get<core::UserSession>();
        return keepingDependencies(
            std::make_unique<access_control::AccessControlBloc>(*rights, *grant, *revoke, *team, *session),
            rights, grant, revoke, team, session);
    });
    co_return;
}

// --- 14. backup ---

namespace {

// The backup repository with the projection hooks and the import lock it was built on.
struct BackupRepositoryParts {
    std::shared_ptr<pms::PmsProjectionService> projection;
    backup::PmsImportProjectionWork work;
    core::AsyncLock importLock;
    explicit BackupRepositoryParts(std::shared_ptr<pms::PmsProjectionService> service)
        : projection(std::move(service)), work(*projection)
    {
    }
};

QCoro::Task<core::Result<void>> backupEnsureImportedDataReady(
    core::ServiceRegistry *registry, backup::ImportProgressReceiver onProgress)
{
    std::shared_ptr<core::UserSession> session = registry->get<core::UserSession>();
    const std::shared_ptr<const core::User> user = session->user();
    if (!user)
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Import session ended")));
    const QString userId = user->userId;
    if (onProgress)
        onProgress(backup::ImportProgress {
            backup::ImportStage::finalizing, QStringLiteral("Indexing imported properties…"), 0, 0});
    std::shared_ptr<pms::PmsProjectionService> projection = registry->get<pms::PmsProjectionService>();
    co_await projection->ensureOwnerReady(userId);
    co_await projection->ensureReminderReady(userId);
    const std::shared_ptr<const core::User> now = session->user();
    if (!now || now->userId != userId)
        co_return std::unexpected(core::Failure::generic(QStringLiteral("Import session changed")));
    co_return core::Result<void> {};
}

QCoro::Task<std::optional<QString>> pickBackupFileFromDialog()
{
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QString(), QString(), QStringLiteral("Backups (*.json *.ndjson)"));
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<> backupNextFrame()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(16);
    co_await timer;
}

} // namespace

QCoro::Task<> backupInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<backup::BackupRepository>([r] {
        auto store = featureStore(*r);
        auto session = r->get<core::UserSession>();
        auto parts = std::make_shared<BackupRepositoryParts>(r->get<pms::PmsProjectionService>());
        return keepingDependencies<backup::BackupRepository>(
            std::make_unique<backup::BackupRepositoryImpl>(*store, *session, &parts->work, parts->importLock),
            store, session, parts);
    });
    registry.registerLazySingleton<backup::ExportBackupUseCase>([r] {
        auto repository = r->get<backup::BackupRepository>();
        return keepingDependencies(std::make_unique<backup::ExportBackupUseCase>(*repository), repository);
    });
    registry.registerLazySingleton<backup::ImportBackupUseCase>([r] {
        auto repository = r->get<backup::BackupRepository>();
        return keepingDependencies(std::make_unique<backup::ImportBackupUseCase>(*repository), repository);
    });
    registry.registerFactory<backup::BackupBloc>([r] {
        auto repository = r->get<backup::BackupRepository>();
        auto exportBackup = r->get<backup::ExportBackupUseCase>();
        auto importBackup = r->get<backup::ImportBackupUseCase>();
        auto spreadsheets = std::make_shared<backup::SpreadsheetImportReader>();
        backup::BackupBloc::Dependencies dependencies;
        dependencies.repository = repository.get();
        dependencies.exportBackup = exportBackup.get();
        dependencies.importBackup = importBackup.get();
        dependencies.spreadsheets = spreadsheets.get();
        dependencies.ensureImportedDataReady = [r](backup::ImportProgressReceiver onProgress) {
            return backupEnsureImportedDataReady(r, std::move(onProgress));
        };
        dependencies.notifier = &core::DataChangeNotifier::instance();
        dependencies.pickBackupFile = pickBackupFileFromDialog;
        dependencies.nextFrame = backupNextFrame;
        dependencies.clock = &core::Clock::system();
        return keepingDependencies(std::make_unique<backup::BackupBloc>(std::move(dependencies)), repository,
            exportBackup, importBackup, spreadsheets);
    });
    co_return;
}

// --- 15. sync ---

void syncInitializeDependencies(core::ServiceRegistry &registry)
{
    auto store = featureStore(registry);
    auto session = registry.get<core::UserSession>();
    auto client = registry.get<store::BackendClient>();
    auto propertyFiles = registeredAs<store::SyncPropertyFiles>(
        registry.get<properties::PropertyDataSource>(QStringLiteral("remote")));
    auto leaseFiles = registry.get<lease::LeaseRemoteDataSourceImpl>(QStringLiteral("remote"));
    store::SyncEngineSettings engineSettings;
    engineSettings.mediaFolders = store::StorePaths::mediaFolders();
    auto engine = keepingDependencies(std::make_unique<store::VadarSyncEngine>(*store, *client, *session,
                                          *propertyFiles, *leaseFiles, core::Clock::system(), engineSettings),
        store, session, client, propertyFiles, leaseFiles);
    registry.registerSingleton<SyncRepository>(keepingDependencies<SyncRepository>(
        std::make_unique<SyncRepositoryImpl>(*store, *engine), store, engine));
    auto repository = registry.get<SyncRepository>();
    registry.registerSingleton<SyncAllUseCase>(std::make_shared<SyncAllUseCase>(*repository));
    registry.registerSingleton<ClearQueueUseCase>(std::make_shared<ClearQueueUseCase>(*repository));
    registry.registerSingleton<GetPendingSyncCountUseCase>(
        std::make_shared<GetPendingSyncCountUseCase>(*repository));
    registry.registerSingleton<HasPendingSyncUseCase>(std::make_shared<HasPendingSyncUseCase>(*repository));
    registry.registerSingleton<RequeueAllDataUseCase>(std::make_shared<RequeueAllDataUseCase>(*repository));
    registry.registerSingleton<QuarantineQueueUseCase>(std::make_shared<QuarantineQueueUseCase>(*repository));
    registry.registerSingleton<RestoreQueueUseCase>(std::make_shared<RestoreQueueUseCase>(*repository));
    registry.registerSingleton<SyncBloc>(keepingDependencies(
        std::make_unique<SyncBloc>(*registry.get<SyncAllUseCase>(), *registry.get<ClearQueueUseCase>(),
            *registry.get<RequeueAllDataUseCase>(), *registry.get<QuarantineQueueUseCase>(),
            *registry.get<RestoreQueueUseCase>(), core::DataChangeNotifier::instance()),
        repository));
}

// --- 16. total summary ---

QCoro::Task<> totalSummaryInitializeDependencies(core::ServiceRegistry &registry)
{
    auto readSide = registry.get<summary::SummaryReadSide>();
    auto session = registry.get<core::UserSession>();
    registry.registerSingleton<summary::TotalSummaryRepository>(
        keepingDependencies<summary::TotalSummaryRepository>(
            std::make_unique<summary::SummaryCountTotalsRepositoryImpl>(*readSide, *session), readSide,
            session));
    auto repository = registry.get<summary::TotalSummaryRepository>();
    registry.registerSingleton<summary::GetTotalSummaryCountsUseCase>(keepingDependencies(
        std::make_unique<summary::GetTotalSummaryCountsUseCase>(*repository), repository));
    auto useCase = registry.get<summary::GetTotalSummaryCountsUseCase>();
    registry.registerSingleton<summary::TotalSummaryBloc>(keepingDependencies(
        std::make_unique<summary::TotalSummaryBloc>(*useCase, *session, core::DataChangeNotifier::instance()),
        useCase, session));
    co_return;
}

// --- 17. summary ---

QCoro::Task<> summaryInitializeDependencies(core::ServiceRegistry &registry)
{
    auto readSide = registry.get<summary::SummaryReadSide>();
    auto session = registry.get<core::UserSession>();
    registry.registerSingleton<summary::SummaryRepository>(keepingDependencies<summary::SummaryRepository>(
        std::make_unique<summary::SummaryCountsRepositoryImpl>(*readSide, *session), readSide, session));
    auto repository = registry.get<summary::SummaryRepository>();
    registry.registerSingleton<summary::GetSummaryCountsUseCase>(
        keepingDependencies(std::make_unique<summary::GetSummaryCountsUseCase>(*repository), repository));
    auto useCase = registry.get<summary::GetSummaryCountsUseCase>();
    auto bus = registry.get<core::EventBus>();
    registry.registerSingleton<summary::SummaryBloc>(keepingDependencies(
        std::make_unique<summary::SummaryBloc>(*useCase, *session, core::DataChangeNotifier::instance(), *bus),
        useCase, session, bus));
    co_return;
}

QCoro::Task<> featureInitializeDependencies(core::ServiceRegistry &registry)
{
    readModelInitializeDependencies(registry);
    co_await authInitializeDependencies(registry);
    co_await guestAccountInitializeDependencies(registry);
    co_await propertyInitializeDependencies(registry);
    co_await publicListingInitializeDependencies(registry);
    co_await leaseInitializeDependencies(registry);
    co_await settingsInitializeDependencies(registry);
    co_await notificationInitializeDependencies(registry);
    co_await teamInitializeDependencies(registry);
    co_await userInitializeDependencies(registry);
    co_await adsInitializeDependencies(registry);
    co_await appVersionInitializeDependencies(registry);
    co_await accessControlInitializeDependencies(registry);
    co_await backupInitializeDependencies(registry);
    syncInitializeDependencies(registry);
    co_await totalSummaryInitializeDependencies(registry);
    co_await summaryInitializeDependencies(registry);
}

} // namespace home
