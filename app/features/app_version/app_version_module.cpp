/*
 * Registers the version check as a chain of lazy singletons: the use case is built on the
 * repository, the repository on the remote data source, and that on the backend client. Each
 * factory looks up its own dependency in the registry when it runs, so nothing is built during
 * registration.
 */
#include "features/app_version/app_version_module.h"

#include "core/registration_support.h"
#include "features/app_version/data/app_version_remote_data_source.h"
#include "features/app_version/domain/app_version.h"
#include "store/backend_client.h"

namespace app_version {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> appVersionInitializeDependencies(core::ServiceRegistry &registry)
{
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<app_version::AppVersionRemoteDataSource>([r] {
        // The object is built on a dereferenced handle, so the client has to outlive it; the
        // handle is passed along with the object for that reason.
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
        // currentPackageInfo is passed as a function, not as its result.
        return keepingDependencies(std::make_unique<app_version::CheckAppVersionUseCase>(
                                       *repository, app_version::currentPackageInfo),
            repository);
    });
    // Nothing is awaited here; this statement is what makes the function a coroutine.
    co_return;
}

} // namespace

QCoro::Task<> AppVersionModule::registerServices(core::ServiceRegistry &registry)
{
    co_await appVersionInitializeDependencies(registry);
}

} // namespace app_version
