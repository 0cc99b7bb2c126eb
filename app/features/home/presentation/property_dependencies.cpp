/*
 * Fills the service registry for the property, public listing, lease and access control features.
 * An object is built on plain references to its dependencies and wrapped by keepingDependencies,
 * whose deleter holds shared pointers to them, so a data source outlives the repository above it,
 * and the repository its use cases and blocs. Property, lease and access control build their data
 * sources and repositories during the call, so the backend client, the session, the store and both
 * read sides must be in the registry beforehand. Lazy entries and factories look theirs up when
 * they run, through a raw registry pointer that must still be valid then.
 */
#include "features/home/presentation/feature_dependencies.h"

#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/session/user_session.h"
#include "features/access_control/data/datasources/access_control_remote_data_source.h"
#include "features/access_control/data/repositories/access_control_repository_impl.h"
#include "features/access_control/domain/usecases/access_control_use_cases.h"
#include "features/access_control/presentation/bloc/access_control_bloc.h"
#include "features/home/presentation/registration_support.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/lease/data/repositories/lease_repository_impl.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "features/properties/data/repositories/property_log_repository_impl.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/domain/usecases/property_use_cases.h"
#include "features/public_listing/data/public_listing_media_data_source.h"
#include "features/public_listing/data/public_listing_remote_data_source.h"
#include "features/public_listing/data/public_listing_repository_impl.h"
#include "features/public_listing/presentation/public_listing_cubit.h"
#include "store/backend_client.h"
#include "store/store_paths.h"

namespace home {

// --- 4. property ---

QCoro::Task<> propertyInitializeDependencies(core::ServiceRegistry &registry)
{
    // The lazy factories below run after this function has returned, so they copy this pointer.
    // With no co_await in the body, and because a QCoro::Task starts at once, the registrations
    // are finished when the call returns.
    core::ServiceRegistry *r = &registry;
    {
        auto client = registry.get<store::BackendClient>();
        // Naming the interface as template argument stores the entry as PropertyDataSource and
        // also deletes it through that type, which therefore needs a virtual destructor. The
        // lookup in the next block has to give the same name, "remote".
        registry.registerSingleton<properties::PropertyDataSource>(
            keepingDependencies<properties::PropertyDataSource>(
                std::make_unique<properties::PropertyRemoteDataSourceImpl>(*client), client),
            QStringLiteral("remote"));
    }
    {
        auto store = featureStore(registry);
        auto remote = registry.get<properties::PropertyDataSource>(QStringLiteral("remote"));
        auto session = registry.get<core::UserSession>();
        // Not registered by this function, so it has to be there before the call; the "remote"
        // entry comes from the block above, which must run first.
        auto readSide = registry.get<properties::PropertyReadSide>();
        // The repository gets the remote source as a bare pointer and the rest as references, and
        // the four shared pointers in its deleter keep them valid. The repository is deleted
        // first, then store, remote, session and read side are released in that order.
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
    // The use case type travels as an empty std::type_identity value, so a plain call can deduce
    // it. The inner factory captures just r and not this local helper, which is gone by the time
    // the factory runs.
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
    // Nothing is built in this function. The first request for the cubit pulls in the repository,
    // and that pulls in both data sources, the session and the store, so the order of the
    // registrations below does not matter.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<public_listing::PublicListingRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        return keepingDependencies<public_listing::PublicListingRemoteDataSource>(
            std::make_unique<public_listing::SupabasePublicListingRemoteDataSource>(*client), client);
    });
    registry.registerLazySingleton<public_listing::PublicListingMediaDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        auto session = r->get<core::UserSession>();
        // The media folders are asked for when the factory runs, not at registration.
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
        // This adapter has no registry entry. It keeps the store and the repository below keeps
        // the adapter, so the store is held through it and is not listed again there.
        auto listingProperties = keepingDependencies<public_listing::ListingPropertyStore>(
            std::make_unique<public_listing::VadarListingPropertyStore>(*store), store);
        return keepingDependencies<public_listing::PublicListingRepository>(
            std::make_unique<public_listing::PublicListingRepositoryImpl>(*remote, *media, *session,
                *listingProperties, core::Clock::system(), &core::DataChangeNotifier::instance()),
            remote, media, session, listingProperties);
    });
    // Registered as a factory, unlike the lazy singletons above. A cubit keeps the repository
    // alive, so the repository cannot go while a cubit still refers to it.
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
        // Stored under the concrete class: without a template argument keepingDependencies deduces
        // the type from the unique pointer. A lookup must name LeaseRemoteDataSourceImpl and
        // "remote".
        registry.registerSingleton<lease::LeaseRemoteDataSourceImpl>(
            keepingDependencies(std::make_unique<lease::LeaseRemoteDataSourceImpl>(*client), client),
            QStringLiteral("remote"));
    }
    {
        auto session = registry.get<core::UserSession>();
        auto store = featureStore(registry);
        // Has to be registered before this call, since the repository is built right here. The
        // repository takes nothing from the block above, so the two blocks do not depend on each
        // other.
        auto readSide = registry.get<lease::LeaseReadSide>();
        registry.registerSingleton<lease::LeaseRepositoryImpl>(
            keepingDependencies(std::make_unique<lease::LeaseRepositoryImpl>(*session, *store, *readSide),
                session, store, readSide));
    }
    co_return;
}

// --- 13. access control ---

QCoro::Task<> accessControlInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    {
        auto client = registry.get<store::BackendClient>();
        // Stored without a name, so the next block finds it by type alone. It has to come first,
        // because the repository is built at once.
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
    // The repository is looked up in the inner factory, so a use case nobody asks for costs no
    // more than its registration.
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
    // The bloc works on references to four use cases and the session. Asking for it creates the
    // use cases not requested before, and its deleter holds these five objects until the bloc is
    // gone.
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

} // namespace home
