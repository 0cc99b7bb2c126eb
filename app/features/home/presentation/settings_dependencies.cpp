/*
 * Fills the service registry for the settings and notifications features. Nothing is built during
 * the two calls: the entries are lazy singletons and one factory with a parameter, which look up
 * their dependencies when they run. The features refer to each other, as the settings bloc
 * triggers notification use cases and the notification repository reads the settings repository,
 * so either function may run first, but both must have run before those paths are used. Objects
 * built on references are wrapped by keepingDependencies; those that take shared pointers are
 * handed them directly.
 */
#include "features/home/presentation/feature_dependencies.h"

#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/preferences_store.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/currency_service.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user_session.h"
#include "features/home/presentation/registration_support.h"
#include "features/notifications/data/freedesktop_notification_plugin.h"
#include "features/notifications/data/notification_compute_scheduler.h"
#include "features/notifications/data/notification_repository_impl.h"
#include "features/notifications/data/notification_service.h"
#include "features/notifications/data/settings_notification_source.h"
#include "features/notifications/data/vadar_lease_notification_source.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/settings/data/settings_local_data_source.h"
#include "features/settings/data/settings_repository_impl.h"
#include "features/settings/presentation/settings_bloc.h"

namespace home {

// --- 7. settings ---

QCoro::Task<> settingsInitializeDependencies(core::ServiceRegistry &registry)
{
    // Copied into the factories and also into callbacks the settings bloc carries with it, so the
    // registry must outlive those blocs and not just the registration.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<core::CountryService>([] { return std::make_shared<core::CountryService>(); });
    registry.registerLazySingleton<core::CurrencyService>([] { return std::make_shared<core::CurrencyService>(); });
    registry.registerLazySingleton<settings::SettingsLocalDataSource>([r] {
        auto preferences = r->get<core::PreferencesStore>();
        return keepingDependencies<settings::SettingsLocalDataSource>(
            std::make_unique<settings::SettingsLocalDataSourceImpl>(*preferences), preferences);
    });
    // The chain is preferences store, local data source, repository, and each level keeps the one
    // below it alive. Reading, updating, currency display and reminders share this one entry.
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
        // A bare pointer is enough for the reader: the service owns the reader, and its deleter
        // releases the repository after the service is gone.
        settings::SettingsRepository *reader = repository.get();
        core::CurrencyExchangeService::SettingsReader readSettings
            = [reader]() -> QCoro::Task<core::CurrencyDisplaySettings> {
            // The settings are read on each call, so a changed currency shows at the next one. The
            // order is base code first, then selected code: stored EUR and CHF give {EUR, CHF}.
            // The capture lives in the lambda and not in the coroutine's frame, so it is read
            // before the suspension, and afterwards just the local copy is used.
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
    // The caller supplies the country code at each request, and an empty optional stands for no
    // code given. The code is moved into the bloc, while the services come from the registry.
    registry.registerFactoryWithParam<settings::SettingsBloc, std::optional<QString>>(
        [r](std::optional<QString> countryCode) {
            auto countries = r->get<core::CountryService>();
            auto getSettings = r->get<settings::GetSettings>();
            auto updateSettings = r->get<settings::UpdateSettings>();
            auto session = r->get<core::UserSession>();
            auto local = r->get<core::AuthLocalSessionDataSource>();
            settings::SettingsBlocServices services;
            // The callback below holds this bare pointer. It stays valid because countries is
            // among the pointers the bloc's deleter keeps.
            core::CountryService *countryService = countries.get();
            services.countryByCode
                = [countryService](const QString &code) { return countryService->getCountryByCode(code); };
            // The reminders re-plan through the notification handler, made when first needed.
            services.requestNotificationRefresh
                = [r] { r->get<notifications::NotificationEventHandler>()->requestRefresh(); };
            // The use case is looked up when the callback runs, so making a settings bloc does not
            // create the notification services. The local shared pointer lies in the coroutine's
            // frame and keeps the use case alive while the call is suspended.
            services.scheduleDueNotifications = [r]() -> QCoro::Task<> {
                std::shared_ptr<notifications::ScheduleDueNotificationsUseCase> schedule
                    = r->get<notifications::ScheduleDueNotificationsUseCase>();
                co_await schedule->call();
            };
            // Built like the callback above: r is read before the first suspension, and the local
            // pointer holds the use case until the call has finished.
            services.cancelAllNotifications = [r]() -> QCoro::Task<> {
                std::shared_ptr<notifications::CancelAllNotificationsUseCase> cancel
                    = r->get<notifications::CancelAllNotificationsUseCase>();
                co_await cancel->call();
            };
            // The kept list names the five objects the bloc uses by reference or bare pointer. The
            // notification use cases are missing from it because the callbacks fetch them anew at
            // each call.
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
        // The plugin has no registry entry; the service refers to it and its deleter is what keeps
        // it alive.
        auto plugin = std::make_shared<notifications::FreedesktopNotificationPlugin>(core::Clock::system());
        return keepingDependencies(
            std::make_unique<notifications::NotificationService>(*plugin, core::Clock::system()), plugin);
    });
    // Registered under its own class, so that the next entry can fetch it as a fallback apart from
    // the interface.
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
        // Asking for the interface here would lead back into this same factory, so the fallback is
        // fetched by its concrete class.
        std::shared_ptr<notifications::LeaseNotificationSource> fallback
            = r->get<notifications::VadarModelLeaseNotificationSource>();
        // The source works on the store's database, hence the store is kept. The fallback is
        // handed over as a shared pointer and is not in the kept list.
        return keepingDependencies<notifications::LeaseNotificationSource>(
            std::make_unique<notifications::VadarLeaseNotificationSource>(
                store->database(), *session, fallback),
            store, session);
    });
    registry.registerLazySingleton<notifications::NotificationRepository>([r] {
        auto service = r->get<notifications::NotificationService>();
        auto source = r->get<notifications::LeaseNotificationSource>();
        auto repository = r->get<settings::SettingsRepository>();
        // An unregistered adapter that offers the stored settings as a NotificationSettingsSource
        // and keeps the settings repository alive.
        auto reminderSettings = keepingDependencies<notifications::NotificationSettingsSource>(
            std::make_unique<notifications::SettingsNotificationSource>(*repository), repository);
        // Only the service is passed by reference and needs keeping; the source and the reminder
        // settings go in as shared pointers.
        return keepingDependencies<notifications::NotificationRepository>(
            std::make_unique<notifications::NotificationRepositoryImpl>(
                *service, source, reminderSettings, core::Clock::system()),
            service);
    });
    // This use case and the next two accept the repository as a shared pointer, so a plain
    // make_shared does without keepingDependencies.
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
    // Until something requests it there is no handler; the settings bloc's refresh callback is one
    // such request. The event bus goes in by reference and is therefore kept, while the use cases
    // are passed as shared pointers.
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

} // namespace home
