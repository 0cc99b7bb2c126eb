/*
 * Registers the services of the profile as a chain in which each one is built over the one before:
 * remote source, repository, use case, and last the controller, which also takes the event bus.
 * The registrations only store builders; each builder asks the registry for its parts when it
 * runs.
 */
#include "features/users/users_module.h"

#include "core/event_bus.h"
#include "core/registration_support.h"
#include "features/users/data/user_remote_data_source.h"
#include "features/users/data/user_repository_impl.h"
#include "features/users/domain/user_repository.h"
#include "features/users/presentation/controllers/user_bloc.h"
#include "store/backend_client.h"

namespace users {

using core::keepingDependencies;
using core::registeredAs;

namespace {

QCoro::Task<> userInitializeDependencies(core::ServiceRegistry &registry)
{
    // The registry keeps the builders past the end of this coroutine, so they copy a plain pointer
    // and refer to nothing in its frame.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<users::UserRemoteDataSource>([r] {
        auto client = r->get<store::BackendClient>();
        // The constructor gets only a reference, so client is handed over as well, to be kept with
        // the object that uses it.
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

} // namespace

QCoro::Task<> UsersModule::registerServices(core::ServiceRegistry &registry)
{
    co_await userInitializeDependencies(registry);
    core::registerSharedInstance<UserBloc>(registry);
}

} // namespace users
