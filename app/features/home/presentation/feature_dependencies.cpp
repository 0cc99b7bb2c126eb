/*
 * Builds the list of feature modules and runs their service and route registration, after setting
 * up the read model they can draw on. The projection service sits on the local store, the read
 * repository sits on the projection service, and the pages' query interfaces all resolve to that
 * repository. The local store and the user session must be registered before the services are set
 * up. Service and route registration each create their own modules, so nothing kept inside a
 * module carries over from one to the other.
 */
#include "features/home/presentation/feature_dependencies.h"

#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/access_control/access_control_module.h"
#include "features/ads/ads_module.h"
#include "features/app_version/app_version_module.h"
#include "features/auth/auth_module.h"
#include "features/backup/backup_module.h"
#include "features/dashboard/dashboard_module.h"
#include "features/home/presentation/shell_routes.h"
#include "features/lease/lease_module.h"
#include "features/leasing/leasing_module.h"
#include "features/ledger/ledger_module.h"
#include "features/notifications/notifications_module.h"
#include "features/properties/properties_module.h"
#include "features/public_listing/public_listing_module.h"
#include "features/reminders/reminders_module.h"
#include "features/reports/reports_module.h"
#include "features/settings/settings_module.h"
#include "features/summary/summary_module.h"
#include "features/sync/sync_module.h"
#include "features/tenants/tenants_module.h"
#include "features/users/users_module.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "store/vadar_repository.h"

namespace home {

using core::keepingDependencies;

namespace {

// One interface of the read repository, resolved to the repository itself.
template<class View>
void registerReadView(core::ServiceRegistry &registry)
{
    // An interface that is already registered keeps its registration, so a replacement put in
    // earlier wins. The conversion compiles only if the repository derives from View.
    core::ServiceRegistry *r = &registry;
    if (!registry.isRegistered<View>())
        registry.registerLazySingleton<View>(
            [r]() -> std::shared_ptr<View> { return r->get<pms::PmsReadRepository>(); });
}

} // namespace

// --- 1. read model ---

void readModelInitializeDependencies(core::ServiceRegistry &registry)
{
    // The existing registrations are respected here too. The factories look up their dependencies
    // when they run, so registering them builds neither service yet.
    core::ServiceRegistry *r = &registry;
    if (!registry.isRegistered<pms::PmsProjectionService>())
        registry.registerLazySingleton<pms::PmsProjectionService>([r] {
            std::shared_ptr<store::VadarRepository> store = r->get<store::VadarRepository>();
            return keepingDependencies(std::make_unique<pms::PmsProjectionService>(*store), store);
        });
    if (!registry.isRegistered<pms::PmsReadRepository>())
        registry.registerLazySingleton<pms::PmsReadRepository>([r] {
            std::shared_ptr<pms::PmsProjectionService> projection = r->get<pms::PmsProjectionService>();
            return keepingDependencies(std::make_unique<pms::PmsReadRepository>(*projection), projection);
        });
    // The read repository answers the read sides of the property writes, the lease writes and the
    // counters, and the query interfaces of the pages.
    registerReadView<properties::PropertyReadSide>(registry);
    registerReadView<lease::LeaseReadSide>(registry);
    registerReadView<lease::LeaseLedgerReadSide>(registry);
    registerReadView<summary::SummaryReadSide>(registry);
    registerReadView<properties::PropertyCatalogueQuery>(registry);
    registerReadView<properties::PropertyRecordsQuery>(registry);
    registerReadView<lease::TenantListQuery>(registry);
    registerReadView<lease::TenantDetailsQuery>(registry);
    registerReadView<lease::ReminderQuery>(registry);
    registerReadView<lease::PaymentHistoryQuery>(registry);
    registerReadView<lease::DashboardQuery>(registry);

    // The registrations above are complete even when nobody is signed in; only the scheduling
    // below is left out then.
    const std::shared_ptr<const core::User> user = registry.get<core::UserSession>()->user();
    if (!user)
        return;
    const bool landlord = user->role == core::UserRole::landlord;
    // The read model is scheduled for the workspace's owner, not for whoever signed in. A landlord
    // "o1" gives "o1", a member "u7" created by "o1" also gives "o1", and a member without a
    // creator falls back to "u7".
    const QString owner = landlord ? user->userId : user->createdBy.value_or(user->userId);
    // This get builds the projection service now, and with it resolves the local store.
    registry.get<pms::PmsProjectionService>()->scheduleOwner(owner);
}

// Makes fresh modules on each call. The order of this list is the order in which both services and
// routes are registered, so a module that resolves another's service during registration must
// stand after it.
std::vector<std::unique_ptr<routing::FeatureModule>> appModules()
{
    std::vector<std::unique_ptr<routing::FeatureModule>> modules;
    modules.push_back(std::make_unique<auth::AuthModule>());
    modules.push_back(std::make_unique<properties::PropertiesModule>());
    modules.push_back(std::make_unique<public_listing::PublicListingModule>());
    modules.push_back(std::make_unique<lease::LeaseModule>());
    modules.push_back(std::make_unique<reports::ReportsModule>());
    modules.push_back(std::make_unique<lease::LedgerModule>());
    modules.push_back(std::make_unique<lease::TenantsModule>());
    modules.push_back(std::make_unique<lease::LeasingModule>());
    modules.push_back(std::make_unique<lease::RemindersModule>());
    modules.push_back(std::make_unique<lease::DashboardModule>());
    modules.push_back(std::make_unique<settings::SettingsModule>());
    modules.push_back(std::make_unique<notifications::NotificationsModule>());
    modules.push_back(std::make_unique<users::UsersModule>());
    modules.push_back(std::make_unique<ads::AdsModule>());
    modules.push_back(std::make_unique<app_version::AppVersionModule>());
    modules.push_back(std::make_unique<access_control::AccessControlModule>());
    modules.push_back(std::make_unique<backup::BackupModule>());
    modules.push_back(std::make_unique<SyncModule>());
    modules.push_back(std::make_unique<summary::SummaryModule>());
    return modules;
}

QCoro::Task<> featureInitializeDependencies(core::ServiceRegistry &registry)
{
    readModelInitializeDependencies(registry);
    // The list lives in the coroutine until the loop ends, also across the awaits, and the modules
    // are destroyed after it. Factories they register must therefore not refer back to the module.
    // Each module finishes before the next begins, and an exception leaves the remaining ones
    // unregistered.
    for (const std::unique_ptr<routing::FeatureModule> &module : appModules())
        co_await module->registerServices(registry);
}

// The shell's routes go in before those of the modules. As with the services, the modules are gone
// once the loop ends, so a route must not keep a pointer to its module.
void registerAppRoutes(routing::Router &router)
{
    registerShellRoutes(router);
    for (const std::unique_ptr<routing::FeatureModule> &module : appModules())
        module->registerRoutes(router);
}

} // namespace home
