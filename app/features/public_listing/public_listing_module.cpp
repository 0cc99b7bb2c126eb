/*
 * Wires up the public listing feature: the registry learns how to build two data sources, the
 * repository over them and the controller on top. Nothing is built here; each builder looks up
 * what it needs when it runs, so the order of the registrations does not matter. Constructors
 * receive their dependencies dereferenced, so the shared owners go to keepingDependencies
 * alongside the new object.
 */
#include "features/public_listing/public_listing_module.h"

#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/public_listing/data/public_listing_media_data_source.h"
#include "features/public_listing/data/public_listing_remote_data_source.h"
#include "features/public_listing/data/public_listing_repository_impl.h"
#include "features/public_listing/presentation/controllers/public_listing_cubit.h"
#include "store/backend_client.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

namespace public_listing {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> publicListingInitializeDependencies(core::ServiceRegistry &registry)
{
    // The builders copy this pointer and run after this coroutine has ended, so the registry
    // itself must outlive them.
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
        auto store = r->get<store::VadarRepository>();
        // This adapter over the store is not registered: it is made for the repository alone,
        // which keeps it as a dependency, as the adapter in turn keeps the store.
        auto listingProperties = keepingDependencies<public_listing::ListingPropertyStore>(
            std::make_unique<public_listing::VadarListingPropertyStore>(*store), store);
        return keepingDependencies<public_listing::PublicListingRepository>(
            std::make_unique<public_listing::PublicListingRepositoryImpl>(*remote, *media, *session,
                *listingProperties, core::Clock::system(), &core::DataChangeNotifier::instance()),
            remote, media, session, listingProperties);
    });
    // A factory, unlike the singletons above: each request gets a controller of its own over the
    // shared repository.
    registry.registerFactory<public_listing::PublicListingCubit>([r] {
        auto repository = r->get<public_listing::PublicListingRepository>();
        return keepingDependencies(
            std::make_unique<public_listing::PublicListingCubit>(*repository), repository);
    });
    // Nothing is awaited above; this statement is what makes the function a coroutine.
    co_return;
}

} // namespace

QCoro::Task<> PublicListingModule::registerServices(core::ServiceRegistry &registry)
{
    co_await publicListingInitializeDependencies(registry);
}

} // namespace public_listing
