/*
 * Registers the services of the ads and app version groups. The ad services are built at once,
 * which needs the backend client, the preferences store and the user session to be registered
 * beforehand; the app version chain waits until something asks for it. The constructors take
 * references, so the shared pointers behind them are handed to keepingDependencies together with
 * each new object.
 */
#include "features/home/presentation/feature_dependencies.h"

#include "core/preferences_store.h"
#include "core/session/user_session.h"
#include "features/ads/data/ad_remote_data_source.h"
#include "features/ads/services/banner_ad_service.h"
#include "features/ads/services/interstitial_ad_service.h"
#include "features/ads/services/native_ads_service.h"
#include "features/app_version/data/app_version_remote_data_source.h"
#include "features/app_version/domain/app_version.h"
#include "features/home/presentation/registration_support.h"
#include "store/backend_client.h"

namespace home {

// --- 11. ads ---

QCoro::Task<> adsInitializeDependencies(core::ServiceRegistry &registry)
{
    // The factories keep this pointer and may run after the function has finished, so the registry
    // must outlive them.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<ads::AdRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        auto preferences = r->get<core::PreferencesStore>();
        return keepingDependencies<ads::AdRemoteDataSource>(
            std::make_unique<ads::AdRemoteDataSourceImpl>(*client, *preferences), client, preferences);
    });
    // This first get runs the factory above right away, so the registration has to come before it.
    auto source = registry.get<ads::AdRemoteDataSource>();
    auto session = registry.get<core::UserSession>();
    // The interstitial service needs the ad viewer of the shell; it registers with the shell.
    registry.registerSingleton<ads::BannerAdService>(
        keepingDependencies(std::make_unique<ads::BannerAdService>(*source, *session), source, session));
    registry.registerSingleton<ads::StartupAdService>(
        keepingDependencies(std::make_unique<ads::StartupAdService>(*source, *session), source, session));
    // The fetch operation holds only a raw pointer. That is why source is passed to
    // keepingDependencies below, although the service's constructor does not receive it.
    ads::AdRemoteDataSource *fetcher = source.get();
    ads::NativeAdsService::FetchOperation fetch = [fetcher] { return fetcher->fetchActiveNativeAds(); };
    registry.registerSingleton<ads::NativeAdsService>(keepingDependencies(
        std::make_unique<ads::NativeAdsService>(std::move(fetch), *session), source, session));
    // Nothing is awaited here; this statement is what makes the function a coroutine that yields a
    // finished task.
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
    // Getting the use case pulls in the whole chain: the repository, then the remote source, then
    // the backend client.
    registry.registerLazySingleton<app_version::CheckAppVersionUseCase>([r] {
        auto repository = r->get<app_version::AppVersionRepository>();
        return keepingDependencies(std::make_unique<app_version::CheckAppVersionUseCase>(
                                       *repository, app_version::currentPackageInfo),
            repository);
    });
    co_return;
}

} // namespace home
