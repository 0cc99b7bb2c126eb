/*
 * Registers the object graph behind the rent reminders as lazy singletons. Asking for the event
 * handler or a use case pulls in the notification repository, which in turn pulls in the desktop
 * notification service, the lease source and the reminder settings. The store, session, settings
 * repository and event bus are fetched from the same registry but not registered here, so they
 * must be there before the first lookup that needs them. Where a constructor takes a plain
 * reference, keepingDependencies receives the owning shared pointer too, so that the referenced
 * object lives as long as its user.
 */
#include "features/notifications/notifications_module.h"

#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/notifications/data/freedesktop_notification_plugin.h"
#include "features/notifications/data/notification_compute_scheduler.h"
#include "features/notifications/data/notification_repository_impl.h"
#include "features/notifications/data/notification_service.h"
#include "features/notifications/data/settings_notification_source.h"
#include "features/notifications/data/vadar_lease_notification_source.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/settings/domain/settings_repository.h"
#include "store/vadar_repository.h"

namespace notifications {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> notificationInitializeDependencies(core::ServiceRegistry &registry)
{
    // The factories run after this coroutine has ended, so they copy the registry's address; the
    // registry must outlive each call to them.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<notifications::NotificationService>([] {
        // The plugin is not registered itself; the service takes it by reference and the pointer
        // handed over below keeps it alive.
        auto plugin = std::make_shared<notifications::FreedesktopNotificationPlugin>(core::Clock::system());
        return keepingDependencies(
            std::make_unique<notifications::NotificationService>(*plugin, core::Clock::system()), plugin);
    });
    // Registered under its concrete type so that the next factory can fetch it as the fallback
    // without asking for LeaseNotificationSource, which would lead back to itself.
    registry.registerLazySingleton<notifications::VadarModelLeaseNotificationSource>([r] {
        auto store = r->get<store::VadarRepository>();
        auto session = r->get<core::UserSession>();
        return keepingDependencies(
            std::make_unique<notifications::VadarModelLeaseNotificationSource>(*store, *session), store,
            session);
    });
    registry.registerLazySingleton<notifications::LeaseNotificationSource>([r] {
        auto store = r->get<store::VadarRepository>();
        auto session = r->get<core::UserSession>();
        std::shared_ptr<notifications::LeaseNotificationSource> fallback
            = r->get<notifications::VadarModelLeaseNotificationSource>();
        // The fallback is passed as a shared pointer and needs no further owner. The store must be
        // kept, since the source works on the database obtained from it.
        return keepingDependencies<notifications::LeaseNotificationSource>(
            std::make_unique<notifications::VadarLeaseNotificationSource>(
                store->database(), *session, fallback),
            store, session);
    });
    registry.registerLazySingleton<notifications::NotificationRepository>([r] {
        auto service = r->get<notifications::NotificationService>();
        auto source = r->get<notifications::LeaseNotificationSource>();
        auto repository = r->get<settings::SettingsRepository>();
        // This adapter holds the settings repository by reference and is given its owner here, so
        // the factory's final call lists only the service.
        auto reminderSettings = keepingDependencies<notifications::NotificationSettingsSource>(
            std::make_unique<notifications::SettingsNotificationSource>(*repository), repository);
        return keepingDependencies<notifications::NotificationRepository>(
            std::make_unique<notifications::NotificationRepositoryImpl>(
                *service, source, reminderSettings, core::Clock::system()),
            service);
    });
    // The use cases take the repository as a shared pointer, so plain make_shared is enough, and
    // all three work on the same instance.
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
    // Registering does not build the handler; it comes into being at the first lookup, together
    // with its use cases and the repository under them.
    registry.registerLazySingleton<notifications::NotificationEventHandler>([r] {
        auto bus = r->get<core::EventBus>();
        return keepingDependencies(std::make_unique<notifications::NotificationEventHandler>(
                                       r->get<notifications::ScheduleDueNotificationsUseCase>(),
                                       r->get<notifications::CancelAllNotificationsUseCase>(), *bus,
                                       core::DataChangeNotifier::instance()),
            bus);
    });
    // Nothing is awaited, so this statement is what makes the function a coroutine.
    co_return;
}

} // namespace

QCoro::Task<> NotificationsModule::registerServices(core::ServiceRegistry &registry)
{
    co_await notificationInitializeDependencies(registry);
}

} // namespace notifications
