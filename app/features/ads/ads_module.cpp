/*
 * Builds the ad services at start-up and puts them in the registry. One remote source feeds all of
 * them, and each also gets the user session, so the source is registered and fetched first. The
 * interstitial and native services are in addition handed to module-wide setters, for code that
 * reaches them without the registry.
 */
#include "features/ads/ads_module.h"

#include "core/preferences_store.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/ads/data/ad_remote_data_source.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/ads/presentation/widgets/native_ad_placement.h"
#include "features/ads/services/banner_ad_service.h"
#include "features/ads/services/interstitial_ad_service.h"
#include "features/ads/services/native_ads_service.h"
#include "store/backend_client.h"

namespace ads {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> adsInitializeDependencies(core::ServiceRegistry &registry)
{
    // The factory may run after this function has returned, so it captures a plain pointer to the
    // registry, which must outlive it.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<ads::AdRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        auto preferences = r->get<core::PreferencesStore>();
        // The source is built on plain references; the two handles are passed along so that what
        // they refer to stays alive with it.
        return keepingDependencies<ads::AdRemoteDataSource>(
            std::make_unique<ads::AdRemoteDataSourceImpl>(*client, *preferences), client, preferences);
    });
    auto source = registry.get<ads::AdRemoteDataSource>();
    auto session = registry.get<core::UserSession>();
    // Full-window ads open over the program's window.
    auto host = std::make_shared<ads::InterstitialAdOverlayHost>();
    auto interstitial = keepingDependencies(
        std::make_unique<ads::InterstitialAdService>(*source, *session, *host), source, session, host);
    // The pointer is taken before the handle is moved into the registry, as the moved handle can
    // no longer be relied on to give it.
    ads::setInterstitialAdService(interstitial.get());
    registry.registerSingleton<ads::InterstitialAdService>(std::move(interstitial));
    registry.registerSingleton<ads::BannerAdService>(
        keepingDependencies(std::make_unique<ads::BannerAdService>(*source, *session), source, session));
    registry.registerSingleton<ads::StartupAdService>(
        keepingDependencies(std::make_unique<ads::StartupAdService>(*source, *session), source, session));
    // The fetch operation holds only this plain pointer. The source handle is therefore among the
    // dependencies passed with the native service below.
    ads::AdRemoteDataSource *fetcher = source.get();
    ads::NativeAdsService::FetchOperation fetch = [fetcher] { return fetcher->fetchActiveNativeAds(); };
    auto native = keepingDependencies(
        std::make_unique<ads::NativeAdsService>(std::move(fetch), *session), source, session);
    // The promotion places of every screen share it.
    ads::setNativeAdsService(native.get());
    registry.registerSingleton<ads::NativeAdsService>(std::move(native));
    // Nothing is awaited here; this statement is what makes the function a coroutine.
    co_return;
}

} // namespace

QCoro::Task<> AdsModule::registerServices(core::ServiceRegistry &registry)
{
    co_await adsInitializeDependencies(registry);
}

} // namespace ads
