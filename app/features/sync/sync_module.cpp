/*
 * Builds the sync feature's objects and puts them in the service registry. The order follows the
 * dependencies: shared services are fetched, the engine is built on them, the repository on the
 * engine, the use cases on the repository and the controller on the use cases. Most constructors
 * take plain references, so much of the code is about ownership: shared pointers are handed along
 * to keep the referenced objects alive.
 */
#include "features/sync/sync_module.h"

#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/registration_support.h"
#include "core/session/user_session.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "features/sync/data/repositories/sync_repository_impl.h"
#include "features/sync/data/vadar_sync_engine.h"
#include "features/sync/domain/usecases/sync_use_cases.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "store/backend_client.h"
#include "store/store_paths.h"
#include "store/vadar_repository.h"

#include <memory>
#include <tuple>

using core::keepingDependencies;
using core::registeredAs;

namespace {

// The fetched pointers are dereferenced without a check, so the store, the session, the client and
// both "remote" data sources must be registered before this runs.
void syncInitializeDependencies(core::ServiceRegistry &registry)
{
    auto store = registry.get<store::VadarRepository>();
    auto session = registry.get<core::UserSession>();
    auto client = registry.get<store::BackendClient>();
    auto propertyFiles = registeredAs<store::SyncPropertyFiles>(
        registry.get<properties::PropertyDataSource>(QStringLiteral("remote")));
    // Fetched by its concrete type, which converts to SyncLeaseFiles when passed to the engine;
    // the property source is fetched by its interface and so needs registeredAs.
    auto leaseFiles = registry.get<lease::LeaseRemoteDataSourceImpl>(QStringLiteral("remote"));
    store::SyncEngineSettings engineSettings;
    engineSettings.mediaFolders = store::StorePaths::mediaFolders();
    auto engine = std::make_shared<store::VadarSyncEngine>(
        *store, *client, *session, *propertyFiles, *leaseFiles, core::Clock::system(), engineSettings);
    // The engine stores references, so it also gets one owner for all five services. The shared
    // pointer to const void still destroys the tuple properly, which releases the five pointers
    // together.
    engine->keepUntilRunsEnd(std::make_shared<std::tuple<decltype(store), decltype(session), decltype(client),
            decltype(propertyFiles), decltype(leaseFiles)>>(
        store, session, client, propertyFiles, leaseFiles));
    // The engine is not registered itself. Once this function returns, its local pointer is gone,
    // so the one passed here has to keep the engine alive for the repository.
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
    // The controller copies the five use cases, and the copies refer to the repository by plain
    // reference; that is why the repository goes along as a dependency.
    registry.registerSingleton<SyncBloc>(keepingDependencies(
        std::make_unique<SyncBloc>(*registry.get<SyncAllUseCase>(), *registry.get<ClearQueueUseCase>(),
            *registry.get<RequeueAllDataUseCase>(), *registry.get<QuarantineQueueUseCase>(),
            *registry.get<RestoreQueueUseCase>(), core::DataChangeNotifier::instance()),
        repository));
}

} // namespace

QCoro::Task<> SyncModule::registerServices(core::ServiceRegistry &registry)
{
    syncInitializeDependencies(registry);
    // Nothing is awaited; this statement is what makes the function a coroutine, as the Task
    // return type needs.
    co_return;
}
